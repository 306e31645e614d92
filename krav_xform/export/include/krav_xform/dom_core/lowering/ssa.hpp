#pragma once
// Static single assignment form over the program structure tree.
//
// CG::SSA puts the graph of one function into SSA form region by region: a variable defined inside a
// structured region gets a phi statement at the merge of the nearest enclosing region that is not a
// chain (the join of an if or switch, the head of a loop), each phi in turn a definition one level
// further out; definitions and reads are renamed to fresh variables, each defined once. Calls see the
// globals they read and write through copies around them. postSSA turns the phis into copies on the
// merges' in-edges and the matrix updates into a copy and an element write again.
//
// Functions SSA cannot handle are refused (success() false) and left as they were: no structure, an
// unstructured or do-while region, calls whose effects cannot be seen, definitions inside a branch or
// loop test, or, under all-or-nothing, a variable of a type SSA does not handle.
//
// CG::SSAUseDef is the use-def snapshot of a graph in SSA form: the single definition of each variable
// defined at most once, and every read of it.

#include <cstdio>
#include <list>
#include <memory>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;
struct CG_Ctx;

namespace CG::analysis::range {
class LocalAnalysis;
}

namespace CG {

class AbstractCallExpr;
class AssignExpr;
class Cfg;
class Const;
class CoreConstructionFacade;
class DerefExpr;
class Edge;
class Expr;
class ExprStmt;
class Fcn;
class GlobalVarSet;
class MatrixSubExpr;
class MatrixUpdateExpr;
class MergeStmt;
class OutPort;
class ModRefInfo;
class Node;
class Pst;
class Region;
class Scope;
class SSAPhiExpr;
class SeseStmt;
class Stmt;
class Type;
class Var;
class VarExpr;

// The interned versioned names (x_v0, x_v1, ...) of the functions of one scope. Each function has
// variables of its own, but their names and versions come back from function to function: each name is
// formatted and looked up in the context's string table once per scope, not once per definition.
class SSAVersionNames {
  public:
    // The list of an interned base name, by index (stable while the table lives).
    int listOf(const char* aBase);
    // The name of version aVersion in list aList, or null when not made yet.
    const char* get(int aList, unsigned aVersion) const {
        const std::vector<const char*>& l = fLists[static_cast<size_t>(aList)];
        return aVersion < l.size() ? l[aVersion] : nullptr;
    }
    void put(int aList, unsigned aVersion, const char* aName);

  private:
    std::unordered_map<const char*, int> fByBase;
    std::vector<std::vector<const char*>> fLists;
};

// Told of every SSA variable made.
class SSACopyHandler {
  public:
    virtual ~SSACopyHandler() = default;
    virtual void ssaVarCreated(Var* aOrig, Var* aSsa) = 0;
};

class SSAUseDef {
  public:
    class Room;
    // With aRoom, the build keeps its pool and tables there (unless another live use-def holds it).
    explicit SSAUseDef(Cfg* aCfg, std::shared_ptr<Room> aRoom = nullptr);
    ~SSAUseDef();
    SSAUseDef(const SSAUseDef&) = delete;
    SSAUseDef& operator=(const SSAUseDef&) = delete;

    // Rebuilds everything from the graph as it stands.
    void doit();
    Cfg* cfg() const { return m_cfg; }
    MemPool* pool() { return m_pool; }

    // The defining statement; null for a variable defined twice or never.
    Stmt* getDef(Var* aVar) const;
    // For a persistent use the start statement, else the definition of the variable read.
    Stmt* getDef(DerefExpr* aUse) const;
    // The definition inside the function, persistent or not.
    Stmt* getPersistentDef(DerefExpr* aUse) const;
    bool isPersistentUse(DerefExpr* aUse) const;
    bool isInSSAForm(Var* aVar) const;
    int getNumUses(Var* aVar) const;

    class UseIterator {
      public:
        UseIterator(Var* aVar, const SSAUseDef* aUseDef);
        bool hasCurrent() const { return fCurrent < fEnd; }
        DerefExpr* current() const { return hasCurrent() ? (*fUses)[fCurrent] : nullptr; }
        void advance();

      private:
        void skipRemoved();
        const std::vector<DerefExpr*>* fUses = nullptr;
        int fFirst = 0, fEnd = 0, fCurrent = 0;
    };
    UseIterator getUseIterator(Var* aVar) const { return UseIterator(aVar, this); }

    // The variables with a definition and no use, in variable order; owned here, overwritten by the
    // next call.
    std::list<Var*>* getDeadDefs();
    // The same variables into aOut, for a caller that needs no list kept.
    void deadDefs(std::vector<Var*>& aOut) const;
    // Called before the defining statement of aVar is removed: its uses of defined variables go;
    // those left without a use are appended to aNowDead when given.
    void deadDefDeleted(Var* aVar, std::vector<Var*>* aNowDead = nullptr);
    // The same for a definition whose statement's reads the caller has already walked: aReads are its
    // dereferences in pre-order.
    void deadDefDeleted(Var* aVar, const std::vector<DerefExpr*>& aReads, std::vector<Var*>* aNowDead);

    // Use-to-definition edges as a DOT graph; false (and nothing written) when the file cannot be
    // opened.
    bool dumpUseDefDot(const char* aPath) const;
    void dumpUseDefDot(std::FILE* aFile) const;

    // Copy statements v = w.
    bool isCopyStmt(Stmt* aStmt, Var* aLhs, Var* aRhs) const;
    std::pair<Var*, Var*> getCopy(Stmt* aStmt) const;
    Var* getDerefVarSkipCastsAndReshapes(Expr* aExpr) const;

    // Sets the definition of a variable (homogenization enters the temporaries it makes).
    void addDef(Var* aVar, Stmt* aStmt);

  private:
    // One record per variable met, in the order first met; its uses are a range of m_uses (a removed
    // use leaves a null there), so that nothing is allocated per use.
    struct VarRecord {
        Var* fVar;
        Stmt* fDef;
        bool fNonSSA;
        int fUsesBegin, fUsesEnd, fLiveUses;
    };
    // A read met by the build's walk, before the reads are laid out by variable.
    struct Read {
        int fVar;
        DerefExpr* fUse;
        bool fPersistent;
    };
    const VarRecord* record(Var* aVar) const;
    VarRecord& recordFor(Var* aVar);
    void removeUse(DerefExpr* aUse);
    void readDeleted(DerefExpr* aRead, std::vector<Var*>* aNowDead);
    int usePos(const DerefExpr* aUse) const;

    std::shared_ptr<Room> m_room;
    Cfg* m_cfg;
    // The room's, while this use-def holds it.
    MemPool* m_pool;
    Array<Stmt*>*& m_topoStmts;
    IdMap<Var*, int>*& m_varIndex;
    std::vector<VarRecord>& m_vars;
    std::vector<DerefExpr*>& m_uses;
    std::vector<char>& m_persistent; // per entry of m_uses
    // The entry of each use in m_uses, plus one, by the use's serial (0: none); serials are never
    // reused within a graph, so a node made later has none.
    std::vector<int>& m_usePos;
    std::list<Var*> m_deadDefs;
};

// The pool and tables of a use-def build, kept for the next build. The functions of a scope go into SSA
// form one after another: with one room for all, each build reuses memory the last one faulted in
// instead of taking fresh pages for the same tables. One use-def holds a room at a time.
class SSAUseDef::Room {
  public:
    explicit Room(CG_Ctx* aCtx);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

  private:
    friend class SSAUseDef;
    void clearTables();
    CG_Ctx* fCtx;
    MemPool* fPool;
    const SSAUseDef* fHolder = nullptr;
    Array<Stmt*>* fTopoStmts = nullptr;
    IdMap<Var*, int>* fVarIndex = nullptr;
    std::vector<VarRecord> fVars;
    std::vector<DerefExpr*> fUses;
    std::vector<char> fPersistent;
    std::vector<int> fUsePos;
    // The build's scratch.
    std::vector<Read> fReads;
    std::vector<signed char> fPersistentOf;
};

class SSA {
  public:
    SSA(MemPool* aPool, Cfg* aCfg, Scope* aScope, ModRefInfo* aModRefInfo, IdSet<Fcn*>* aScopeFcns,
        bool aVersionSuffix);
    virtual ~SSA();
    SSA(const SSA&) = delete;
    SSA& operator=(const SSA&) = delete;

    // Builds SSA form; aOutVars get no entry definition; aDontTouch, when given, replaces the computed
    // set of variables left alone.
    void preSSA(IdSet<Var*>* aOutVars, IdSet<Var*>* aDontTouch);
    // Leaves SSA form unless aKeepSSANodes, then cleans up.
    void postSSA(bool aKeepSSANodes);
    void doIt(IdSet<Var*>* aOutVars) {
        preSSA(aOutVars, nullptr);
        postSSA(false);
    }
    // Whether preSSA would pass its checks.
    bool sanityCheck();

    bool success() const { return fSuccess; }
    Cfg* cfg() const { return fCfg; }
    MemPool* pool() const { return fPool; }
    Pst* pst() const { return fPst; }
    Scope* scope() const { return fScope; }
    SSAUseDef* getUseDef() { return fUseDef; }
    IdMap<Var*, IdSet<Var*>*>* getVarMapping() {
        fillVarMaps();
        return &fOrig2ssaVars;
    }

    void setAllOrNothing(bool aOn) { fAllOrNothing = aOn; }
    void setHandleMatrices(bool aOn) { fProcessMatrices = aOn; }
    void setSSACopyHandler(SSACopyHandler* aHandler) { fCopyHandler = aHandler; }
    // The scope's global-variable set, gathered once for all the functions of a scope (copies share
    // the variables); without it the object gathers its own at the first call it meets.
    void setScopeGlobals(const GlobalVarSet* aGlobals);
    // The versioned names shared by the functions of a scope; without it each name is made anew.
    void setVersionNames(SSAVersionNames* aNames) { fVersionNames = aNames; }
    // The use-def room shared by the functions of a scope; before preSSA.
    void setUseDefRoom(std::shared_ptr<SSAUseDef::Room> aRoom);

    Stmt* getDef(Var* aVar) const;
    Stmt* getDef(DerefExpr* aUse) const;

    // The entry and exit definitions of every region: to "RegionVarDefs.ssa" in the current directory,
    // or to the given file. False (nothing written) when the file cannot be opened.
    bool printDefs();
    bool printDefs(const char* aPath);
    void printDefs(std::FILE* aFile);

    static bool isPhiStmt(Stmt* aStmt);
    static bool isDefExpr(Expr* aExpr);
    static MergeStmt* getRegionMerge(Region* aRegion);
    static Stmt* getFirstPhiFollowingRegion(Region* aRegion);
    static bool isUnhandledType(Type* aType, bool aProcessMatrices);
    static bool isUnhandledVar(Var* aVar, IdSet<Var*>* aDontTouch, bool aProcessMatrices);
    static bool isUnhandledDeref(DerefExpr* aDeref, IdSet<Var*>* aDontTouch, bool aProcessMatrices);
    static bool isUnhandledVarExpr(VarExpr* aVe, bool aProcessMatrices);
    static bool isSystemObjectHandleType(Type* aType);
    // A variable expression that is written: an assignment's target (through element references and
    // conversions), an output of a call with several outputs, a virtual assignment's operand.
    static bool isDefVarExpr(const VarExpr* aVe);
    // An element or member of the variable read through its address (*matref(&m, k), *memberref(&s, f)).
    static bool readsPartThroughAddress(const VarExpr* aVe);
    static void getDefsAndUses(IdSet<VarExpr*>* aDefs, Node* aNode, IdSet<DerefExpr*>* aUses,
                               IdSet<Var*>* aDontTouch, bool aProcessMatrices);

    // Leaving SSA form.
    static bool hasSSAExprs(Fcn* aFcn);
    static void lowerSSANodes(CoreConstructionFacade* aFacade);
    static void implementPhi(CoreConstructionFacade* aFacade);
    static void implementPhiConventionally(CoreConstructionFacade* aFacade, MergeStmt* aMerge, ExprStmt* aPhi);
    static void implementMatrixUpdates(CoreConstructionFacade* aFacade);
    static void implementAsCopyUpdate(CoreConstructionFacade* aFacade, MatrixUpdateExpr* aUpdate);
    static void lowerPhiNodes(CoreConstructionFacade* aFacade, std::list<std::pair<ExprStmt*, MergeStmt*>>& aPhis);
    static void lowerMatrixUpdateNodes(CoreConstructionFacade* aFacade, std::list<MatrixUpdateExpr*>& aUpdates);

    // Promotion (between preSSA and postSSA): statements, and unless aStmtsOnly whole if, switch and
    // loop regions, move up to just after the last definition they read where running them
    // unconditionally cannot fault and their results are read only where they were before.
    enum StmtPromotableStatus { NoSSADef = 0, PromotableAfterHomogenize = 1, Promotable = 2, NotPromotable = 3 };
    void predicatePromotion(bool aStmtsOnly);

    // The older entry points over a scope, with the map from each pre-SSA variable to its SSA
    // variables (lists on the caller's pool).
    using SSAVarMap = IdMap<Var*, IdLinkedList<Var*>*>;
    using VarEnumMap = IdMap<Var*, IdLinkedList<Const*>*>;
    static void cg_perform_ssa(MemPool* aPool, Scope* aScope, void (*aOutVarFcn)(Fcn*, IdSet<Var*>*), Const* aInitFcn,
                               SSAVarMap* aSsaVarMap, bool aProcessMatrices, bool aAllOrNothing);
    static void cg_update_ssavarmap(MemPool* aPool, Scope* aScope, SSAVarMap* aSsaVarMap);
    static void cg_fix_ssa_state_vars(MemPool* aPool, Scope* aScope, VarEnumMap* aVarEnumMap, SSAVarMap* aSsaVarMap);
    static void cg_in_add_varenum_map(MemPool* aPool, VarEnumMap* aVarEnumMap, SSAVarMap* aSsaVarMap,
                                      IdSet<Var*>* aUsedVars);
    static void cg_get_init_vars(MemPool* aPool, Const* aInitFcn, IdSet<Var*>* aInitVars, bool aProcessMatrices);
    static void cg_clear_temp_flags_for_unfoldable_vars(Cfg* aCfg);
    static void cg_print_varmap(SSAVarMap* aSsaVarMap);

  protected:
    MergeStmt* getMergeAtParent(Region* aRegion) const;
    IdMap<Var*, Var*>* getVarMap(IdMap<Region*, IdMap<Var*, Var*>*>& aMaps, Region* aRegion);
    Var* createSSAVar(Var* aVar);
    Var* createInitVar(Var* aVar);
    Var* getPhiLHS(MergeStmt* aMerge, Var* aVar);
    static Var* getLhsOfAssign(ExprStmt* aStmt);
    void updateDefs(Var* aVar, Stmt* aStmt);
    void updatePst();

    // Checks.
    bool isStructuredControlFlow() const;
    bool hasUnhandledVarTypes(Cfg* aCfg) const;
    bool definesInControlStmts() const;
    void buildDontTouchSet();
    void collectReferencedVars();
    // The checks and what the later steps need, in one walk over the statements (see fDefSites).
    bool scanGraph(bool aBuildDontTouch);
    bool failsAllOrNothing(Var* aVar, bool aDontTouchCounts) const;
    bool callAnalyzable(AbstractCallExpr* aCall) const;
    bool keepsOutOfSSA(VarExpr* aVe) const;
    bool readsOrWritesThroughCalls(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites);

    // Calls and side effects.
    bool sideEffectsAnalyzable();
    bool isSideEffectsFree(Fcn* aCallee) const;
    void insertSideEffectDefs();
    void varsSideEffected(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites);
    void addRefArgsToSets(Node* aNode, IdSet<Var*>* aReads, IdSet<Var*>* aWrites, bool aUnderCall);
    void createSaveRestoreStmts(Edge* aEdge, Region* aRegion, IdSet<Var*>* aVars, IdSet<Stmt*>* aStmts);
    void keepInMemory(Stmt* aStmt, IdSet<Var*>* aVars, IdMap<Stmt*, IdSet<Var*>*>& aKept);
    void cleanupIdentityAssignments(IdSet<Stmt*>* aStmts);
    void removeIfIdentity(Stmt* aStmt);
    void addCallGlobals(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites, bool aRefArgsOfCalls);

    // Placement and renaming.
    void placePhiNodes();
    void renameVars(IdSet<Var*>* aOutVars);
    void renameEntryVars(Region* aRegion, IdSet<Var*>* aOutVars);
    void inheritParentDefs(Region* aRegion);
    void createPhiVars(Region* aRegion);
    void renameBodyVars(Region* aRegion);
    void renameExitVars(Region* aRegion);
    void processRegionBody(Region* aRegion);
    bool processStmt(Stmt* aStmt, bool aUsesOnly = false);
    void processUse(DerefExpr* aUse);
    bool processDef(VarExpr* aVe, Stmt* aStmt);
    // The running map of renaming, with what undoes each change and the record the region maps are
    // made of.
    void setCurrent(Var* aVar, Var* aSsa);
    void undoTo(size_t aMark);
    int newRegionDefs(int aBase, size_t aBegin);
    Var* lookupRegionDefs(int aDefs, Var* aVar) const;
    void flattenRegionDefs(int aDefs, IdMap<Var*, Var*>* aOut) const;
    const std::vector<std::pair<Var*, Var*>>& copiedBack();
    void collectPhiRequests();
    void recordPhiOperands(IdMap<Region*, int>& aWanted, Region* aRegion);
    void createPhiStatements();
    // One phi to build: its merge, pre-SSA variable and version, and its operands' versions at
    // [fFirstOp, fFirstOp + fNumOps) of a shared list (null: none reaches along that edge).
    struct PhiPlan {
        MergeStmt* fMerge;
        Var* fVar;
        Var* fLhs;
        int fFirstOp, fNumOps;
    };
    void planPhis(MergeStmt* aMerge, std::vector<PhiPlan>& aPlans, std::vector<Var*>& aOps);
    std::vector<bool> deadPhis(const std::vector<PhiPlan>& aPlans, const std::vector<Var*>& aOps);
    void markVersionRead(Var* aVersion);
    void restoreExternalVars();
    void insertExplicitInitializations();
    Expr* createMatrixUpdateExpr(VarExpr* aVe, Var* aPrev);

    // Clean-up.
    void uniquifyForIndexVars();
    void renameVarInRegion(Region* aRegion, Var* aFrom, Var* aTo);
    bool regionDefines(Region* aRegion, Var* aVar) const;
    void renameVarInStmt(Stmt* aStmt, Var* aFrom, Var* aTo);
    void removeDeadDefs();
    bool stmtHasAllDeadDefs(Stmt* aStmt, const IdSet<Var*>& aDead) const;
    // The test of stmtHasAllDeadDefs on the variables a statement defines.
    bool allDead(const std::vector<Var*>& aOuts, const IdSet<Var*>& aDead) const;
    // Whether a dead definition of aVar may go (the test of allDead but for the membership in the set).
    bool removableDef(Var* aVar) const;

    // The live statements, start first, each after its forward predecessors.
    Array<Stmt*>* statements() const;

    // Promotion and homogenization (ssapromotion.cpp). The order is the topological order kept in
    // step with every move.
    class PromotionOrder;
    // What the rounds of one predicatePromotion share: the order while the graph stands still, and
    // the statements no round can move.
    class PromotionRounds;
    void refreshPromotionPst();
    PromotionOrder& currentOrder();
    bool ownRounds(PromotionRounds& aOwn);
    bool promoteStmts(std::map<Stmt*, int>& aBudgets);
    bool promoteRegions(std::map<Stmt*, int>& aBudgets);
    StmtPromotableStatus isStmtPromotable(Stmt* aStmt, Region* aScope);
    bool isDefPromotable(Var* aVar, Region* aScope) const;
    bool isRegionPromotable(Region* aRegion);
    bool indexInRange(MatrixSubExpr* aSub) const;
    OutPort findHoistPoint(Region* aScope, Stmt* aStmt, PromotionOrder& aOrder) const;
    OutPort findHoistPoint(Region* aScope, Region* aRegion, PromotionOrder& aOrder) const;
    OutPort findHoistPoint(Region* aScope, const std::set<Var*>& aUses, Stmt* aStmt, PromotionOrder& aOrder) const;
    OutPort adjustAroundPhi(Region* aScope, Stmt* aStmt) const;
    Stmt* skipToLastPhi(Stmt* aStmt) const;
    void collectStmtUses(Stmt* aStmt, std::set<Var*>& aUses) const;
    bool definesUseVar(Stmt* aStmt, const std::set<Var*>& aUses) const;
    int movesLeft(Stmt* aStmt, std::map<Stmt*, int>& aBudgets);
    void moveStmtToNewLocation(SeseStmt* aStmt, OutPort aTo) const;
    void moveRegionToNewLocation(Region* aRegion, OutPort aExit, OutPort aTo) const;
    bool regionIsNonChainChild(Region* aRegion) const;
    Stmt* homogenize(Stmt* aStmt);
    // The new statement goes before aBefore when given, else directly before the statement using aExpr.
    AssignExpr* homogenizeExpr(Expr* aExpr, Stmt* aBefore = nullptr);
    Expr* homogenizeInputCone(Expr* aExpr, bool aAllowConstants);
    void homogenizePhi(Stmt* aPhi);
    void homogenizePhis();

    bool fSuccess = false;
    MemPool* fPool;
    Cfg* fCfg;
    Pst* fPst = nullptr;
    Scope* fScope;
    bool fVersionSuffix;
    CoreConstructionFacade* fFacade = nullptr;
    Ref<Alias> fAlias;
    ModRefInfo* fModRefInfo;
    IdSet<Fcn*>* fScopeFcns;
    IdSet<Var*> fReferencedVars;
    IdMap<Var*, IdSet<Var*>*> fOrig2ssaVars;
    IdMap<Var*, Var*> fSsa2origVars;
    // The versions made, each with its variable, until the two maps above are first asked for: few
    // callers ask, and a set put per version cost more than the rest of its bookkeeping.
    std::vector<std::pair<Var*, Var*>> fVersionLog;
    bool fVarMapsFilled = false;
    std::vector<std::pair<Var*, Var*>> fCopiedBack; // see copiedBack
    bool fCopiedBackKnown = false;
    void fillVarMaps();
    void enterVarMaps(Var* aVar, Var* aSsa);
    IdMap<Var*, Stmt*> fDefs;
    IdMap<MergeStmt*, IdSet<Var*>*> fMergePhi;
    std::list<MergeStmt*> fMergeOrder; // the merges of fMergePhi in the order they got a set
    // Per variable the next version, and what its versions are named: the interned name when they
    // are not suffixed, else its list in fVersionNames (-1: none).
    struct VersionCount {
        unsigned fNext = 0;
        int fNames = -1;
        const char* fPlain = nullptr;
    };
    IdMap<Var*, VersionCount> fVersionCount;
    SSAVersionNames* fVersionNames = nullptr;
    Var* makeVersionVar(Var* aVar, unsigned aVersion, VersionCount& aCount);
    std::list<Var*> fVersionOrder; // the variables of fVersionCount in the order they got a version
    IdMap<Var*, Var*> fStartDefs;
    // The versions the phis of a merge define, in the order of its set in fMergePhi, from the position
    // fPhiVersionsAt gives.
    IdMap<MergeStmt*, int> fPhiVersionsAt;
    std::vector<Var*> fPhiVersions;
    IdMap<Var*, char> fPhiRead; // the versions phis define: 1 once a statement reads it
    // A region's entry and exit definitions are an index into fRegionDefs: the definitions of a base
    // (a region's entry is its source's, unless it is a loop) with pairs of its own from fDefLog, later
    // pairs winning. Copying every map per region was quadratic in regions times variables.
    struct RegionDefs {
        int fBase;
        size_t fBegin, fEnd;
    };
    IdMap<Region*, int> fEntryDefs;
    IdMap<Region*, int> fExitDefs;
    std::vector<RegionDefs> fRegionDefs;
    std::vector<std::pair<Var*, Var*>> fDefLog;
    IdMap<Var*, Var*> fCurrent;
    std::vector<std::pair<Var*, Var*>> fUndo; // a variable and its previous value (null: absent)
    // What each phi operand reads, taken when the map of the operand's edge is complete: per merge the
    // index of its first edge's request; a request's values follow the merge's variables in order.
    struct PhiRequest {
        MergeStmt* fMerge;
        int fNext; // the next request on the same region map, -1 at the end
        size_t fValues;
        bool fFilled;
    };
    std::vector<PhiRequest> fPhiRequests;
    std::vector<Var*> fPhiValues;
    IdMap<MergeStmt*, int> fPhiFirstRequest;
    IdMap<Region*, int> fEntryWanted;
    IdMap<Region*, int> fExitWanted;
    IdSet<Var*> fDontTouchSet;
    IdSet<Stmt*> fPreCallStmts;
    IdSet<Stmt*> fPostCallStmts;
    // Per statement with calls, the variables copied before and after it.
    IdMap<Stmt*, IdSet<Var*>*> fCallReads;
    IdMap<Stmt*, IdSet<Var*>*> fCallWrites;
    std::vector<VarExpr*> fScratchDefs; // processStmt's lists, kept for their room
    std::vector<DerefExpr*> fScratchUses;
    bool fSourceLocations = true; // the context tags new nodes with their statement's source
    // Found by scanGraph before anything changes; the definition sites and the first-occurrence order
    // stand for a walk of the graph as long as no copies around calls were inserted (fScanCurrent).
    std::vector<Var*> fReferencedOrder;
    std::vector<std::pair<Stmt*, VarExpr*>> fDefSites;
    std::vector<Stmt*> fCallStmts;
    std::vector<Stmt*> fForEntries;
    bool fScanCurrent = false;
    // preSSA left nodes for the compaction to free (element updates); otherwise it freed all it removed.
    bool fLeftGarbage = false;
    std::list<Stmt*> fInitStmts;
    GlobalVarSet* fGlobals = nullptr;
    bool fProcessMatrices = true;
    bool fAllOrNothing = false;
    SSAUseDef* fUseDef = nullptr;
    SSACopyHandler* fCopyHandler = nullptr;
    // The ranges promotion asks (made by each predicatePromotion).
    std::shared_ptr<analysis::range::LocalAnalysis> fRangeAnalysis;
    std::unordered_map<Var*, Stmt*> fForIndexDefs; // a loop index and its loop's entry, while promoting
    std::unordered_map<Stmt*, Stmt*> fWhileHeads; // statements between a while loop's merge and its test -> the merge
    PromotionRounds* fRounds = nullptr;            // during predicatePromotion
};

// Puts the functions of one scope into SSA form and out again.
class ScopeSSA {
  public:
    enum SSAExpectation { AllOrNothing = 0, Partial = 1 };
    using OutVarFcn = void (*)(Fcn*, IdSet<Var*>*);

    ScopeSSA(MemPool* aPool, Scope* aScope, OutVarFcn aOutVarFcn, Fcn* aInitFcn, bool aProcessMatrices);
    ScopeSSA(const ScopeSSA& aOther);
    ScopeSSA& operator=(const ScopeSSA& aOther);
    ~ScopeSSA();

    // The function in SSA form (see SSA::success); null for the initialisation function.
    SSA* createSSA(Fcn* aFcn, SSAExpectation aExpectation, IdSet<Var*>* aDontTouch);
    void finishAndDestroySSA(SSA* aSSA, bool aKeepSSANodes);
    void setSSACopyHandler(SSACopyHandler* aHandler) { fCopyHandler = aHandler; }
    // Every function of the scope but the initialisation function into SSA form and out again;
    // answers how many were refused.
    static int lower_to_ssa(Scope* aScope, OutVarFcn aOutVarFcn, Fcn* aInitFcn, bool aProcessMatrices,
                            SSAExpectation aExpectation);

    const IdSet<Fcn*>& scopeFcns() const { return *fScopeFcns; }
    // The scope's mod-ref information and globals, for callers that make SSA objects themselves.
    ModRefInfo* modRefInfo() const { return fModRefInfo.get(); }
    const GlobalVarSet* scopeGlobals();
    // The versioned names for SSA objects of this scope's functions (shared with copies).
    SSAVersionNames* versionNames();
    // The use-def room for SSA objects of this scope's functions (shared with copies).
    std::shared_ptr<SSAUseDef::Room> useDefRoom();

  private:
    void copyFrom(const ScopeSSA& aOther);
    Scope* fScope;
    MemPool* fPool;
    OutVarFcn fOutVarFcn;
    Fcn* fInitFcn;
    IdSet<Var*>* fInitVars = nullptr;
    IdSet<Fcn*>* fScopeFcns = nullptr;
    Ref<ModRefInfo> fModRefInfo;
    bool fProcessMatrices;
    SSACopyHandler* fCopyHandler = nullptr;
    GlobalVarSet* fGlobals = nullptr; // the scope's, gathered at the first createSSA
    std::shared_ptr<SSAVersionNames> fVersionNames;
    std::shared_ptr<SSAUseDef::Room> fUseDefRoom;
};

// The outputs of a function (the default for ScopeSSA's output-variable function).
void cg_ssa_output_vars(Fcn* aFcn, IdSet<Var*>* aOut);

} // namespace CG
