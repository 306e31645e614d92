#pragma once
// The code-generation context: one per generation run, owned by the caller. It owns a pool of its own
// and every pool made for it; destroying the context releases them all.

#include <source_location>

#include "voxr/base/mempool.hpp"

struct CG_Ctx;

CG_Ctx* cg_ctx_create();
void cg_ctx_destroy(CG_Ctx* aCtx);
// The context's own pool, which lives as long as the context.
MemPool* cg_ctx_pool(CG_Ctx* aCtx);

// A pool for one task; file and line only label it.
MemPool* cg_pool_create_(CG_Ctx* aCtx, const char* aFile, int aLine);
MemPool* cg_pool_create(CG_Ctx* aCtx, std::source_location aWhere = std::source_location::current());
void cg_pool_destroy(CG_Ctx* aCtx, MemPool* aPool);
// Pools made for the context and not destroyed yet.
int cg_ctx_num_pools(const CG_Ctx* aCtx);

namespace CG {

// Owns one pool of a context for a scope of code. The pool pointer is the first field, where the
// containers of a working object take it from.
class ManagedCGPool {
  public:
    explicit ManagedCGPool(CG_Ctx* aCtx);
    ~ManagedCGPool();
    ManagedCGPool(const ManagedCGPool&) = delete;
    ManagedCGPool& operator=(const ManagedCGPool&) = delete;

    MemPool* pool() const { return fPool; }
    CG_Ctx* ctx() const { return fCtx; }
    operator MemPool*() const { return fPool; }
    // Destroys the held pool and takes aPool, which must belong to the same context.
    void replacePool(MemPool* aPool);

  private:
    MemPool* fPool;
    CG_Ctx* fCtx;
};

} // namespace CG
