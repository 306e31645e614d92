#pragma once
// Tables of a context that no caller reaches directly (private to the IR library).

#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"

struct CG_NodeDef;

namespace CG {

class ObjTable;

// The object operands of a node in classic form, by slot; fCfg and fSerial tell a later node at the
// same address from the one they were set for.
struct ClassicOperandRecord {
    const void* fCfg = nullptr;
    unsigned fSerial = 0;
    std::vector<CG_Obj*> fSlots;
};

struct CtxInternals {
    MemPool* stringPool = mempool_create("ctx strings");
    std::unordered_set<std::string_view> strings;               // views into stringPool
    std::unordered_set<MemPool*> pools;                         // made for the context and not yet destroyed
    std::vector<CG_NodeDef*> defs;                              // by operation code
    ObjTable* typeTable = nullptr;                              // unique types, in the type pool
    ObjTable* symbolicSizeTable = nullptr;                      // unique symbolic sizes, in the type pool
    std::map<std::pair<int, const void*>, void*> intrinsicFcns; // (intrinsic code, function type) -> fcn
    // The algorithm information of library functions: owned here, since a function in a pool may go
    // without its destructor when the context's pools go.
    std::vector<std::unique_ptr<AlgorithmFcnInfo>> algorithmInfos;
    // Classic operands of the context's nodes. Kept per context: a node whose pool goes with its
    // context takes no destructor, and a table of the process would hand its record to a node of a
    // later context at the same address.
    std::unordered_map<const void*, ClassicOperandRecord> classicOperands;

    // What the context's pools give back, for its next pools (analyses come and go per function).
    MemPoolCache* memoryCache = mempool_cache_create(128ull << 20);

    ~CtxInternals() {
        mempool_destroy(stringPool);
        mempool_cache_destroy(memoryCache);
    }
    const char* intern(std::string_view aText);
};

} // namespace CG
