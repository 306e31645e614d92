#pragma once
// Tables of a context that no caller reaches directly (private to the IR library).

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "mempoolhome.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/map/map.hpp"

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

// The interned strings: open addressing over slots that keep each string's hash, so that a lookup is
// one probe in the usual case (variables are named by the thousand while passes run).
class StringTable {
  public:
    const char* find(std::string_view aText) const {
        if (fSlots.empty())
            return nullptr;
        const std::size_t h = hash(aText);
        for (std::size_t i = h & fMask;; i = (i + 1) & fMask) {
            const Slot& s = fSlots[i];
            if (!s.fText)
                return nullptr;
            if (s.fHash == h && s.fLen == aText.size() && std::memcmp(s.fText, aText.data(), aText.size()) == 0)
                return s.fText;
        }
    }
    // aCopy holds the text of aText (which find did not have), kept by the caller.
    void insert(std::string_view aText, const char* aCopy) {
        if (4 * (fSize + 1) > 3 * fSlots.size())
            grow();
        place({aCopy, aText.size(), hash(aText)});
        ++fSize;
    }
    std::size_t size() const { return fSize; }

  private:
    struct Slot {
        const char* fText;
        std::size_t fLen;
        std::size_t fHash;
    };
    static std::size_t hash(std::string_view aText) { return std::hash<std::string_view>()(aText); }
    void place(const Slot& aSlot) {
        std::size_t i = aSlot.fHash & fMask;
        while (fSlots[i].fText)
            i = (i + 1) & fMask;
        fSlots[i] = aSlot;
    }
    void grow() {
        std::vector<Slot> old(fSlots.empty() ? 64 : 2 * fSlots.size(), Slot{nullptr, 0, 0});
        old.swap(fSlots);
        fMask = fSlots.size() - 1;
        for (const Slot& s : old)
            if (s.fText)
                place(s);
    }
    std::vector<Slot> fSlots;
    std::size_t fMask = 0;
    std::size_t fSize = 0;
};

// Addresses of pools a context gave back to the system: a pool given back again is told by its address
// alone, its memory gone. Open addressing by linear probing, removal by shifting back.
class PoolAddressSet {
public:
    bool contains(const MemPool* aPool) const {
        if (fSize == 0)
            return false;
        for (std::size_t i = slot(aPool);; i = (i + 1) & fMask) {
            if (fSlots[i] == aPool)
                return true;
            if (!fSlots[i])
                return false;
        }
    }
    void insert(const MemPool* aPool) {
        if (2 * (fSize + 1) > fSlots.size())
            grow();
        std::size_t i = slot(aPool);
        while (fSlots[i] && fSlots[i] != aPool)
            i = (i + 1) & fMask;
        if (!fSlots[i])
            ++fSize;
        fSlots[i] = aPool;
    }
    // The system may hand the address out again, to a pool of this context among others.
    void erase(const MemPool* aPool) {
        if (fSize == 0)
            return;
        std::size_t i = slot(aPool);
        while (fSlots[i] != aPool) {
            if (!fSlots[i])
                return;
            i = (i + 1) & fMask;
        }
        --fSize;
        // Move back each later entry of the run that may not stay behind the hole.
        for (std::size_t j = (i + 1) & fMask; fSlots[j]; j = (j + 1) & fMask) {
            const std::size_t home = slot(fSlots[j]);
            if (((j - home) & fMask) >= ((j - i) & fMask)) {
                fSlots[i] = fSlots[j];
                i = j;
            }
        }
        fSlots[i] = nullptr;
    }
    std::size_t size() const { return fSize; }
    std::size_t bytes() const { return fSlots.capacity() * sizeof(const MemPool*); }

private:
    std::size_t slot(const MemPool* aPool) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(aPool) >> 4) * 0x9e3779b97f4a7c15ull >>
                                        fShift) & fMask;
    }
    void grow() {
        std::vector<const MemPool*> old(fSlots.empty() ? 64 : 2 * fSlots.size(), nullptr);
        old.swap(fSlots);
        fMask = fSlots.size() - 1;
        fShift = 64 - static_cast<unsigned>(__builtin_ctzll(fSlots.size()));
        fSize = 0;
        for (const MemPool* p : old)
            if (p)
                insert(p);
    }
    std::vector<const MemPool*> fSlots;
    std::size_t fMask = 0;
    unsigned fShift = 63;
    std::size_t fSize = 0;
};

// The tables the graphs read through one pointer are its first part (see CfgNumbering).
struct CtxInternals : CfgNumbering {
    MemPool* stringPool = mempool_create("ctx strings");
    StringTable strings;                                        // views into stringPool
    int numPools = 0;                                           // made for the context and not yet destroyed
    std::vector<MemPool*> retiredPools;                         // records of destroyed ones, for the next
    // The same of roomy ones (graphs'), up to kKeptRoomyPools in all: each keeps its whole home, and a
    // context that drops all its functions and makes no new ones would keep them all. Past the bound a
    // graph's pool goes back to the system and its address to releasedPools. By the room of their homes
    // (see mempool_roomy_room), and taken again only for the same room: a small graph in a large home
    // would leave its room idle, a large one in a small home would spill into a chunk at once.
    static constexpr std::size_t kKeptRoomyPools = 256;
    std::array<std::vector<MemPool*>, kNumRoomClasses> retiredRoomyPools;
    std::size_t numRetiredRoomy = 0;
    PoolAddressSet releasedPools;
    std::size_t nextPoolRoom = 0; // cg_graph_pool_create's word to cg_pool_create_: 0 for a plain pool
    std::vector<CG_NodeDef*> defs;                              // by operation code
    // The numbers of the definitions registered with the context (nodeDefsByNumber, a node keeps 16
    // bits). Other definitions (the typed copies made for one node each) have none: a node keeps such a
    // one in its graph's table.
    std::unordered_map<const CG_NodeDef*, std::uint16_t> nodeDefNumbers;
    void numberNodeDef(const CG_NodeDef* aDef);
    std::uint16_t nodeDefNumber(const CG_NodeDef* aDef) const;
    ObjTable* typeTable = nullptr;                              // unique types, in the type pool
    // A type of another context gets a number in typesByIndex too, through the map.
    std::unordered_map<const Type*, std::uint32_t> foreignTypeIndex;
    std::uint32_t typeIndex(const CG_Ctx* aSelf, Type* aType);
    static constexpr std::size_t kMaxTypeIndex = std::size_t(1) << 24; // an expression keeps 24 bits
    // There are 84 combinations of valid modes in modesByIndex (an expression keeps one byte).
    unsigned numModes = 1;
    std::unordered_map<std::uint32_t, std::uint8_t> modesByKey;
    std::uint8_t modesIndex(const MathModes& aModes);
    ObjTable* symbolicSizeTable = nullptr;                      // unique symbolic sizes, in the type pool
    std::map<std::pair<int, const void*>, void*> intrinsicFcns; // (intrinsic code, function type) -> fcn
    // The algorithm information of library functions: owned here, since a function in a pool may go
    // without its destructor when the context's pools go.
    std::vector<std::unique_ptr<AlgorithmFcnInfo>> algorithmInfos;
    // Classic operands of the context's nodes. Kept per context: a node whose pool goes with its
    // context takes no destructor, and a table of the process would hand its record to a node of a
    // later context at the same address.
    std::unordered_map<const void*, ClassicOperandRecord> classicOperands;
    // The side records of the variables and scopes that have tags (or, for a variable, an initial
    // value), in the context's pool; made at the first one. An object takes its record out when it goes.
    IdMap<const CG_Obj*, void*>* symbolSides = nullptr;

    // What the context's pools give back, for its next pools (analyses come and go per function);
    // bounded well below the IR of a large model, whose high-water mark it may add to. A kept block
    // serves only a later request of its own size step: with 32 MB kept, the passes on one large
    // function took fresh pages beside it that the allocator would have served from it (3x10^5
    // statements, ExpressionFoldingSingleUse peaked at 1.96x the IR against 1.94x). With 16 MB, a
    // pass's second use-def build over one deep nest ran beside some 12 MB of chunks kept from the
    // first pass's pools, which it did not ask for (1.9x10^5 statements, ExpressionFoldingSingleUse
    // 1.95x the IR against 1.89x with 4 MB). The pools of small functions need far less (10^5
    // functions ran as fast), and a build made again over one large function keeps its memory past
    // the bound.
    MemPoolCache* memoryCache = mempool_cache_create(4ull << 20);

    ~CtxInternals() {
        mempool_destroy(stringPool);
        mempool_cache_destroy(memoryCache);
    }
    const char* intern(std::string_view aText);
};

} // namespace CG
