#pragma once
// The loop analyzer finds the loops of one function on its control-flow graph (gotos and back edges
// included), arranges them as a tree of loop descriptors, maps every statement to its innermost loop
// and answers questions about loop edges and bodies. A pass builds it for one question and destroys it
// before it changes the IR: it is not cached by the analysis manager, because its descriptors point
// into the graph as it was. Everything it makes lives in a pool of its own, released with it.

#include <string>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/paralleloperators.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
class Edge;
class Expr;
class Fcn;
class UseDef;
namespace analysis {

// Owned by the caller; it must outlive the analyzer.
struct LoopAnalyzerOptions {
    // Which single reaching definition of a scalar read in an index is substituted: 0 one inside the
    // loop being read, 1 one inside the outermost analysed loop, 2 none.
    int fForwardSubstitution = 2;
    bool fCreateAccessesForScalars = false;
    bool fRecordInvariantIndexVarReads = false;
    bool fRecordVariantIndexVarReads = false;
    bool fCreateAccessesForOtherMem = false;
};

class LoopAnalyzerImpl;

class LoopAnalyzer {
  public:
    LoopAnalyzer(Fcn* aFcn, ParallelOperators* aOps, UseDef* aUseDef, LoopAnalyzerOptions* aOptions);
    ~LoopAnalyzer();
    LoopAnalyzer(const LoopAnalyzer&) = delete;
    LoopAnalyzer& operator=(const LoopAnalyzer&) = delete;

    // Finds the loops; call once, before any query (a second call does nothing).
    void analyzeLoops();
    // Every loop, inner loops before the loops around them.
    LinkedList<LoopDesc*, IdComparator<LoopDesc*>>& loops();
    LoopDesc* getLoopDescriptor(Stmt* aStmt);
    bool isLoopExitEdge(LoopDesc* aLoopDesc, Edge* aEdge);
    bool isLoopBackEdge(LoopDesc* aLoopDesc, Edge* aEdge);
    bool hasEarlyExit(ForLoopDesc* aLoop);
    Edge* singleLoopExitEdge(LoopDesc* aLoop);
    // The affine forms of a for loop's start, step and end, taken at the loop's entry; the loops
    // around it count as levels 1 to depth - 1. Needed before loopBodyWillExecute and the LB/ST/UB
    // queries of the descriptor unless analyzeReferences made them.
    void analyzeLoopBounds(ForLoopDesc* aLoop);
    // Reads the memory references of aLoop, its nested loops and their statements into access
    // descriptors, and the bound forms of its for loops; each loop once. Needs the use-def chains the
    // analyzer was given for induction variables, invariants and forward substitution.
    void analyzeReferences(LoopDesc* aLoop);
    // The same for one statement in no loop.
    void analyzeNonLoopStmtRefs(Stmt* aStmt);
    // The accesses of an analysed statement, writes first; owned by the analyzer.
    AccessDescList* getAccessDescListForStmt(Stmt* aStmt);
    // The access filed under a subscript, member or dereference expression at the outside of its
    // reference; null for any other expression of a reference.
    AccessDesc* getAccessDescForExpr(Expr* aExpr);
    // The affine form of an expression in the loops in force now, from the analyzer's pool.
    IndexInfo* analyzeIndexSubExpr(Expr* aExpr);
    // Whether the body of a for loop provably runs at least once.
    bool loopBodyWillExecute(LoopDesc* aLoopDesc);
    // A fusion pass merged aLoop2 into aLoop1, keeping aKeptVar as the index.
    void recordLoopFusion(ForLoopDesc* aLoop1, ForLoopDesc* aLoop2, Var* aKeptVar);
    Fcn* getFcn() const;
    MemPool* getPool() const { return fManagedPool.pool(); }
    ToolKit& toolKit();

    // Text: the loop forest, optionally with each loop's statements.
    void toStringBuf(StringBuffer& aBuf, unsigned aIndent);
    void dump();
    void dumpStmts();
    void dumpToFile(const char* aPath);
    std::string dumpLoopTreeToDotString();
    void dumpLoopTreeToDot(const char* aPath);
    // The loop finder's state (candidates, depth-first numbers), rebuilt for the print.
    std::string loopFinderDumpString();
    void dumpLoopFinder();
    void dumpLoopFinderToFile(const char* aPath);

  private:
    ManagedCGPool fManagedPool;
    PoolOwnedPtr<LoopAnalyzerImpl> fImpl;
};

} // namespace analysis
} // namespace CG
