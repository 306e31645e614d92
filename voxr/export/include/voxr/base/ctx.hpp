#pragma once
// The code-generation context: one per generation run, owned by the caller.
//
// It owns a pool of its own and every pool made for it (cg_pool_create), the string table, the
// constant table, the node-definition table, the tag registry and the settings of the run; destroying
// the context releases them all. IR objects never own heap memory of their own, so releasing their
// pools is all it takes to release them. Service slots (analysis manager, mod-ref manager, type
// checker, target library facade) are filled by their owners; the context owns none of them.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fxp/hwwordlengths.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/obj/obj.hpp"

struct CG_NodeDef;

namespace CG {
class Scope;
class Type;
class TypeChecker;
class CoreQrlFacade;
class ModRefManager;
class AliasAnalysisManager;
class TagRegistry;
class TagHandlerRegistry;
class TagHandlerForSourceLocation;
class HashTable;
struct CtxInternals;
namespace analysis {
class AnalysisManager;
}

// Target languages of the generated code.
enum class TargetLang { C = 0, CPlusPlus = 1 };

// Settings of a run, each a named switch (they are separate bits in the host's option words, and the
// same bit number means different things in different words).
struct CtxSettings {
    bool portableWordSizes = false;
    bool codingJRK = false;
    bool forceUnsignedConsts = false;
    bool externOnExportedPrototypes = false;
    bool avoidSignedShifts = false;
    bool replaceAsrUnconditionally = false;
    bool shiftRaising = false;
    bool locationLogging = false;
    bool profiling = false;
    bool elseIfFolding = true; // cg_feature(ctx, 0)
    // The target's floating types hold NaN and infinities.
    bool targetSupportsNonFinites = true;
    // How the target's integer division rounds a signed quotient: 0 not known, 1 towards zero (C99),
    // 2 towards minus infinity.
    int signedDivRounding = 1;
    TargetLang targetLang = TargetLang::C;
};

// What a context numbers for the nodes of its graphs, which keep the numbers: the definitions registered
// with it (by their number less kNumBuiltinNodeDefs), the types of expressions (0: none) and the
// combinations of math modes (0: the default; the table's room stays put, so references to its entries
// hold). A graph reaches them through its context, where they lie at a fixed place.
struct CfgNumbering {
    std::vector<const CG_NodeDef*> nodeDefsByNumber;
    std::vector<Type*> typesByIndex{nullptr};
    std::array<MathModes, 256> modesByIndex{};
};

} // namespace CG

struct CG_Ctx : CG_Obj {
    CG_Ctx();
    ~CG_Ctx() override;

    CG_Ctx* ctx() const override { return const_cast<CG_Ctx*>(this); }
    const char* getTopClassName() const override { return "CG_Ctx"; }

    // Slot of the analysis manager that caches analyses for this context (it installs itself).
    CG::analysis::AnalysisManager* fAnalysisManager = nullptr;

    // Pools. pool0() is the context's own; types and constants each have a pool of their own.
    MemPool* pool0() const { return fPool; }
    MemPool* typePool() const { return fTypePool; }
    MemPool* constPool() const { return fConstPool; }

    // Strings (see voxr/base/string.hpp).
    const char* cgString(const std::string& aText);
    const char* cgString(const char* aText);
    const char* emptyString() const { return fEmptyString; }
    // The interned string for aText, or null when the table has none; never adds one.
    const char* findString(const char* aText) const;
    std::size_t numStrings() const;

    // Scopes the context owns: the root of the program's scope tree (also the global scope), and a
    // scope of the context's own for symbols that belong to no program scope.
    CG::Scope* rootScope() const { return fRootScope; }
    CG::Scope* globalScope() const { return fRootScope; }
    CG::Scope* ctxScope() const { return fCtxScope; }

    // Tables.
    CG::HashTable* constTable() const { return fConstTable; }
    CG_NodeDef* def(int aOp) const;
    void setDef(int aOp, CG_NodeDef* aDef);
    CG::TagRegistry& tagRegistry() const { return *fTagRegistry; }
    CG::TagHandlerRegistry* handlerRegistry() const { return fHandlerRegistry; }

    // Service slots.
    CG::ModRefManager* getModRefManager() const { return fModRefManager; }
    bool holdsModRefManager() const { return fModRefManager != nullptr; }
    // The slot is written once; a second manager is reported and ignored (null clears it).
    void setModRefManager(CG::ModRefManager* aManager);
    CG::AliasAnalysisManager* aliasAnalysisManager() const { return fAliasAnalysisManager; }
    void setAliasAnalysisManager(CG::AliasAnalysisManager* aManager) { fAliasAnalysisManager = aManager; }
    CG::TypeChecker* typeChecker() const { return fTypeChecker; }
    void setTypeChecker(CG::TypeChecker* aChecker) { fTypeChecker = aChecker; }
    CG::CoreQrlFacade* qrlFacade() const { return fQrlFacade; }
    void setQrlFacade(CG::CoreQrlFacade* aFacade) { fQrlFacade = aFacade; }

    // Settings and target word lengths.
    CG::CtxSettings& settings() { return fSettings; }
    const CG::CtxSettings& settings() const { return fSettings; }
    const HWIntegerWordLengths& getCurrentHWWordLengths() const { return fCurrentHW; }
    const HWIntegerWordLengths& getEmbeddedHWWordLengths() const { return fEmbeddedHW; }
    void setCurrentHWWordLengths(const HWIntegerWordLengths& aLengths) { fCurrentHW = aLengths; }
    void setEmbeddedHWWordLengths(const HWIntegerWordLengths& aLengths) { fEmbeddedHW = aLengths; }

    CG::CtxInternals& internals() const { return *fInternals; }
    const CG::CfgNumbering& numbering() const { return fNumbering; }

    // Edits of objects the graphs share (variables, constants, function attributes) change what any
    // graph may say, so every graph's modification count includes their number.
    std::uint64_t sharedEdits() const { return fSharedEdits; }
    void noteSharedEdit() { ++fSharedEdits; }
    // Edits of any graph of the context (and bodies attached or detached): while neither count moved,
    // no graph changed, so what was computed from all of them still holds.
    std::uint64_t graphEdits() const { return fGraphEdits; }
    void noteGraphEdit() { ++fGraphEdits; }

  private:
    friend MemPool* cg_pool_create_(CG_Ctx*, const char*, int);
    friend void cg_pool_destroy(CG_Ctx*, MemPool*);
    friend int cg_ctx_num_pools(const CG_Ctx*);
    friend void cg_ctx_pool_stats(CG_Ctx*, unsigned long long*, unsigned long long*);

    CG::CtxInternals* fInternals;
    CG::CfgNumbering fNumbering; // beside the pointers the graphs read first
    std::uint64_t fSharedEdits = 0;
    std::uint64_t fGraphEdits = 0;
    MemPool* fPool;
    MemPool* fTypePool;
    MemPool* fConstPool;
    MemPoolTally fPoolTally; // bytes in use over the context's pools, and their high-water mark
    const char* fEmptyString;
    CG::Scope* fRootScope = nullptr;
    CG::Scope* fCtxScope = nullptr;
    CG::HashTable* fConstTable = nullptr;
    CG::TagRegistry* fTagRegistry = nullptr;
    CG::TagHandlerRegistry* fHandlerRegistry = nullptr;
    CG::TagHandlerForSourceLocation* fSourceLocationHandler = nullptr; // registered from the start
    CG::ModRefManager* fModRefManager = nullptr;
    CG::AliasAnalysisManager* fAliasAnalysisManager = nullptr;
    CG::TypeChecker* fTypeChecker = nullptr;
    CG::CoreQrlFacade* fQrlFacade = nullptr;
    CG::CtxSettings fSettings;
    HWIntegerWordLengths fCurrentHW;
    HWIntegerWordLengths fEmbeddedHW;
};

CG_Ctx* cg_ctx_create();
void cg_ctx_destroy(CG_Ctx* aCtx);
// The context's own pool, which lives as long as the context.
MemPool* cg_ctx_pool(CG_Ctx* aCtx);
MemPool* cg_ctx_const_pool(CG_Ctx* aCtx);
MemPool* cg_ctx_type_pool(CG_Ctx* aCtx);
CG::HashTable* cg_ctx_const_table(CG_Ctx* aCtx);
CG_NodeDef* cg_ctx_def(CG_Ctx* aCtx, int aOp);
CG::Scope* cg_ctx_root_scope(CG_Ctx* aCtx);

// Settings in the host's C style.
int cg_ctx_get_kpv_target_lang(const CG_Ctx* aCtx); // 0 C, 1 C++
void cg_ctx_set_force_unsigned_consts(CG_Ctx* aCtx, bool aOn);
bool cg_ctx_force_unsigned_consts(const CG_Ctx* aCtx);
// Feature switches of the generator; 0 is else-if folding. Unknown features are off.
bool cg_feature(const CG_Ctx* aCtx, int aFeature);

// Target word lengths of the context's current hardware.
int getCurrentTargetContainerWordLength(const CG_Ctx* aCtx, int aBits, int aContainerKind);
int getCurrentTargetLargestInteger(const CG_Ctx* aCtx);
int getCurrentTargetNominalInteger(const CG_Ctx* aCtx);

// A pool for one task; file and line only label it (aFile must outlive the pool: a literal).
MemPool* cg_pool_create_(CG_Ctx* aCtx, const char* aFile, int aLine);
// Where a pool is made, taken by the default argument at the caller. Not std::source_location: clang 14
// with the GNU standard library (the fuzzing build) has none.
struct CG_PoolSite {
    const char* fFile;
    int fLine;
    static constexpr CG_PoolSite current(const char* aFile = __builtin_FILE(), int aLine = __builtin_LINE()) {
        return {aFile, aLine};
    }
};
MemPool* cg_pool_create(CG_Ctx* aCtx, CG_PoolSite aWhere = CG_PoolSite::current());
void cg_pool_destroy(CG_Ctx* aCtx, MemPool* aPool);
// Pools made for the context and not destroyed yet.
int cg_ctx_num_pools(const CG_Ctx* aCtx);
// The context a pool was made for (one of its own or of cg_pool_create), or null.
CG_Ctx* cg_pool_ctx(const MemPool* aPool);
// The first of the context's pools (its own); walk the rest with mempool_list_next.
MemPool* cg_ctx_first_pool(CG_Ctx* aCtx);
// Pool statistics of the context: bytes in use in all its pools now (TOT), and the largest such total
// seen by this query or by a pool destruction so far (MAX).
void cg_ctx_pool_stats(CG_Ctx* aCtx, unsigned long long* aTotal, unsigned long long* aMax);
// What the context's pool cache keeps past its bound for the next build of a large analysis goes back
// to the system (mempool_cache_give_back_extra).
void cg_ctx_give_back_kept_for_builds(CG_Ctx* aCtx);
// A transform over the context's IR is done (mempool_cache_note_transform_done).
void cg_ctx_note_transform_done(CG_Ctx* aCtx);
// Bytes the context's pool cache keeps for its next pools, those kept past its bound included.
unsigned long long cg_ctx_kept_bytes(const CG_Ctx* aCtx);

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

inline bool cg_c_target_supports_nonfinites(const CG_Ctx* aCtx) {
    return aCtx->settings().targetSupportsNonFinites;
}
inline int cg_c_deploy_signedDivRounding(const CG_Ctx* aCtx) {
    return aCtx->settings().signedDivRounding;
}
