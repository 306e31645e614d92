#pragma once
// Tables of a context that no caller reaches directly (private to the IR library).

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "voxr/base/exception.hpp"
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

// The interned strings: open addressing over one word a string, its address with the top bits of its
// hash above it, so that a lookup is one probe in the usual case (variables are named by the thousand
// while passes run) and a scope of many small functions, which interns a name for each, pays a word a
// slot instead of three. The texts lie one after the other, each after its length, in blocks of the
// string pool; they are never freed one by one.
class StringTable {
  public:
    explicit StringTable(MemPool* aPool) : fPool(aPool) {}
    const char* find(std::string_view aText) const { return find(aText, hash(aText)); }
    // The table's copy of aText, made when it has none; it stays for the table's life.
    const char* intern(std::string_view aText) {
        const std::size_t h = hash(aText);
        if (const char* known = find(aText, h))
            return known;
        if (4 * (fSize + 1) > 3 * fSlots.size())
            grow();
        const char* copy = store(aText);
        const auto at = reinterpret_cast<std::uintptr_t>(copy);
        if (at & kTagMask)
            KRAV_Exception::throwBasic("string table: an address above 48 bits");
        place(at | (h & kTagMask), h);
        ++fSize;
        return copy;
    }
    std::size_t size() const { return fSize; }

  private:
    static_assert(sizeof(std::uintptr_t) == sizeof(std::uint64_t));
    static constexpr std::uint64_t kTagMask = 0xffffull << 48;
    // Texts above this take a block of their own.
    static constexpr std::size_t kBlockBytes = 1008;
    static constexpr std::size_t kOwnBlockAbove = kBlockBytes / 4;
    using Length = std::uint32_t;
    // Before a text's length in a block (16-byte aligned), so that the text starts at 8.
    static constexpr std::size_t kLengthPad = 8 - sizeof(std::uint32_t);
    static std::size_t hash(std::string_view aText) { return std::hash<std::string_view>()(aText); }
    static const char* textOf(std::uint64_t aSlot) { return reinterpret_cast<const char*>(aSlot & ~kTagMask); }
    const char* find(std::string_view aText, std::size_t aHash) const {
        if (fSlots.empty())
            return nullptr;
        const std::uint64_t tag = aHash & kTagMask;
        for (std::size_t i = aHash & fMask;; i = (i + 1) & fMask) {
            const std::uint64_t s = fSlots[i];
            if (!s)
                return nullptr;
            if ((s & kTagMask) == tag) {
                const char* text = textOf(s);
                if (lengthOf(text) == aText.size() && std::memcmp(text, aText.data(), aText.size()) == 0)
                    return text;
            }
        }
    }
    static std::size_t lengthOf(const char* aText) {
        Length n;
        std::memcpy(&n, aText - sizeof n, sizeof n);
        return n;
    }
    const char* store(std::string_view aText) {
        if (aText.size() > std::numeric_limits<Length>::max() - sizeof(Length) - 1)
            KRAV_Exception::throwBasic("string table: a text too long");
        // Each text 8-byte aligned, its length just before it: symbols link their names in 8-byte units.
        const std::size_t need = sizeof(Length) + aText.size() + 1;
        char* at;
        if (need + kLengthPad > kOwnBlockAbove) {
            at = static_cast<char*>(mempool_alloc_fast(fPool, need + kLengthPad)) + kLengthPad;
        } else {
            const std::size_t pad = (kLengthPad - reinterpret_cast<std::uintptr_t>(fNext)) & 7;
            if (!fNext || need + pad > std::size_t(fEnd - fNext)) {
                fNext = static_cast<char*>(mempool_alloc_fast(fPool, kBlockBytes)) + kLengthPad;
                fEnd = fNext - kLengthPad + kBlockBytes;
            } else {
                fNext += pad;
            }
            at = fNext;
            fNext += need;
        }
        const Length n = static_cast<Length>(aText.size());
        std::memcpy(at, &n, sizeof n);
        char* text = at + sizeof n;
        std::memcpy(text, aText.data(), aText.size());
        text[aText.size()] = '\0';
        return text;
    }
    void place(std::uint64_t aSlot, std::size_t aHash) {
        std::size_t i = aHash & fMask;
        while (fSlots[i])
            i = (i + 1) & fMask;
        fSlots[i] = aSlot;
    }
    // The slots keep a part of each hash only: growing hashes the texts again (each text about once
    // over the table's life).
    void grow() {
        std::vector<std::uint64_t> old(fSlots.empty() ? 64 : 2 * fSlots.size(), 0);
        old.swap(fSlots);
        fMask = fSlots.size() - 1;
        for (const std::uint64_t s : old)
            if (s) {
                const char* text = textOf(s);
                place(s, hash(std::string_view(text, lengthOf(text))));
            }
    }
    MemPool* fPool;
    char* fNext = nullptr; // the free end of the newest block
    char* fEnd = nullptr;
    std::vector<std::uint64_t> fSlots;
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

struct CtxInternals {
    explicit CtxInternals(CfgNumbering& aNumbering) : numbering(aNumbering) {}
    CfgNumbering& numbering; // the context's (see CG_Ctx::numbering)
    MemPool* stringPool = mempool_create("ctx strings");
    StringTable strings{stringPool};                            // its texts in stringPool
    int numPools = 0;                                           // made for the context and not yet destroyed
    std::vector<MemPool*> retiredPools;                         // records of destroyed ones, for the next
    // The same of roomy ones (graphs'), up to kKeptRoomyPools in all: each keeps its whole home, and a
    // context that drops all its functions and makes no new ones would keep them all. Past the bound a
    // graph's pool goes back to the system and its address to releasedPools. By the room of their homes
    // (see mempool_roomy_room), and taken again only for the same room: a small graph in a large home
    // would leave its room idle, a large one in a small home would spill into a chunk at once.
    static constexpr std::size_t kKeptRoomyPools = 256;
    // Made up to the largest class retired so far: a context that never drops a graph keeps no list.
    std::vector<std::vector<MemPool*>> retiredRoomyPools;
    std::vector<MemPool*>* retiredRoomy(std::size_t aClass) {
        return aClass < retiredRoomyPools.size() ? &retiredRoomyPools[aClass] : nullptr;
    }
    std::size_t numRetiredRoomy = 0;
    // Plain retired records that kept a chunk, taken first, their chunks up to kKeptChunkBytes in all
    // (keptChunkBytes): the analyses' pools of small functions live and go one after the other, while a
    // pass that drops thousands at once would keep a chunk idle for each.
    static constexpr std::size_t kKeptChunkBytes = 64 * 1024;
    std::vector<MemPool*> retiredWithChunk;
    std::size_t keptChunkBytes = 0;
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
    // The links between symbols of the context's scopes, and between its scopes, that lie beyond a
    // link's reach, by the link's address (see Symbol::kFarLink, Scope::kFarLink), and the far types of
    // variables; made at the first.
    struct FarLinks {
        std::unordered_map<const std::int32_t*, CG::Symbol*> symbols;
        std::unordered_map<const std::int32_t*, CG::Scope*> scopes;
        // A variable's type beyond its link's reach, by the variable (see Var::type).
        std::unordered_map<const CG::Var*, CG::Type*> types;
        // A scope's name beyond its link's reach, by the scope (see Scope::name).
        std::unordered_map<const CG::Scope*, const char*> scopeNames;
        // A symbol's name beyond its link's reach, by the symbol (see Symbol::name).
        std::unordered_map<const CG::Symbol*, const char*> symbolNames;
    };
    std::unique_ptr<FarLinks> farLinks;
    FarLinks& farLinksMade() {
        if (!farLinks)
            farLinks = std::make_unique<FarLinks>();
        return *farLinks;
    }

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
