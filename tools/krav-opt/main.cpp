// The command-line face of the library.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "kq/registry.hpp"
#include "krav_xform/featureflags.hpp"
#include "krav_xform/version.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("krav-opt %s\n", krav_xform::version());
        return 0;
    }
    // --flag Key=Value sets a feature flag or testing hook for this run; --list-flags prints them all.
    std::vector<std::unique_ptr<kq::ScopedValue>> flags;
    bool listFlags = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-flags") == 0) {
            listFlags = true;
        } else if (std::strcmp(argv[i], "--flag") == 0) {
            std::string key;
            std::int32_t value = 0;
            if (i + 1 == argc || !kq::parseAssignment(argv[i + 1], key, value)) {
                std::fprintf(stderr, "krav-opt: --flag expects Key=Value\n");
                return 2;
            }
            ++i;
            try {
                flags.push_back(std::make_unique<kq::ScopedValue>(key, value));
            } catch (const kq::UnknownKeyError& e) {
                std::fprintf(stderr, "krav-opt: %s\n", e.what());
                return 2;
            }
        }
    }
    if (listFlags) {
        kq::printSwitches(std::cout);
        return 0;
    }
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::ManagedCGPool pool(ctx);
        void* blocks[1000];
        for (int i = 0; i < 1000; ++i)
            blocks[i] = mempool_alloc_fast(pool.pool(), static_cast<unsigned long long>(16 + i));
        std::printf("pool: %llu blocks, %llu bytes in use\n", mempool_live_blocks(pool.pool()),
                    mempool_total(pool.pool()));

        // Index the blocks by address, as passes index IR objects, and collect every third one.
        CG::IdMap<void*, int> sizes(pool.pool());
        CG::IdSet<void*> picked(pool.pool());
        for (int i = 0; i < 1000; ++i) {
            sizes.put(blocks[i], 16 + i);
            if (i % 3 == 0)
                picked.put(blocks[i]);
        }
        long long pickedBytes = 0;
        for (void* b : picked.elements())
            pickedBytes += sizes.get(b);
        for (auto it = sizes.iterator(); it.hasCurrent(); it.advance())
            if (picked.contains(it.currentKey()))
                it.remove();
        std::printf("idmap: 1000 blocks indexed in %d buckets; %d left after removing the picked ones\n",
                    sizes.numBuckets(), sizes.size());
        std::printf("idset: %d blocks picked, %lld bytes, first one %s\n", picked.size(), pickedBytes,
                    sizes.containsKey(blocks[0]) ? "still indexed" : "no longer indexed");
    }
    cg_ctx_destroy(ctx);
    return 0;
}
