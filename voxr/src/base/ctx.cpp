/*
 * Builds and tears down a compilation context and manages the memory pools made for it. A context
 * owns three fixed pools, its interned strings, its definitions by operation code and the numbers
 * that expressions use for types, math modes and definitions. Pools made by cg_pool_create_ join
 * the context's list and tally; cg_pool_destroy retires most of them, so that a later creation can
 * revive the record instead of allocating. The remaining functions are mostly thin accessors to
 * the context's state and settings.
 */
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/nodedef.hpp"

#include <cstring>
#include <utility>
#include <string>

#include "../tag/tagregistry.hpp"
#include "ctxinternals.hpp"
#include "mempoolhome.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {
constexpr const char* kCtxPath = "voxr/src/base/ctx";
}

namespace CG {

const char* CtxInternals::intern(std::string_view aText) {
    return strings.intern(aText);
}

// Index 0 stands for the default modes and needs no map entry; other combinations are numbered in
// order of first use.
std::uint8_t CtxInternals::modesIndex(const MathModes& aModes) {
    if (aModes == MathModes())
        return 0;
    // One byte per field: overflow 1, rounding 2, no break on overflow and break on division by
    // zero give 0x01000201.
    const std::uint32_t key = std::uint32_t(aModes.fOverflow) | (std::uint32_t(aModes.fRounding) << 8) |
                              (std::uint32_t(aModes.fBreakOnOverflow) << 16) |
                              (std::uint32_t(aModes.fBreakOnDivByZero) << 24);
    auto [it, added] = modesByKey.try_emplace(key, 0);
    if (added) {
        if (numModes >= numbering.modesByIndex.size()) {
            // The entry was just added with 0, so it has to go, or the next lookup would take
            // these modes for the default ones.
            modesByKey.erase(it);
            KRAV_Exception::throwBasic("too many combinations of math modes");
        }
        it->second = static_cast<std::uint8_t>(numModes);
        numbering.modesByIndex[numModes++] = aModes;
    }
    return it->second;
}

void CtxInternals::numberNodeDef(const CG_NodeDef* aDef) {
    // Past the room of the numbers a definition stays without one, as a copy does.
    std::vector<const CG_NodeDef*>& nodeDefsByNumber = numbering.nodeDefsByNumber;
    if (!aDef || CG::kNumBuiltinNodeDefs + nodeDefsByNumber.size() >= CG::kFarNodeDef)
        return;
    // Numbers follow the built-in ones, and a definition is appended only when newly numbered, so
    // its number minus kNumBuiltinNodeDefs stays its position in nodeDefsByNumber.
    if (nodeDefNumbers.try_emplace(aDef, static_cast<std::uint16_t>(CG::kNumBuiltinNodeDefs + nodeDefsByNumber.size()))
            .second)
        nodeDefsByNumber.push_back(aDef);
}

std::uint16_t CtxInternals::nodeDefNumber(const CG_NodeDef* aDef) const {
    const auto at = nodeDefNumbers.find(aDef);
    return at != nodeDefNumbers.end() ? at->second : CG::kFarNodeDef;
}

// Gives a type its number at first use. A type of this context keeps it in its own fIndex; one of
// another context goes through foreignTypeIndex, since its fIndex belongs to the numbering of its
// own context. 0 means no type or not yet numbered, so slot 0 of typesByIndex must be taken before
// the first type is numbered.
std::uint32_t CtxInternals::typeIndex(const CG_Ctx* aSelf, Type* aType) {
    if (!aType)
        return 0;
    std::uint32_t* index = &aType->fIndex;
    if (aType->fCtx != aSelf)
        index = &foreignTypeIndex.try_emplace(aType, 0).first->second;
    if (*index == 0) {
        std::vector<Type*>& typesByIndex = numbering.typesByIndex;
        if (typesByIndex.size() >= kMaxTypeIndex)
            KRAV_Exception::throwBasic("too many types held by expressions");
        *index = static_cast<std::uint32_t>(typesByIndex.size());
        typesByIndex.push_back(aType);
    }
    return *index;
}

} // namespace CG

CG_Ctx::CG_Ctx()
    : CG_Obj(CG_CTX), fInternals(new CG::CtxInternals(fNumbering)), fPool(mempool_create("ctx")),
      fTypePool(mempool_create("ctx types")), fConstPool(mempool_create("ctx constants")),
      fEmptyString(fInternals->intern("")) {
    fPoolTally.owner = this;
    // Both insertions go right after fPool, so the list runs fPool, fTypePool, fConstPool. The
    // destructor and cg_pool_create_ rely on fConstPool being the last of the three.
    mempool_list_insert_after(fPool, fConstPool);
    mempool_list_insert_after(fPool, fTypePool);
    // The tally has to be attached before the pools are used below; its owner field is also how
    // cg_pool_ctx gets from a pool to its context.
    for (MemPool* p : {fPool, fTypePool, fConstPool})
        mempool_set_tally(p, &fPoolTally);
    fConstTable = new CG::HashTable;
    fTagRegistry = new CG::TagRegistry(this);
    fHandlerRegistry = new CG::TagHandlerRegistry(this);
    fSourceLocationHandler = new (fPool) CG::TagHandlerForSourceLocation;
    fHandlerRegistry->registerHandler(fSourceLocationHandler);
    fRootScope = cg_scope_create_in_ctx(this, nullptr, cgString("root"), fPool);
    fCtxScope = cg_scope_create_in_ctx(this, nullptr, cgString("ctx"), fPool);
}

CG_Ctx::~CG_Ctx() {
    // Handlers first (they may still look at tags), then the tags, then the memory of everything.
    delete fHandlerRegistry;
    fHandlerRegistry = nullptr;
    CG::poolDelete(fSourceLocationHandler);
    delete fTagRegistry;
    fTagRegistry = nullptr;
    // The context's own tags (if any) lived in the registry just released.
    *tagPointer() = nullptr;
    delete fConstTable;
    // Its pools made by cg_pool_create follow its own three in the list.
    while (MemPool* p = mempool_list_next(fPool, fConstPool))
        mempool_destroy(p);
    // Retired records are in no list, so the loop above does not reach them, and each of the
    // retired tables has to be emptied here.
    for (MemPool* p : fInternals->retiredPools)
        mempool_destroy(p);
    for (MemPool* p : fInternals->retiredWithChunk)
        mempool_destroy(p);
    for (auto& byRoom : fInternals->retiredRoomyPools)
        for (MemPool* p : byRoom)
            mempool_destroy(p);
    mempool_destroy(fConstPool);
    mempool_destroy(fTypePool);
    mempool_destroy(fPool);
    // Must follow the pools: it holds the tables of retired ones and the memory cache that
    // cg_pool_create_ attached to them, and its destructor destroys that cache.
    delete fInternals;
    // Its pools are gone: the records they kept of its tally go too (a context is made at ever new
    // addresses in a long run).
    mempool_tally_gone(&fPoolTally);
}

const char* CG_Ctx::cgString(const std::string& aText) {
    return fInternals->intern(aText);
}
const char* CG_Ctx::cgString(const char* aText) {
    return aText ? fInternals->intern(aText) : nullptr;
}

// Looks the text up without interning it, so a null result for a non-null text means that no such
// string exists in the context yet.
const char* CG_Ctx::findString(const char* aText) const {
    if (!aText)
        return nullptr;
    return fInternals->strings.find(std::string_view(aText));
}

std::size_t CG_Ctx::numStrings() const {
    return fInternals->strings.size();
}

CG_NodeDef* CG_Ctx::def(int aOp) const {
    return aOp >= 0 && aOp < static_cast<int>(fInternals->defs.size()) ? fInternals->defs[aOp] : nullptr;
}

// A null aDef removes the registered definition, after which cg_ctx_def falls back to the built-in
// one. A definition that is replaced keeps its number, so nodes that hold the number can still be
// resolved.
void CG_Ctx::setDef(int aOp, CG_NodeDef* aDef) {
    if (aOp < 0) {
        client_assertion_failed(kCtxPath, __LINE__, "aOp >= 0");
        return;
    }
    if (aOp >= static_cast<int>(fInternals->defs.size()))
        fInternals->defs.resize(aOp + 1, nullptr);
    fInternals->defs[aOp] = aDef;
    fInternals->numberNodeDef(aDef);
}

// Replacing one manager by another takes two calls, first with null; setting the same one again is
// accepted.
void CG_Ctx::setModRefManager(CG::ModRefManager* aManager) {
    if (aManager && fModRefManager && aManager != fModRefManager) {
        client_assertion_failed(kCtxPath, __LINE__, "!holdsModRefManager()");
        return;
    }
    fModRefManager = aManager;
}

CG_Ctx* cg_ctx_create() {
    return new CG_Ctx;
}
void cg_ctx_destroy(CG_Ctx* aCtx) {
    delete aCtx;
}
MemPool* cg_ctx_pool(CG_Ctx* aCtx) {
    return aCtx->pool0();
}
MemPool* cg_ctx_const_pool(CG_Ctx* aCtx) {
    return aCtx->constPool();
}
MemPool* cg_ctx_type_pool(CG_Ctx* aCtx) {
    return aCtx->typePool();
}
CG::HashTable* cg_ctx_const_table(CG_Ctx* aCtx) {
    return aCtx->constTable();
}
CG_NodeDef* cg_ctx_def(CG_Ctx* aCtx, int aOp) {
    // A registered definition wins over the built-in one. Built-in definitions are shared and never
    // written through this pointer.
    if (CG_NodeDef* own = aCtx->def(aOp))
        return own;
    return const_cast<CG_NodeDef*>(CG::builtinNodeDef(aOp));
}
CG::Scope* cg_ctx_root_scope(CG_Ctx* aCtx) {
    return aCtx->rootScope();
}
// Counts the pools made by cg_pool_create_ and not yet destroyed; the context's own three are not
// included.
int cg_ctx_num_pools(const CG_Ctx* aCtx) {
    return aCtx->fInternals->numPools;
}

int cg_ctx_get_kpv_target_lang(const CG_Ctx* aCtx) {
    return static_cast<int>(aCtx->settings().targetLang);
}
void cg_ctx_set_force_unsigned_consts(CG_Ctx* aCtx, bool aOn) {
    aCtx->settings().forceUnsignedConsts = aOn;
}
bool cg_ctx_force_unsigned_consts(const CG_Ctx* aCtx) {
    return aCtx->settings().forceUnsignedConsts;
}
// Feature 0 is the one code known here; other codes read as off.
bool cg_feature(const CG_Ctx* aCtx, int aFeature) {
    return aFeature == 0 && aCtx->settings().elseIfFolding;
}

int getCurrentTargetContainerWordLength(const CG_Ctx* aCtx, int aBits, int aContainerKind) {
    return aCtx->getCurrentHWWordLengths().getContainerWordLength(
        aBits, static_cast<HWContainerEnum>(aContainerKind));
}
int getCurrentTargetLargestInteger(const CG_Ctx* aCtx) {
    return aCtx->getCurrentHWWordLengths().getBitsPerLargestInteger();
}
int getCurrentTargetNominalInteger(const CG_Ctx* aCtx) {
    return aCtx->getCurrentHWWordLengths().getBitsPerNominalInteger();
}

// Takes a retired record if a suitable one exists and makes a new pool otherwise. A roomy request
// looks only among retired pools of its own room class; a plain one prefers records that kept a
// chunk.
MemPool* cg_pool_create_(CG_Ctx* aCtx, const char* aFile, int aLine) {
    CG::CtxInternals& in = *aCtx->fInternals;
    // The room is a one-time message from cg_graph_pool_create. Resetting it while reading keeps
    // the next plain request from becoming roomy.
    const std::size_t room = std::exchange(in.nextPoolRoom, 0);
    std::vector<MemPool*>* retired = room                          ? in.retiredRoomy(mempool_room_class(room))
                                     : in.retiredWithChunk.empty() ? &in.retiredPools
                                                                   : &in.retiredWithChunk;
    MemPool* p = nullptr;
    if (!retired || retired->empty()) {
        p = room ? mempool_create_roomy_at(aFile, aLine, room) : mempool_create_at(aFile, aLine);
        // Left in releasedPools, the reused address would make cg_pool_destroy reject this live
        // pool.
        in.releasedPools.erase(p); // an address handed out again
    } else {
        p = mempool_revive(retired->back(), aFile, aLine);
        retired->pop_back();
        // The revived pool takes its chunk along, so those bytes no longer count against
        // kKeptChunkBytes.
        if (retired == &in.retiredWithChunk)
            in.keptChunkBytes -= mempool_held_bytes(p);
        in.numRetiredRoomy -= room != 0;
    }
    mempool_set_tally_and_cache(p, &aCtx->fPoolTally, aCtx->fInternals->memoryCache);
    ++aCtx->fInternals->numPools;
    mempool_list_insert_after(aCtx->constPool(), p); // the context's own three stay first
    return p;
}

CG_Ctx* cg_pool_ctx(const MemPool* aPool) {
    const MemPoolTally* t = mempool_tally(aPool);
    return t ? static_cast<CG_Ctx*>(t->owner) : nullptr;
}

void cg_ctx_give_back_kept_for_builds(CG_Ctx* aCtx) {
    if (aCtx)
        mempool_cache_give_back_extra(aCtx->internals().memoryCache);
}

void cg_ctx_note_transform_done(CG_Ctx* aCtx) {
    if (aCtx)
        mempool_cache_note_transform_done(aCtx->internals().memoryCache);
}

unsigned long long cg_ctx_kept_bytes(const CG_Ctx* aCtx) {
    return aCtx ? mempool_cache_bytes(aCtx->internals().memoryCache) : 0;
}

MemPool* cg_ctx_first_pool(CG_Ctx* aCtx) {
    return aCtx->pool0();
}

// Either result pointer may be null. Retired pools have left the total but remain in the peak;
// cg_ctx_retired_bytes reports what they still hold.
void cg_ctx_pool_stats(CG_Ctx* aCtx, unsigned long long* aTotal, unsigned long long* aMax) {
    if (aTotal)
        *aTotal = aCtx->fPoolTally.total;
    if (aMax)
        *aMax = aCtx->fPoolTally.peak;
}

// Adds up the idle memory of retirement: for each retired pool its record and held bytes, and the
// capacity of the tables that list them, including the set of released addresses. It walks all
// retired pools, so its cost grows with their number.
unsigned long long cg_ctx_retired_bytes(const CG_Ctx* aCtx) {
    const CG::CtxInternals& in = aCtx->internals();
    unsigned long long bytes = in.releasedPools.bytes() + in.retiredPools.capacity() * sizeof(MemPool*);
    for (const MemPool* p : in.retiredPools)
        bytes += mempool_record_bytes() + mempool_held_bytes(p);
    bytes += in.retiredWithChunk.capacity() * sizeof(MemPool*);
    for (const MemPool* p : in.retiredWithChunk)
        bytes += mempool_record_bytes() + mempool_held_bytes(p);
    for (const auto& byRoom : in.retiredRoomyPools) {
        bytes += byRoom.capacity() * sizeof(MemPool*);
        for (const MemPool* p : byRoom)
            bytes += mempool_record_bytes() + mempool_held_bytes(p);
    }
    return bytes;
}

MemPool* cg_graph_pool_create(CG_Ctx* aCtx, const char* aFile, int aLine, std::size_t aRoom) {
    // If the rounded room is 0, cg_pool_create_ makes a plain pool.
    aCtx->internals().nextPoolRoom = mempool_roomy_room(aRoom);
    return cg_pool_create_(aCtx, aFile, aLine);
}

MemPool* cg_pool_create(CG_Ctx* aCtx, CG_PoolSite aWhere) {
    return cg_pool_create_(aCtx, aWhere.fFile, aWhere.fLine);
}

// Takes a pool out of use in one of four ways: a roomy pool is retired by room class or, past the
// bound, freed; a plain one is retired with a chunk or without. Null is ignored.
void cg_pool_destroy(CG_Ctx* aCtx, MemPool* aPool) {
    if (!aPool)
        return;
    // The context's own three are not its to give back; a pool destroyed before is a retired record,
    // in no list (and of no owner unless it kept its first chunk).
    if (aCtx->fInternals->releasedPools.contains(aPool) || mempool_tally(aPool) != &aCtx->fPoolTally ||
        !mempool_listed(aPool) || aPool == aCtx->fPool || aPool == aCtx->fTypePool ||
        aPool == aCtx->fConstPool) {
        // The order of the tests matters: releasedPools compares only the address, and it must
        // come first because the memory of a released pool is gone and the later tests read the
        // pool itself.
        client_assertion_failed(kCtxPath, __LINE__, "pool does not belong to the context");
        return;
    }
    CG::CtxInternals& in = *aCtx->fInternals;
    const bool roomy = mempool_roomy(aPool);
    if (roomy && in.numRetiredRoomy >= CG::CtxInternals::kKeptRoomyPools) {
        mempool_destroy(aPool); // as retiring, its bytes leave the tally and stay in the high-water mark
        // Only the address is stored, so that a second destroy of this pool is recognised without
        // touching its memory.
        in.releasedPools.insert(aPool);
    } else if (roomy) {
        const std::size_t room = mempool_home_room(aPool);
        mempool_retire(aPool); // its bytes leave the context's tally; they stay in its high-water mark
        // Creation computes the class from the requested room in the same way, so the pool is
        // found again for an equal room.
        const std::size_t roomClass = mempool_room_class(room);
        if (roomClass >= in.retiredRoomyPools.size())
            in.retiredRoomyPools.resize(roomClass + 1);
        in.retiredRoomyPools[roomClass].push_back(aPool);
        ++in.numRetiredRoomy;
    } else if (in.keptChunkBytes < CG::CtxInternals::kKeptChunkBytes) {
        // The second argument is what remains of the budget: with 61440 of 65536 bytes already
        // kept, this pool may keep at most 4096. A result of 0 means that no chunk was kept, and
        // the record goes to the plain list.
        const std::size_t kept =
            mempool_retire_keeping_a_chunk(aPool, CG::CtxInternals::kKeptChunkBytes - in.keptChunkBytes);
        in.keptChunkBytes += kept;
        (kept ? in.retiredWithChunk : in.retiredPools).push_back(aPool);
    } else {
        mempool_retire(aPool);
        in.retiredPools.push_back(aPool);
    }
    --aCtx->fInternals->numPools;
}

namespace CG {

// Owns one pool for the life of the object. The context must outlive it, since the destructor
// gives the pool back through fCtx.
ManagedCGPool::ManagedCGPool(CG_Ctx* aCtx) : fPool(cg_pool_create_(aCtx, "ManagedCGPool", 0)), fCtx(aCtx) {}

ManagedCGPool::~ManagedCGPool() {
    if (fPool)
        cg_pool_destroy(fCtx, fPool);
}

// Takes over aPool and destroys the pool held before. The early return matters: without it,
// passing the current pool would destroy it and keep a dead pointer. aPool must come from the same
// context, and null leaves the object empty.
void ManagedCGPool::replacePool(MemPool* aPool) {
    if (aPool == fPool)
        return;
    if (fPool)
        cg_pool_destroy(fCtx, fPool);
    fPool = aPool;
}

} // namespace CG
