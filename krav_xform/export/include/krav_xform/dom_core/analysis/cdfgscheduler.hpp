#pragma once
// Schedulers of a control/data-flow graph (CG::CDFG) for hardware code generation: the nodes go to
// time steps and pipeline stages. The base holds the latency model (a fixed latency per operation
// kind: wiring 0, multiplication 2, division and remainder 10, everything else 1) and the unpipelined
// critical path; CdfgIterativeASAPScheduler divides the nodes among a fixed number of stages.
//
// Times are compared with a tolerance of 0.0001: a is later than b when a - b > 0.0001.

#include <fstream>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

inline constexpr double kCdfgTimeTolerance = 0.0001;
inline bool cdfgTimeLater(double aA, double aB) {
    return aA - aB > kCdfgTimeTolerance;
}

// A walk over an array of statements by index, for schedulers that visit definitions in order.
class ReachingDefinitionsIterator {
  public:
    explicit ReachingDefinitionsIterator(GrowableArray<Stmt*>* aStmts = nullptr, int aIndex = 0)
        : fStmts(aStmts), fIndex(aIndex) {}
    bool hasCurrent() const { return fStmts && fIndex < fStmts->size(); }
    // The array's own check reports an index outside it.
    Stmt* currentStmt() const { return fStmts ? fStmts->get(fIndex) : nullptr; }
    void advance() { ++fIndex; }
    int index() const { return fIndex; }

  private:
    GrowableArray<Stmt*>* fStmts;
    int fIndex;
};

class CdfgScheduler {
  public:
    CdfgScheduler(CDFG* aCdfg, MemPool* aPool, bool aPipelinable);
    virtual ~CdfgScheduler() = default;
    CdfgScheduler(const CdfgScheduler&) = delete;
    CdfgScheduler& operator=(const CdfgScheduler&) = delete;

    virtual void perform() = 0;
    // Latency of one node by its operation kind.
    virtual double opLatency(Expr* aExpr);
    // What scheduling uses: opLatency, so that a derived scheduler changes latencies by overriding it.
    double effectiveOpLatency(Expr* aExpr) { return opLatency(aExpr); }
    bool isPipelinable() const { return fPipelinable; }
    MemPool* pool() const { return fPool; }
    CDFG* cdfg() const { return fCdfg; }

    // The nodes in topological order; each node's earliest unpipelined finish time, their largest
    // value and the largest single latency (0 for an empty graph). Computed once, at construction,
    // with this class's latency table even when a derived one overrides opLatency.
    IdLinkedList<Expr*>* nodes() const { return fNodes; }
    IdMap<Expr*, double>* criticalPathMap() const { return fCriticalPathMap; }
    double criticalPathLatency() const { return fCriticalPathLatency; }
    double maxOpLatency() const { return fMaxOpLatency; }

  protected:
    void evalCriticalPathLatency();

    MemPool* fPool;
    CDFG* fCdfg;
    bool fPipelinable;
    IdLinkedList<Expr*>* fNodes;
    IdMap<Expr*, double>* fCriticalPathMap;
    double fCriticalPathLatency = 0;
    double fMaxOpLatency = 0;
};

// Divides the nodes among n + 1 pipeline stages. Within a stage nodes are placed as soon as possible
// under a time bound; the bound is searched by halving between the best cycle count met and the
// first bound, rerunning the placement per trial; the best stage assignment is kept. A predicate is
// placed only when everything it controls fits in its stage, a matrix write only when its readers do.
// Afterwards the stage crossings are recorded (getPipeRegsInserted: source to its later-stage readers,
// getPipeRegSrcList: the sources in first-recorded order); reads merging definitions from different
// stages are first rewritten through a new "temp" variable, which changes the function and the graph.
//
// The search writes a running log "<function>_running.log" into the output directory (the current
// one unless set); a log that cannot be opened is reported and scheduling goes on.
class CdfgIterativeASAPScheduler : public CdfgScheduler {
  public:
    CdfgIterativeASAPScheduler(CDFG* aCdfg, MemPool* aPool, bool aPipelinable, int n);
    ~CdfgIterativeASAPScheduler() override;

    // The whole scheduling; once per scheduler, since its last step changes the IR.
    void perform() override;
    IdMap<Expr*, short>* getPipeStage() const { return fPipeStage; }
    IdMap<Expr*, IdLinkedList<Expr*>*>* getPipeRegsInserted() const { return fPipeRegsInserted; }
    IdLinkedList<Expr*>* getPipeRegSrcList() const { return fPipeRegSrcList; }
    IdMap<Expr*, double>* startTimes() const { return fStartTime; }
    short numStages() const { return fNumStages; }

    // Where the log and the pipeline DOT file go ("" for the current directory).
    void setOutputDirectory(std::string aDir) { fOutputDir = std::move(aDir); }
    // The name of the log written by perform (without the directory), "" when none was.
    const std::string& logFileName() const { return fLogName; }
    // Placement runs made by perform.
    int numTrials() const { return fTrials; }
    double cycleReciprocal() const { return fCycleReciprocal; }
    // Each placement pass finds its candidates by walking every unplaced node (as tests compare);
    // otherwise they come from a count of unplaced predecessors per node, with the same result.
    void setLinearScan(bool aOn) { fLinearScan = aOn; }
    // The graph with each node's unpipelined finish time, its stage and the recorded crossings, in
    // "<function>_pipeinfo.dot" of the output directory; the file's name, or "" (with a report) when it
    // cannot be opened.
    std::string dumpDOT();

  private:
    using ExprList = IdLinkedList<Expr*>;

    short stage(Expr* aExpr) const { return fPipeStage->get(aExpr); }
    double startTime(Expr* aExpr) const { return fStartTime->get(aExpr); }
    bool isUnscheduled(Expr* aExpr) const { return fUnscheduledCells->containsKey(aExpr); }
    void markScheduled(Expr* aExpr);
    std::string outputPath(const std::string& aName) const;

    double ASAPScheduler(double aTimeBound);
    double evaluateStartTime(Expr* aNode, short aStage);
    double evaluateFinishTime(Expr* aNode, double aStart) { return effectiveOpLatency(aNode) + aStart; }
    double evaluateFinishTimeForPredicateNode(Expr* aNode, double aStart, int aStage);
    double evaluateFinishTimeForMatrixRefNode(Expr* aNode, double aStart, int aStage);
    void findSchedulableNodes(ExprList*& aList);
    // The candidates of the next pass, in topological order; endPass keeps those left unplaced.
    void beginPass(ExprList* aList);
    void endPass(ExprList* aList);
    void buildSuccessors();
    bool isPredOpsScheduled(Expr* aNode, Expr* aExcept);
    static bool isMatrixRefFound(Node* aNode);
    static bool isMatrixWriteOp(Expr* aExpr);
    short validNumOfPredsForMatrixNode(Expr* aNode);
    void resetScheduling();
    void copySoln(IdMap<Expr*, short>*& aMap);
    void copyBackSoln(IdMap<Expr*, short>* aMap);
    void scheduleOutputExprsLast();
    void schedulePredicatedOpsLast();

    void setPipeRegs();
    void insertPipeRegs(Expr* aSrc, Expr* aDst);
    void insertPipeRegsToTheEnd();
    bool isUnbalancedPipeMerge(Expr* aNode);
    void spliceInputsToDerefNode(Expr* aNode, ExprList& aNewDerefs);
    void spliceSharedDerefNodeInPipeStages(Expr* aNode);
    // The outermost predicate above the expression of the statement holding aExpr, or null.
    Expr* outermostPredicate(Expr* aExpr) const;

    short fNumStages;
    IdMap<Expr*, double>* fStartTime;
    IdMap<Expr*, short>* fPipeStage;
    ExprList* fUnscheduled = nullptr;
    // The cell of each node of fUnscheduled: membership and removal in constant time.
    IdMap<Expr*, ExprList::Cell*>* fUnscheduledCells;
    double fCycleReciprocal = 0;
    IdMap<Expr*, ExprList*>* fPipeRegsInserted;
    ExprList* fPipeRegSrcList;
    // Nodes by topological position, their successors (one entry per input occurrence), the number of
    // unplaced inputs each has, and the positions of the nodes whose inputs are all placed.
    bool fLinearScan = false;
    std::vector<Expr*> fOrder;
    IdMap<Expr*, int>* fIndex;
    std::vector<int> fSuccStart, fSucc, fPredCount, fPending, fReady, fNewReady;
    std::string fOutputDir;
    std::string fLogName;
    int fTrials = 0;
};

} // namespace CG
