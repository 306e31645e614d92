// A host program that uses the installed library through its public headers only.
#include <cstdio>
#include <cstring>

#include "kq/registry.hpp"
#include "krav_xform/version.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"

int main() {
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::ManagedCGPool pool(ctx);
        void* block = mempool_alloc_fast(pool.pool(), 100);
        std::memset(block, 0, 100);
        mempool_recycle(block);
    }
    cg_ctx_destroy(ctx);
    // The library's switches are registered although nothing here names them.
    KqSwitch* memset = kq::findSwitch("NewMemsetWithLoopUtils");
    if (!memset || memset->peekValue() != 1) {
        std::printf("feature flag NewMemsetWithLoopUtils not registered\n");
        return 1;
    }
    std::printf("consumer ok %s\n", krav_xform::version());
    return 0;
}
