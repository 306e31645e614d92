// The command-line face of the library.
#include <cstdio>
#include <cstring>

#include "krav_xform/version.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("krav-opt %s\n", krav_xform::version());
        return 0;
    }
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::ManagedCGPool pool(ctx);
        for (int i = 0; i < 1000; ++i)
            mempool_alloc_fast(pool.pool(), static_cast<unsigned long long>(16 + i));
        std::printf("pool: %llu blocks, %llu bytes in use\n", mempool_live_blocks(pool.pool()),
                    mempool_total(pool.pool()));
    }
    cg_ctx_destroy(ctx);
    return 0;
}
