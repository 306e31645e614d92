#pragma once
// The queries a pass makes of a range analysis, whichever one it holds: the per-function analysis or
// the whole-program one. Construct, computeRanges() once, query any number of times, destroy.

#include "krav_xform/analysis/range/rangevalue.hpp"

#include "voxr/base/values.hpp"

namespace CG {
class Node;
class Expr;
class VarExpr;
class Var;
} // namespace CG

namespace CG::analysis::range {

class RangeAnalysis {
  public:
    RangeAnalysis() = default;
    RangeAnalysis(const RangeAnalysis&) = default;
    RangeAnalysis& operator=(const RangeAnalysis&) = default;
    virtual ~RangeAnalysis() = default;

    // Runs the whole analysis; called once, before the first query.
    virtual void computeRanges() = 0;
    // The value of an expression where it is evaluated, in the shape of its type.
    virtual RangeValue exprValueRangeCached(CG::Expr* aExpr) = 0;
    // The value the defined variable has just before the definition.
    virtual RangeValue useRangeOfDef(CG::VarExpr* aDef) = 0;
    // The union of the values a variable takes in its function.
    virtual RangeValue varRange(CG::Var* aVar) = 0;
    // exprValueRangeCached reduced to one interval (RangeValue::getUnitedRange).
    virtual CG::Range exprRangeCached(CG::Node* aNode) = 0;
    // True: the node's value lies wholly outside its type; False: within it; Unknown: it may leave it.
    virtual CG::Bool3 nodeOverflows(CG::Node* aNode) = 0;
    // A caller that edits the graph while it asks tells the analysis the consumer whose operand it
    // changed: what the analysis kept of that node and the nodes above it, and no query took yet, is
    // worked out again from the tree as it is when asked.
    virtual void treeEdited(CG::Node* aConsumer) { (void)aConsumer; }
};

} // namespace CG::analysis::range
