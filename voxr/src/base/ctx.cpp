#include "voxr/base/ctx.hpp"

#include <string>
#include <unordered_set>

#include "voxr/base/assert.hpp"

struct CG_Ctx {
    MemPool* pool = mempool_create("ctx");
    std::unordered_set<MemPool*> pools; // made for the context and not yet destroyed
    ~CG_Ctx() {
        for (MemPool* p : pools)
            mempool_destroy(p);
        mempool_destroy(pool);
    }
};

CG_Ctx* cg_ctx_create() { return new CG_Ctx; }
void cg_ctx_destroy(CG_Ctx* aCtx) { delete aCtx; }
MemPool* cg_ctx_pool(CG_Ctx* aCtx) { return aCtx->pool; }
int cg_ctx_num_pools(const CG_Ctx* aCtx) { return static_cast<int>(aCtx->pools.size()); }

MemPool* cg_pool_create_(CG_Ctx* aCtx, const char* aFile, int aLine) {
    std::string label = aFile ? aFile : "";
    label += ':';
    label += std::to_string(aLine);
    MemPool* p = mempool_create(label.c_str());
    aCtx->pools.insert(p);
    return p;
}

MemPool* cg_pool_create(CG_Ctx* aCtx, std::source_location aWhere) {
    return cg_pool_create_(aCtx, aWhere.file_name(), static_cast<int>(aWhere.line()));
}

void cg_pool_destroy(CG_Ctx* aCtx, MemPool* aPool) {
    if (!aPool)
        return;
    if (aCtx->pools.erase(aPool) == 0) {
        client_assertion_failed("voxr/src/base/ctx", __LINE__, "pool does not belong to the context");
        return;
    }
    mempool_destroy(aPool);
}

namespace CG {

ManagedCGPool::ManagedCGPool(CG_Ctx* aCtx) : fPool(cg_pool_create_(aCtx, "ManagedCGPool", 0)), fCtx(aCtx) {}

ManagedCGPool::~ManagedCGPool() {
    if (fPool)
        cg_pool_destroy(fCtx, fPool);
}

void ManagedCGPool::replacePool(MemPool* aPool) {
    if (aPool == fPool)
        return;
    if (fPool)
        cg_pool_destroy(fCtx, fPool);
    fPool = aPool;
}

} // namespace CG
