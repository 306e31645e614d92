#pragma once
// CFG shrinking: what the value ranges of a function prove useless goes. Checks that cannot fail give
// way to their operand, assignments of the value the variable already holds are removed, calls of
// min, max and a few one-input intrinsics whose result is one of their inputs become that input, masks
// that keep every bit of their operand go, and every numeric expression whose range is one value becomes
// that constant. Side effects of what is dropped stay as statements of their own in front of the
// statement. The ranges come from an analysis the caller computed; nothing is merged or reordered.

#include <cstdint>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/stmtserialbits.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/translationctx.hpp"

struct MemPool;

namespace CG {

class Edge;
class Expr;
class Node;
class Stmt;
class Cfg;
class CheckExpr;
class AbstractCallExpr;
class Range;
class Const;

namespace analysis::range {
class RangeAnalysis;
}

namespace optimization {

class ShrinkCfgImpl : public TranslationCtx {
  public:
    // aKeepReplacedExprs: every expression replaced by a constant stays as a statement of its own, and no
    // assignment is removed as redundant.
    ShrinkCfgImpl(Fcn* aFcn, MemPool* aPool, analysis::range::RangeAnalysis* aRanges,
                  bool aKeepReplacedExprs);
    void run();
    // Expressions replaced by constants, statements, checks, calls and masks removed.
    int changes() const { return fChanges; }

  private:
    bool removeRedundantStmt(Stmt* aStmt);
    void simplifyInput(Node* aNode, int aIndex);
    void simplifyTree(Node* aNode, int aIndex);
    Expr* simplifyCheck(CheckExpr* aCheck);
    Expr* simplifyCall(AbstractCallExpr* aCall);
    // aExpr: what slot aIndex of aNode holds, as the caller read it.
    void foldInputs(Node* aNode, int aIndex, Expr* aExpr, bool aFold, Edge* aEdge);
    // Whether aExpr, in aNode, may be replaced by a constant of its value.
    bool isFoldCandidate(Node* aNode, Expr* aExpr) const;
    bool isOutOfRangeIndex(Node* aNode, int aIndex, const Range& aRange) const;
    bool keepSideEffects(Expr* aExpr, Edge*& aEdge);
    Const* constOfRange(Expr* aExpr, const Range& aRange);
    void replaceByConst(Node* aNode, int aIndex, Expr* aExpr, Const* aConst);
    bool stopsAtKept(Expr* aExpr) const;
    void simplifyBitAnd(Expr* aExpr);
    // Counts an edit of aConsumer's operands and tells the analysis, whose values above it may change.
    void noteEdited(Node* aConsumer);
    // The nodes of aRoot's tree (a statement's too) are kept for the compaction at the end.
    void noteDoomed(Node* aRoot);
    // Removes the expression aRoot no statement needs any more, with its tree.
    void letGo(Node* aRoot);
    // The statements whose trees hold a check or a call, the only nodes that give way to an operand.
    void noteStmtsWithChecksOrCalls(Cfg* aCfg);
    std::uint64_t lowBitMask(Expr* aExpr);
    static bool isPure(const Node* aExpr);
    static bool isPureTree(const Node* aExpr);
    // Some node of aExpr's statement other than aExpr's tree and the nodes above it has effects.
    static bool effectsBesides(const Node* aExpr);
    Range exprRange(Node* aExpr);
    Range useRange(Node* aVarExpr);

    MemPool* fPool;
    ConstFactory fConstFactory;
    analysis::range::RangeAnalysis* fRangeAnalysis;
    bool fKeepReplacedExprs;
    bool fTargetSupportsNonfinites;
    int fChanges = 0;
    // What the edits let go, while the graph was compact when the run began and its list is in creation
    // order: all that the compaction then has to free.
    std::vector<Node*> fDoomed;
    bool fDoomedKnown = false;
    StmtSerialBits fWithChecksOrCalls;
};

} // namespace optimization

namespace transform {

// The function pass over ranges the caller holds (they must describe the functions it is run on).
class ShrinkCfg : public ::CG::FcnTransform {
  public:
    ShrinkCfg(MemPool* aPool, analysis::range::RangeAnalysis* aRanges, bool aKeepReplacedExprs)
        : fPool(aPool), fRanges(aRanges), fKeepReplacedExprs(aKeepReplacedExprs) {}
    std::string name() const override { return "ShrinkCfg"; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    MemPool* fPool;
    analysis::range::RangeAnalysis* fRanges;
    bool fKeepReplacedExprs;
};

} // namespace transform
} // namespace CG
