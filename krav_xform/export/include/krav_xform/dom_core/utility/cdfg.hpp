#pragma once
// CG::CDFG: the control/data-flow graph of one core-form function, as hardware schedulers take it.
//
// The graph has no nodes of its own: every node is an expression of the function. Data edges run from
// an assignment to each read of its variable that it reaches (use-def), and from each operand to its
// operator; control edges run from a predicate (an if condition, a switch value, a for loop's index
// vector) to what its region holds. Assignments to variables that the outside sees are the sinks.
//
// Before a graph is built, output temporaries may rewrite the function so that each interface
// variable that is written more than once, in a loop, read back or copied from another interface
// variable is written exactly once, at the end (generateOutputTemp). Counts and positions are int:
// graphs of more than 32,767 inputs or successors are counted right. A position at or past a count is
// reported and answers null.

#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/pairmap.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class AssignExpr;
class Cfg;
class ConstFactory;
class CoreConstructionFacade;
class DerefExpr;
class Expr;
class Fcn;
class Node;
class Pst;
class Region;
class Scope;
class Stmt;
class Type;
class TypeChecker;
class TypeFactory;
class Var;
class VarExpr;

// Use-def over every variable of the function, access paths told apart.
class CdfgUseDefParams : public UseDefParams {
  public:
    CdfgUseDefParams() : UseDefParams(UseDefAndDefUseChains, AccessPathMode, 0, false) {}
    bool accept(Var*, Fcn*) override { return true; }
};

class CDFG {
  public:
    enum ControlType : int {
        UncondControl = 0,
        FalseControl = 1,
        TrueControl = 2,
        CaseControl = 3,
        DefaultControl = 4,
        LoopControl = 5,
    };
    // U, F, T, C, D, L; '?' for a value outside the enumeration.
    static char controlTypeLabel(ControlType aType);

    CDFG(Fcn* aFcn, IdSet<Var*>* aPersistentVars, bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps,
         bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars, IdLinkedList<Var*>* aOutputVars);
    ~CDFG();
    CDFG(const CDFG&) = delete;
    CDFG& operator=(const CDFG&) = delete;

    // Builds the graph from the structure tree and the use-def chains (run runUseDefAnalysis first).
    void construct();
    // Empties the graph, runs use-def again and builds anew.
    void reconstruct();
    void runUseDefAnalysis();

    // Optional completions of the control edges after construct(): a read reached by several
    // assignments becomes a successor of each of their predicates; each operator of a guarded
    // assignment's right side becomes a successor of the assignment's predicate.
    void consolidateDerefPredicates();
    void consummateCntrlPaths();

    // Output temporaries (rewrite the function; use-def must be current) and their undo.
    void generateOutputTemp();
    void removeGeneratedTempsFromCfg();

    Fcn* fcn() const { return fFcn; }
    Cfg* cfg() const { return fCfg; }
    Pst* pst() const { return fPst; }
    MemPool* pool() const { return fPool; }
    UseDef* useDef() const { return fUseDef; }
    IdLinkedList<AssignExpr*>* getCdfgOutExprs() const { return fOutputAssigns; }
    IdLinkedList<Expr*>* getPredicateNodes() const { return fPredicates; }
    bool isTempOutput(Var* aVar) const { return fTempToOutputVar->containsKey(aVar); }
    // Output temporary to the output variable it stands for; the write-back statements at the end (as
    // made: dead code elimination may have taken some since).
    IdMap<Var*, Var*>* tempToOutputVar() const { return fTempToOutputVar; }
    IdLinkedList<Stmt*>* tempAssignStmts() const { return fTempAssignStmts; }
    IdLinkedList<Stmt*>* tempInitStmts() const { return fTempInitStmts; }

    // Queries; they never change the graph.
    int numInData(Expr* aExpr) const;
    Expr* inData(Expr* aExpr, int aPos) const;
    Expr* getSingleInData(Expr* aExpr) const;
    int numOutData(Expr* aExpr) const;
    Expr* outData(Expr* aExpr, int aPos) const;
    Expr* inControl(Expr* aExpr) const;
    ControlType inControlType(Expr* aExpr) const;
    int numOutControl(Expr* aPredicate) const;
    Expr* outControl(Expr* aPredicate, int aPos) const;
    bool isPredicate(Expr* aExpr) const { return fPredicateSet->contains(aExpr); }
    // The assignment or predicate an expression belongs to; null when none.
    Expr* getRootExpr(Expr* aExpr) const;
    bool isPersistentVar(Var* aVar) const { return fPersistentVars && fPersistentVars->contains(aVar); }
    // Every node reachable from the sinks and the predicates, each after its inputs and its predicate;
    // the list is made in aPool.
    IdLinkedList<Expr*>* toposort(MemPool* aPool) const;

    // Edits of data edges (no check that the arguments are nodes of the graph).
    void setInData(Expr* aExpr, AssignExpr* aAssign);
    void setOutData(AssignExpr* aAssign, Expr* aExpr);
    void unsetInData(Expr* aExpr, AssignExpr* aAssign);
    void unsetOutData(AssignExpr* aAssign, Expr* aExpr);
    // Moves every consumer of aFrom to aTo.
    void swap(AssignExpr* aFrom, AssignExpr* aTo);

    // IR builders for the function (the statement is not placed in the graph).
    AssignExpr* createAssignExpr(Expr* aLhs, Expr* aRhs);
    AssignExpr* createAssignExpr(Var* aVar, Expr* aRhs);
    DerefExpr* createDerefExpr(Var* aVar);
    Stmt* createExprStmt(AssignExpr* aAssign);
    Var* createVar(const char* aName, Type* aType);
    VarExpr* createVarExpr(Var* aVar);

    // The graph as DOT text (DotCDFG) in aDir (the current directory when empty), in the file
    // <function>_CDFG_<suffix>.dot, the function's name made safe (dotFileStem); returns the file's name
    // without the directory, or "" (with a report) when it cannot be opened.
    std::string dumpDOT(std::string aDir, std::string aSuffix);
    bool dumpDOT(std::string aPath);
    std::string dumpDOT();

    // Visible outside the function: not persistent, and an output or no local of the function.
    bool isLiveAtFcnOutput(Var* aVar) const;

  private:
    using ExprList = IdLinkedList<Expr*>;
    using AssignList = IdLinkedList<AssignExpr*>;
    using VarList = IdLinkedList<Var*>;
    using VisitedSet = IdSet<Expr*>;

    void init();
    void makeBasicContainers();
    void destroyBasicContainers();

    struct RegionWork {
        Region* region;
        ControlType type;
        Expr* predicate;
    };
    void constructFromRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructFromBBRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructFromChainRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructFromIfRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructFromSwitchRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructFromForLoopRegion(Region* aRegion, ControlType aType, Expr* aPredicate);
    void constructDataFlowForAssign(AssignExpr* aAssign);
    void connectDataFlow(Expr* aExpr);
    void connectControlFlow(Expr* aExpr, ControlType aType, Expr* aPredicate);
    static VarExpr* getSrcVarExpr(Expr* aExpr);
    static VarExpr* getVarExpr(Expr* aExpr);
    AssignList* getVarDefinitions(VarExpr* aRef);
    static AssignExpr* getAssignExprNode(Node* aNode);
    void constructDefUseConnectors();
    void constructDefUseConnRecursive(Expr* aExpr, VisitedSet& aVisited);
    void constructControlDepMapAndMarkPredicate();
    void constructControlDepRecursive(Expr* aExpr, VisitedSet& aVisited);
    void addToControlDepList(Expr* aPredicate, Expr* aExpr);
    void consummateCntrlPathsRecursive(Expr* aExpr, Expr* aPredicate);
    void addPredicate(Expr* aPredicate);

    // The steps of generateOutputTemp.
    void populateOutputVarsDefinitionMapping(VarList& aOutputVars,
                                             IdMap<Var*, IdLinkedList<VarExpr*>*>& aDefs);
    void populateOutputVar2TempVarMapping(VarList& aOutputVars, IdMap<Var*, Var*>& aTemps);
    void replaceOutputVarDefsWithTempVars(VarList& aOutputVars, IdMap<Var*, IdLinkedList<VarExpr*>*>& aDefs,
                                          IdMap<Var*, Var*>& aTemps);
    void replaceOutputReadsWithTempVars(VarList& aOutputVars, IdMap<Var*, Var*>& aTemps);
    void insertTempOutputAssignments(VarList& aOutputVars, IdMap<Var*, Var*>& aTemps);
    void scalarizeOutputTemporaries();
    bool isStraightLine() const;
    bool readInside(VarExpr* aDef) const;
    bool isTempCopy(Stmt* aStmt) const;
    void collectUnrenamable(IdSet<Var*>& aEscaping, bool& aIndirect) const;
    // Element aPos of a list, null outside it. Walks by increasing or decreasing position go on from
    // the element found last, so that a walk over a whole list stays linear.
    template <class T> T elementAt(const IdLinkedList<T>* aList, int aPos) const;
    void forgetCursor() const { fCursorList = nullptr; }

    MemPool* fPool;
    Fcn* fFcn;
    Cfg* fCfg;
    Pst* fPst = nullptr;
    IdSet<Var*>* fPersistentVars;
    bool fMatrixRefsAsNodes;
    bool fLoopDefsNeedTemps;
    bool fScalarizeOutputTemps;
    VarList* fInputVars;
    VarList* fOutputVars;
    TypeFactory* fTypeFactory = nullptr;
    ConstFactory* fConstFactory = nullptr;
    TypeChecker* fTypeChecker = nullptr;
    CoreConstructionFacade* fFacade = nullptr;
    CdfgUseDefParams fUseDefParams;
    UseDef* fUseDef = nullptr;
    AssignList* fOutputAssigns = nullptr;
    IdMap<Expr*, AssignList*>* fInData = nullptr;
    IdMap<AssignExpr*, ExprList*>* fOutData = nullptr;
    IdMap<Expr*, Expr*>* fInControl = nullptr;
    IdMap<Expr*, ControlType>* fInControlType = nullptr;
    IdMap<Expr*, ExprList*>* fOutControl = nullptr;
    ExprList* fPredicates = nullptr;
    // Membership of fPredicates, so that the queries on predicates stay constant-time.
    VisitedSet* fPredicateSet = nullptr;
    // (predicate, successor) pairs of fOutControl, so that a successor is listed once in linear time.
    PairMap<Expr*, Expr*, bool>* fControlPairs = nullptr;
    IdMap<Var*, Var*>* fTempToOutputVar = nullptr;
    IdLinkedList<Stmt*>* fTempAssignStmts = nullptr;
    // Statements at the start that give a temporary its variable's incoming value.
    IdLinkedList<Stmt*>* fTempInitStmts = nullptr;
    std::vector<RegionWork>* fRegionStack = nullptr; // the regions construct() has still to visit
    mutable const void* fCursorList = nullptr;
    mutable const void* fCursorCell = nullptr;
    mutable int fCursorPos = -1;
};

// Graphs of every function with a body of the scope not in aExcludedFcns (null: none), in the pool: after
// output temporaries, with virtual assignments inserted and dead code removed; the virtual assignments are
// gone again on return.
IdSet<CDFG*>* cg_construct_CDFG(MemPool* aPool, Scope* aScope, IdSet<Var*>* aPersistentVars,
                                bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps, bool aScalarizeOutputTemps,
                                IdLinkedList<Var*>* aInputVars, IdLinkedList<Var*>* aOutputVars,
                                IdSet<Fcn*>* aExcludedFcns);
// The same without temporaries, virtual assignments or dead code elimination.
IdSet<CDFG*>* cg_construct_CDFG_without_temps(MemPool* aPool, Scope* aScope, IdSet<Var*>* aPersistentVars,
                                              bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps,
                                              bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars,
                                              IdLinkedList<Var*>* aOutputVars, IdSet<Fcn*>* aExcludedFcns);
// One function's graph, in the pool; a function without a body is reported and gives null.
CDFG* cg_construct_Cdfg(MemPool* aPool, Fcn* aFcn, IdSet<Var*>* aPersistentVars, bool aMatrixRefsAsNodes,
                        bool aLoopDefsNeedTemps, bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars,
                        IdLinkedList<Var*>* aOutputVars);
// Destroys every graph of the set and the set.
void cg_destroy_CDFG(IdSet<CDFG*>* aSet);

} // namespace CG
