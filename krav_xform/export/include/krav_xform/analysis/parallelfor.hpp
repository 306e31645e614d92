#pragma once
// The parallel-for engine: for one parallel-for statement it builds the loop nest, collects the body's
// accesses with their subscripts as linear forms of the loop indices, classifies the variables as
// private or shared, recognises reductions and tests the accesses for dependences between iterations.
// The first problem found is thrown as a ParallelStatus out of the phase that found it; the entries at
// the end of this header catch it.

#include <string>
#include <utility>

#include "krav_xform/analysis/paralleloperators.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/multimap.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/pair.hpp"
#include "voxr/var/var.hpp"

struct MemPool;

namespace CG {

class AbstractForEntryStmt;
class AssignExpr;
class CallExpr;
class Cfg;
class Dominator;
class Expr;
class ExprStmt;
class Fcn;
class ForEntryStmt;
class IfStmt;
class MultiOutputCallExpr;
class Node;
class ParallelForEntryStmt;
class ParallelVarClassifierStmt;
class Region;
class Scope;
class SeseStmt;
class Stmt;
class Type;
class UseDef;
class Var;
class VarExpr;

namespace analysis {

// Why a loop cannot run its iterations in parallel; kind 0 when nothing speaks against it. The
// numbers cross the library's boundary.
class ParallelStatus {
  public:
    enum Kind : int {
        PARALLEL_OK = 0,
        PARALLEL_EXCLUDED_CALL = 1,
        PARALLEL_NESTED_PARALLEL_LOOP = 2,
        PARALLEL_CONTROL_FLOW = 3,
        PARALLEL_CEVAL_CALL = 4,
        PARALLEL_GLOBAL_WRITE = 5,
        PARALLEL_DEPENDENCE = 6,
        PARALLEL_UNCLASSIFIED_VAR = 7,
        PARALLEL_EXPORTED_WRITE = 8,
        PARALLEL_INDEX_USED_OUTSIDE = 9,
        PARALLEL_INDEX_MODIFIED = 10,
        PARALLEL_INVALID_REDUCTION = 11,
        PARALLEL_NON_REDUCTION_OPERATOR = 12,
        PARALLEL_MIXED_REDUCTION_OPERATORS = 13,
        PARALLEL_REDUCTION_OPERAND_ORDER = 14,
        PARALLEL_UNSUPPORTED_REDUCTION = 15
    };

    ParallelStatus() = default;
    explicit ParallelStatus(Kind aKind) : fKind(aKind) {}
    ParallelStatus(Kind aKind, char* aName) : fKind(aKind), fName(aName) {}
    ParallelStatus(Kind aKind, char* aName, Node* aNode2) : fKind(aKind), fName(aName), fNode2(aNode2) {}
    ParallelStatus(Kind aKind, Node* aNode1, Node* aNode2) : fKind(aKind), fNode1(aNode1), fNode2(aNode2) {}
    ParallelStatus(Kind aKind, Node* aNode2) : fKind(aKind), fNode2(aNode2) {}
    ParallelStatus(const ParallelStatus&) = default;
    ParallelStatus& operator=(const ParallelStatus&) = default;
    virtual ~ParallelStatus() = default;

    bool isError() const { return fKind != PARALLEL_OK; }
    Kind kind() const { return fKind; }
    const char* name() const { return fName; }
    Node* node1() const { return fNode1; }
    Node* node2() const { return fNode2; }

    // "PARALLEL_DEPENDENCE (6)", then " var=NAME", " node1=TEXT" and " at=TEXT" for the parts set.
    void toStringBuf(StringBuffer& aBuf, unsigned aIndent = 0, bool aCompact = false) const;
    std::string toString() const;
    void dump() const;
    static const char* kindName(int aKind);

    Kind fKind = PARALLEL_OK;
    char* fName = nullptr;
    Node* fNode1 = nullptr;
    Node* fNode2 = nullptr;
};

class ParallelFor {
  public:
    struct LoopDesc {
        LoopDesc(MemPool* aPool, AbstractForEntryStmt* aStmt, LoopDesc* aParent);
        ~LoopDesc();
        LoopDesc(const LoopDesc&) = delete;
        LoopDesc& operator=(const LoopDesc&) = delete;

        MemPool* fPool;
        Cfg* fCfg;
        IdSet<LoopDesc*> fChildren;
        LoopDesc* fParent;
        AbstractForEntryStmt* fForLoopStmt;
        Var* fIndexVar;
        int fDepth = 0;
        // aLoop is reached from this descriptor through fParent (the descriptor itself is not).
        bool isEnclosingLoop(const LoopDesc* aLoop) const;
        // The loop's constant step, start and end, read once for the subscript tests.
        bool fBoundsRead = false;
        bool fStepKnown = false, fStartKnown = false, fEndKnown = false;
        long long fStep = 0, fStart = 0, fEnd = 0;
    };

    // One separator (fSeriesSize = the number of subscripts after it) or one subscript of an access.
    struct SubscriptDesc {
        // Entry 0 the constant, entry L the coefficient of the index of the loop at depth L; null when
        // the subscript is no linear form of the indices.
        GrowableArray<int>* fCoefficients = nullptr;
        int fSeriesSize = -1;
        IdMap<Var*, int>* fRdOnlyCoefficients = nullptr;
        // A range subscript's start, step and end as far as they are constants, else -1.
        int fVector[3] = {-1, -1, -1};
        int vectorStart() const { return fVector[0]; }
        int vectorStep() const { return fVector[1]; }
        int vectorEnd() const { return fVector[2]; }
        bool isSeparator() const { return fSeriesSize != -1; }
    };

    struct AccessDesc {
        AccessDesc(MemPool* aPool, bool aIsWrite) : fIsWrite(aIsWrite), fPool(aPool) {}
        ~AccessDesc();
        AccessDesc(const AccessDesc&) = delete;
        AccessDesc& operator=(const AccessDesc&) = delete;

        bool fIsWrite;
        StringBuffer fIdString;
        GrowableArray<SubscriptDesc*>* fComponents = nullptr;
        Expr* fExpr = nullptr;
        MemPool* fPool;
        Var* fVar = nullptr;
    };

    struct ReductionInfo {
        ParallelOperators::Kind fKind = ParallelOperators::NotAnOperator;
        const char* fName = "";
        int fOperandPosition = 0;
    };

    // Visits the parallel-for statements of a scope; the traversal belongs to the program-level
    // parallel-loop analyses.
    class ParallelForIterator {
      public:
        virtual ~ParallelForIterator() = default;
        virtual bool accept(ParallelForEntryStmt* aStmt);
        virtual void visit(ParallelFor& aEngine) = 0;
        virtual void finish(Fcn* aFcn);
        // Every function of aScope in the scope's order.
        void run(Scope* aScope);
        // Collects the accepted loops of aFcn first (visits may change the graph), visits each with
        // an engine of its own, then finishes the function when there was one.
        void runOnFcn(Fcn* aFcn);
    };

    using OperatorResult = Pair<ParallelOperators::Kind, const char*>;

    // Any counted loop may be asked about its control flow; the other phases need a parallel loop.
    explicit ParallelFor(AbstractForEntryStmt* aStmt);
    ~ParallelFor();
    ParallelFor(const ParallelFor&) = delete;
    ParallelFor& operator=(const ParallelFor&) = delete;

    // Phases, in this order, each at most once; a phase that throws leaves the engine fit only for
    // destruction.
    void buildLoopNest();
    void gatherAccesses();
    void checkReductions(bool aAllowReductions, IdSet<AssignExpr*>* aReductions);
    void checkParforAccesses();
    void checkDependences();
    // Phases 1 to 3, then the parfor rule or the dependence test as the statement asks.
    void runChecks(bool aAllowReductions, IdSet<AssignExpr*>* aReductions);
    void makeLoopBoundsInvariant();

    // The dependence entry's preparation: nested counted loops become temporary parallel-for
    // statements, so that phase 1 checks their index variables, and are put back afterwards.
    void convertNestedLoops();
    ParallelForEntryStmt* convertToParallelStmt(ForEntryStmt* aFor);
    void restoreNestedLoops(LoopDesc* aLoop, NodeFactory* aFactory);
    ForEntryStmt* convertToForStmt(ParallelForEntryStmt* aStmt, NodeFactory* aFactory);
    // Puts back every loop convertNestedLoops converted, whatever phase 1 got to.
    void restoreConvertedLoops();
    void completeAnalysis();
    // Takes back the classifications the engine recorded on the statement (new classifier statements
    // go, changed ones get their old sharing).
    void undoClassifications();

    // Diagnostics, to standard output; the buffer form for callers that keep the text.
    void dumpAccess(AccessDesc* aAccess);
    void dumpAccesses();
    void dumpAccessToBuf(AccessDesc* aAccess, StringBuffer& aBuf);
    void dumpAccessesToBuf(StringBuffer& aBuf);

    // Program-level questions about the loop.
    // Throws kind 3 when control may leave the body other than through the loop head; else adds the
    // carried assignments of reduction shape to aReductions.
    void controlFlowAnalysis(IdSet<AssignExpr*>* aReductions, IdMap<Var*, Var*>* aVarMap);
    bool bodyMayLeaveLoop();
    void collectCarriedStmts(ExprStmt* aStmt, Node* aExpr, IdSet<Stmt*>& aCarried, IdSet<Stmt*>& aVisited);
    void recordReduction(ExprStmt* aStmt, IdMap<Var*, Var*>* aVarMap, IdSet<AssignExpr*>* aReductions);
    // Throws kind 1, 2 or 5 for an explicitly parallel loop; appends kind-4 records to aStatuses.
    void callGraphAnalysis(IdSet<char*>* aNames, GrowableArray<ParallelStatus*>* aStatuses);
    void checkStmtCalls(Stmt* aStmt, IdSet<char*>* aNames, GrowableArray<ParallelStatus*>* aStatuses);
    // The functions reachable through calls from fBodyStmts.
    void collectCalledFcns(IdSet<Fcn*>* aFcns);
    // Every variable the body refers to but those a classifier statement declares shared.
    void collectPrivateVars(IdSet<Var*>* aVars);
    // The variables some body reference of which is reached only by definitions from outside the
    // loop, and that the body never writes (fills fBodyStmts first).
    void collectReadOnlyVars(IdSet<Var*>* aVars);
    // Removes the classifier statements of variables no other body statement refers to.
    void pruneClassifiers();
    void fillBodyStmts() { collectBodyStmts(); }

    // Small operations on the loop and its nest.
    static ParallelForEntryStmt* firstParallelFor(Stmt* aStmt);
    static ParallelForEntryStmt* nextParallelFor(ParallelForEntryStmt* aStmt);
    Var* loopVar() const;
    static long long constIntValue(Node* aNode, bool& aIsConst);
    static int gcd(int aA, int aB);
    static bool allZero(const GrowableArray<int>& aValues);
    bool isInductionVar(Var* aVar) const { return fCurrentLoop && getInductionLevel(aVar) != -1; }
    static Var* inductionVarAtLevel(LoopDesc* aLoop, int aLevel);
    static bool definesVar(VarExpr* aExpr);
    void calledFcnsOfBody(IdSet<Fcn*>* aFcns);
    void privateVarsOfBody(IdSet<Var*>* aVars);
    // Statements on the body's entry and exit edges; later ones follow earlier ones.
    ExprStmt* insertAtBodyEntry(Expr* aExpr);
    ExprStmt* insertAtBodyExit(Expr* aExpr);
    void insertRegionAtBodyExit(Region* aRegion);
    // aExpr refers to aNew instead of aOld.
    void replaceVar(Expr* aExpr, Var* aNew, Var* aOld);

    int getInductionLevel(Var* aVar) const;
    [[noreturn]] static void throwStatus(const ParallelStatus& aStatus);

    // Reduction statements in call form and the builders of updates and identities.
    CallExpr* getReductionCall(ExprStmt* aStmt);
    Expr* getNonReductionArg(CallExpr* aCall, Var* aVar);
    Expr* createReductionUpdate(Var* aVar, Expr* aValue, int aOp, Fcn* aFcn);
    Expr* createReductionIdentity(int aOp, Type* aType);

    // Queries on finished accesses.
    unsigned accessSignature(AccessDesc* aAccess);
    bool sameAccess(AccessDesc* aA, AccessDesc* aB);
    bool isTracked(AccessDesc* aAccess);
    bool hasNoParallelIndex(AccessDesc* aAccess);
    // 0 independent, 1 dependent, 2 may depend.
    int subscriptsMayDepend(SubscriptDesc* aA, SubscriptDesc* aB, LoopDesc* aLoopA, LoopDesc* aLoopB);
    LoopDesc* findCommonLoop(LoopDesc* aLoopA, LoopDesc* aLoopB, Var* aVar);
    OperatorResult getOperatorKind(Node* aNode);
    static bool operatorKindsCompatible(int aPrev, int aNext);

    // Read access for callers and tests.
    ParallelForEntryStmt* forStmt() const { return fForStmt; }
    LoopDesc* topLoop() const { return fTopLoop; }
    IdSet<Var*>& privateVars() { return fPrivateVars; }
    IdSet<Stmt*>& bodyStmts() { return fBodyStmts; }
    IdMap<Stmt*, LoopDesc*>& stmtLoopMap() { return fStmtLoopMap; }
    IdMap<AccessDesc*, LoopDesc*>& accessLoopMap() { return fAccessLoopMap; }
    IdMap<Stmt*, GrowableArray<AccessDesc*>*>* stmtAccessMap() const { return fStmtAccessMap; }
    IdMap<unsigned, ReductionInfo*>& reductions() { return fReductions; }
    void setVarMap(IdMap<Var*, Var*>* aMap) { fVarMap = aMap; }
    void setParallelOperators(ParallelOperators* aOps) { fParallelOperators = aOps; }
    void setUseDef(UseDef* aUseDef) { fUseDef = aUseDef; }
    UseDef* useDef() const { return fUseDef; }
    bool ownsUseDef() const { return fOwnsUseDef; }
    MemPool* pool() const { return fPool; }

  private:
    // Phase 1.
    void fillLoop(LoopDesc* aLoop, Dominator* aDom, IdMap<Stmt*, LoopDesc*>* aMap, int aDepth);
    LoopDesc* newLoop(AbstractForEntryStmt* aStmt, LoopDesc* aParent);

    // Phase 2.
    void collectBodyStmts();
    void checkIndexUses();
    void gatherPrivateVars();
    void classifyVarExpr(VarExpr* aExpr, IdSet<Var*>& aUpward, IdSet<Var*>& aMappedUpward, IdSet<Var*>& aLiveOut);

  public:
    // Records the sharing on the statement (and for undoClassifications).
    void classifyLoopVar(Var* aVar, int aSharing);

  private:
    void processStmt(Stmt* aStmt);
    void processExprStmt(ExprStmt* aStmt);
    void processMultiOutputCall(MultiOutputCallExpr* aCall);
    void processWrite(Expr* aExpr);
    void processExpr(Node* aNode);
    void processAccess(Node* aNode, AccessDesc* aAccess, bool aIsWrite);
    bool analyseSubscript(Expr* aExpr, GrowableArray<int>* aCoeffs, int aScale, IdMap<Var*, int>* aRdOnly, int* aVector,
                          int aDimSize);
    bool analyseAddMinus(int aKind, Expr* aA, Expr* aB, GrowableArray<int>* aCoeffs, int aScale,
                         IdMap<Var*, int>* aRdOnly, int* aVector, int aDimSize);
    Expr* singleDefinitionRhs(VarExpr* aUse, bool aSingleUse);
    bool isLoopInvariant(VarExpr* aUse);
    void addRdOnlyCoefficient(IdMap<Var*, int>* aMap, Var* aVar, int aCoeff);
    Var* resolveVar(Var* aVar, bool aKeepPrivate);
    bool isIndexOfChain(Var* aVar) const { return getInductionLevel(aVar) >= 1; }

    // Phase 3.
    VarExpr* recognizeReduction(Stmt* aStmt, OperatorResult& aResult, IdMap<Stmt*, Var*>* aReductionVars);
    void checkSameReduction(const ReductionInfo& aCurrent, ReductionInfo* aKnown, char* aName, Node* aStmt);
    VarExpr* validateCallReduction(Node* aNode, Var* aVar, IdMap<Var*, Var*>* aMap);
    VarExpr* findVarExpr(Node* aNode, Var* aVar);
    void checkInvariantReads();

    // Phase 4.
    void pruneAccesses();
    bool hasCoupledSubscripts(AccessDesc* aAccess);
    bool usesSeveralIndices(GrowableArray<int>* aCoeffs, LoopDesc* aLoop);
    void checkAccessPairs(AccessDesc* aAccess, int aPosition);
    void checkWriteConflicts(AccessDesc* aAccess);
    bool mayConflict(AccessDesc* aA, AccessDesc* aB);
    void checkParforPairs(AccessDesc* aAccess, int aPosition);
    void checkSlicedWrite(AccessDesc* aAccess);
    // The accesses of fAccessLoopMap in order, and per variable their positions (with
    // aSubscriptedOnly only those of accesses with subscripts).
    void orderAccesses(bool aSubscriptedOnly);

    void freeAccesses();
    char* varName(Var* aVar) const;

    MemPool* fPool;

  public:
    // Members in the order the engine's records describe.
    IdSet<Var*> fPrivateVars;
    ParallelForEntryStmt* fForStmt;
    // The loop asked about: fForStmt, or a plain counted loop for the control-flow question.
    AbstractForEntryStmt* fLoopStmt;
    IdSet<Stmt*> fBodyStmts;
    IdMap<Stmt*, LoopDesc*> fStmtLoopMap;
    IdMap<AccessDesc*, LoopDesc*> fAccessLoopMap;
    IdMap<Var*, Var*>* fVarMap = nullptr;
    ParallelOperators* fParallelOperators = nullptr;
    IdSet<AccessDesc*> fReadAccesses;
    IdSet<unsigned> fWriteSignatures;
    IdMap<unsigned, ReductionInfo*> fReductions;
    LoopDesc* fTopLoop = nullptr;
    LoopDesc* fCurrentLoop = nullptr;
    UseDef* fUseDef = nullptr;
    Fcn* fFcn;
    // The last statement placed on the body entry edge (the next goes after it).
    Stmt* fBodyEntryLast = nullptr;
    IdMap<Stmt*, GrowableArray<AccessDesc*>*>* fStmtAccessMap = nullptr;
    GrowableArray<AccessDesc*>* fTmpAccessList = nullptr;
    TypeFactory fTypeFactory;
    CoreDomainTypeChecker fTypeChecker;
    NodeFactory fNodeFactory;
    ConstFactory fConstFactory;
    VarFactory fVarFactory;

  private:
    bool fOwnsUseDef = false;
    // Loops convertNestedLoops made temporary parallel-for statements of, in the order made.
    GrowableArray<ParallelForEntryStmt*> fConverted;
    // Classifications recorded on fForStmt: the statement and its sharing before (-1: new).
    GrowableArray<Pair<ParallelVarClassifierStmt*, int>> fClassified;
    // Definitions being followed by the subscript analysis (a cycle of single definitions ends it).
    IdSet<Node*> fFollowing;
    // Phase 4's order of accesses and, per variable, their positions in it (all, and the writes).
    GrowableArray<AccessDesc*> fOrdered;
    IdMap<Var*, GrowableArray<int>*> fPositionsByVar;
    IdMap<Var*, GrowableArray<int>*> fWritePositionsByVar;
};

// Classifies the variables of aForStmt's loop (recorded on the statement), adds the assignments of
// the reductions to aReductions (when given) and answers why the loop cannot run in parallel, if it
// cannot. aVarMap maps a variable to the one it stands for; aOperators and aUseDef may be null.
ParallelStatus parallelLoopClassificationAnalysis(ParallelForEntryStmt* aForStmt, IdSet<AssignExpr*>* aReductions,
                                                  IdMap<Var*, Var*>* aVarMap, ParallelOperators* aOperators,
                                                  UseDef* aUseDef);

// Whether the explicitly parallel loop aStmt may run as written; when it may, its bounds are made
// invariant and it is marked processed. An answer of false leaves the IR as it was.
bool parallel_loop_dependence_analysis_stmt(ParallelForEntryStmt* aStmt, UseDef* aUseDef, bool aAllowReductions);

// ---- program-level analyses

// Whether control may leave aForStmt's body other than through its head (kind 3); otherwise kind 0,
// with the carried assignments of reduction shape added to aReductions. aVarMap may be null.
ParallelStatus parallelLoopControlFlowAnalysis(AbstractForEntryStmt* aForStmt, IdSet<AssignExpr*>* aReductions,
                                               IdMap<Var*, Var*>* aVarMap, UseDef* aUseDef);
// The first of: a call of a function named in aNames (1), a nested explicitly parallel loop (2), a
// write to a variable not local to aFcn (5), in an explicitly parallel loop of aFcn; calls of external
// C functions are appended to aStatuses as kind-4 records (from aFcn's pool).
ParallelStatus parallel_loop_call_graph_analysis(Fcn* aFcn, IdSet<char*>* aNames,
                                                 GrowableArray<ParallelStatus*>* aStatuses);
// Functions reachable from parallel loops, from the code outside them, per loop, and those holding one.
void parallel_loop_compute_reachable_functions(Scope* aScope, IdSet<Fcn*>* aParallelCallees,
                                               IdSet<Fcn*>* aSerialCallees,
                                               MultiMap<ParallelForEntryStmt*, Fcn*>* aLoopCallees,
                                               IdSet<Fcn*>* aParallelFcns);
void parallel_loop_compute_reachable_functions(Scope* aScope, IdSet<Fcn*>* aParallelCallees,
                                               IdSet<Fcn*>* aParallelFcns);
// Enters every function reachable from aFcn's calls (aCall's callee and beyond) once.
void addCalleesOf(Fcn* aFcn, IdSet<Fcn*>* aFcns);
void addCallee(AbstractCallExpr* aCall, IdSet<Fcn*>* aFcns);

// ---- private and read-only variables

void get_loop_to_private_vars_map(Fcn* aFcn, MultiMap<ParallelForEntryStmt*, Var*>* aLoopVars);
void get_private_parallel_vars(Fcn* aFcn, IdSet<Var*>* aVars);
// aUseDef may be null: the entry then builds and drops its own.
void get_rd_only_parallel_vars(ParallelForEntryStmt* aStmt, UseDef* aUseDef, IdSet<Var*>* aVars);

// ---- preparation for the lowering

using VarStmtPair = std::pair<Var*, SeseStmt*>;
// Moves the statements (in order) to the head of aFcn's parallel loop, or into a new loop over the
// thread count at the start of aFcn, declaring the pairs' variables shared; answers the loop.
ParallelForEntryStmt* moveStmtsIntoAParallelLoop(Fcn* aFcn, Array<VarStmtPair>* aMoves);
void moveStmtsIntoAParallelLoop(MultiMap<Fcn*, VarStmtPair>& aMovesByFcn);
// aStmts becomes the statements of the loop's body.
void parallel_loop_create_loop_body(Fcn* aFcn, AbstractForEntryStmt* aForStmt, IdSet<Stmt*>* aStmts);
void parallel_loop_convert_vectors(Scope* aScope);
void parallelLoopMakeLoopBoundsInvariant(Scope* aScope);
void parallelLoopPruneClassifiers(Scope* aScope);

} // namespace analysis
} // namespace CG
