#include "krav_xform/dom_core/optimization/shrinkcfgimpl.hpp"

#include <cmath>

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/analysis/range/rangeanalysis.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG::optimization {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/optimization/shrinkcfgimpl.cpp";

// Largest magnitude up to which every integer is a double: a wider integer singleton may have been rounded.
constexpr double kExactIntegers = 9007199254740992.0;

bool writesThroughInputs(const Fcn* aCallee) {
    return EffectTools::mayHappen(aCallee, Effect::WritesThroughParam);
}

// The single value v of an integral range as an unsigned 64-bit integer, when it is one exactly.
bool exactUnsigned(double aValue, std::uint64_t& aOut) {
    if (!(aValue >= 0.0) || aValue >= 18446744073709551616.0 || std::floor(aValue) != aValue)
        return false;
    aOut = static_cast<std::uint64_t>(aValue);
    return true;
}

} // namespace

ShrinkCfgImpl::ShrinkCfgImpl(Fcn* aFcn, MemPool* aPool, analysis::range::RangeAnalysis* aRanges,
                             bool aKeepReplacedExprs)
    : TranslationCtx(aFcn), fPool(aPool), fConstFactory(aFcn->ctx()), fRangeAnalysis(aRanges),
      fKeepReplacedExprs(aKeepReplacedExprs),
      fTargetSupportsNonfinites(cg_c_target_supports_nonfinites(aFcn->ctx())) {}

Range ShrinkCfgImpl::exprRange(Node* aExpr) {
    Expr* e = Expr::cast(aExpr);
    if (!e)
        return Range::unknown();
    return fRangeAnalysis->exprValueRangeCached(e).getUnitedRange();
}

Range ShrinkCfgImpl::useRange(Node* aVarExpr) {
    VarExpr* v = VarExpr::cast(aVarExpr);
    if (!v)
        return Range::unknown();
    return fRangeAnalysis->useRangeOfDef(v).getUnitedRange();
}

void ShrinkCfgImpl::run() {
    Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
    if (!cfg || !fRangeAnalysis)
        return;
    // On a graph compact before (as the analysis leaves it), the nodes the edits let go are kept as they
    // go and freed alone, without a pass over the node list or a liveness walk of every node.
    const std::uint64_t compactAt = cfg->compactionMark();
    fDoomedKnown = compactAt != Cfg::kNoCompactionMark && cfg->listInCreationOrder();
    fDoomed.clear();
    noteStmtsWithChecksOrCalls(cfg);
    Array<Stmt*>* order = cfg->topological(fPool);
    for (int k = 0, n = order->size(); k < n; ++k) {
        Stmt* s = order->get(k);
        if (s->markedForDeletion())
            continue;
        if (removeRedundantStmt(s))
            continue;
        if (fWithChecksOrCalls.has(s))
            for (int i = 0; i < s->numInData(); ++i)
                simplifyTree(s, i);
        for (int i = 0; i < s->numInData(); ++i) {
            Edge* edge = s->numInEdges() > 0 ? s->inEdge(0) : nullptr;
            foldInputs(s, i, Expr::cast(s->inData(i)), true, edge);
        }
    }
    mempool_recycle(order);
    if (fChanges && !(fDoomedKnown && cfg->compactDoomed(compactAt, fDoomed.data(), fDoomed.size())))
        cfg->makeCompact();
    std::vector<Node*>().swap(fDoomed);
    fWithChecksOrCalls.release();
}

void ShrinkCfgImpl::noteStmtsWithChecksOrCalls(Cfg* aCfg) {
    // Only a check or a call gives way to an operand, and no edit puts one into a statement not yet
    // visited: one pass over the node list spares the walk of every tree that holds neither.
    std::vector<const Stmt*> stmts;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (CheckExpr::isa(n) || CallExpr::isa(n))
            if (const Stmt* s = n->rootStmt())
                stmts.push_back(s);
    fWithChecksOrCalls.assign(stmts);
}

void ShrinkCfgImpl::noteDoomed(Node* aRoot) {
    // The removal takes the tree apart: each of its nodes is kept for the compaction before.
    if (fDoomedKnown)
        walkOperandTree(aRoot, [&](Node* aNode) {
            fDoomed.push_back(aNode);
            return true;
        });
}

void ShrinkCfgImpl::letGo(Node* aRoot) {
    noteDoomed(aRoot);
    remove_unchained_exp(aRoot);
}

bool ShrinkCfgImpl::removeRedundantStmt(Stmt* aStmt) {
    ExprStmt* es = ExprStmt::cast(aStmt);
    Expr* e = es ? Expr::cast(es->inData(0)) : nullptr;
    if (!e)
        return false;
    bool redundant = false;
    if (AbstractCallExpr* call = AbstractCallExpr::cast(e)) {
        LibraryFcn* lib = LibraryFcn::cast(ExprTools::calledFcn(call));
        const int code = lib ? lib->intrinsic().code() : -1;
        auto singleEqual = [&]() {
            if (call->numInputs() < 2)
                return false;
            const Range a = exprRange(call->input(0)), b = exprRange(call->input(1));
            return a.is_singleton() && b.is_singleton() && a.singleton() == b.singleton();
        };
        if (code == 2 || code == 4 || code == 5) {
            redundant = singleEqual();
        } else if (code == 3) {
            redundant = singleEqual();
            if (!redundant && call->numInputs() >= 2) {
                analysis::range::RangeValue a = fRangeAnalysis->exprValueRangeCached(call->input(0));
                analysis::range::RangeValue b = fRangeAnalysis->exprValueRangeCached(call->input(1));
                if (!a.isInvalid() && !b.isInvalid() && a.isValMatrix() && b.isValMatrix()) {
                    const int count = a.getNumberOfValues();
                    if (count != b.getNumberOfValues()) {
                        client_assertion_failed(kFile, __LINE__, "same number of values");
                    } else {
                        redundant = true;
                        for (int k = 0; k < count && redundant; ++k) {
                            const Range ra = a.getRangeValue(k).getRange(),
                                        rb = b.getRangeValue(k).getRange();
                            redundant = ra.is_singleton() && rb.is_singleton() && !ra.contains_nan() &&
                                        !rb.contains_nan() && ra.singleton() == rb.singleton();
                        }
                    }
                }
            }
        } else if (code == 7 && call->numInputs() >= 3) {
            const Range a = exprRange(call->input(0)), b = exprRange(call->input(1)),
                        c = exprRange(call->input(2));
            if (b.is_exactly(1.0) && a.is_integral() && c.is_integral()) {
                const Range target = Range::from_type(TypeFactory(fCtx).targetIntType());
                redundant = target.contains(a) && target.contains(Range::r_plus(Range::r_minus(c, a), b));
            }
        }
    } else if (AssignExpr* assign = AssignExpr::cast(e)) {
        Expr* lhs = assign->lhs();
        Expr* rhs = assign->rhs();
        if (!fKeepReplacedExprs && VarExpr::isa(lhs) && rhs) {
            QuasiNumericType* t = QuasiNumericType::cast(VarExpr::cast(lhs)->var()->type());
            if (t) {
                const Range held = useRange(lhs);
                // A range does not keep the sign of a NaN: a NaN held is no proof that another NaN is the
                // same value (copysign reads the sign).
                redundant = held.is_singleton() && !held.contains_nan() && exprRange(rhs).equals(held) &&
                            isPureTree(rhs);
            }
        }
    }
    if (redundant) {
        noteDoomed(aStmt);
        remove_sese(aStmt);
        ++fChanges;
    }
    return redundant;
}

void ShrinkCfgImpl::simplifyInput(Node* aNode, int aIndex) {
    for (;;) {
        Expr* e = Expr::cast(aNode->inData(aIndex));
        if (!e || e->markedForDeletion())
            return;
        Expr* r = nullptr;
        if (CheckExpr* c = CheckExpr::cast(e))
            r = simplifyCheck(c);
        else if (CallExpr* call = CallExpr::cast(e))
            r = simplifyCall(call);
        if (!r)
            return;
        e->replaceWith(r);
        letGo(e);
        noteEdited(aNode);
    }
}

void ShrinkCfgImpl::simplifyTree(Node* aNode, int aIndex) {
    // Slot by slot as the recursion goes (a slot, then the slots of what it holds, first to last); only a
    // check or a call gives way to an operand: only those are asked, and leaves of neither kind not met.
    struct Slot {
        Node* fNode;
        int fIndex;
    };
    NodeStack<Slot> work;
    work.push({aNode, aIndex});
    while (!work.empty()) {
        const Slot slot = work.pop();
        Node* in = slot.fNode->inData(slot.fIndex);
        if (CheckExpr::isa(in) || CallExpr::isa(in)) {
            simplifyInput(slot.fNode, slot.fIndex);
            in = slot.fNode->inData(slot.fIndex);
        }
        for (int j = in ? in->numInData() - 1 : -1; j >= 0; --j)
            if (Node* o = in->inData(j); o && (o->numInData() > 0 || CheckExpr::isa(o) || CallExpr::isa(o)))
                work.push({in, j});
    }
}

Expr* ShrinkCfgImpl::simplifyCheck(CheckExpr* aCheck) {
    Expr* x = aCheck->expr();
    if (!x)
        return nullptr;
    const Range r = exprRange(x);
    if (r.contains_no_value())
        return nullptr;
    bool redundant = false;
    switch (cg_node_check_enum(aCheck)) {
    case CG_CHECK_STATIC_BOUNDS:
        redundant = r.getmin() >= static_cast<double>(Core::bounds_check_node_min(aCheck)) &&
                    r.getmax() <= static_cast<double>(Core::bounds_check_node_max(aCheck)) &&
                    !r.contains_nan();
        break;
    case 1:
        redundant = r.is_integral() && !r.contains_nan();
        break;
    case 3:
        redundant = !r.contains_nan();
        break;
    case 4:
        redundant = r.getmin() >= 0.0 && !r.contains_nan();
        break;
    case CG_CHECK_DYNAMIC_BOUNDS:
        if (DynamicBoundsCheckExpr* d = DynamicBoundsCheckExpr::cast(aCheck)) {
            const Range lo = exprRange(d->getLoBound()), hi = exprRange(d->getHiBound());
            if (!lo.contains_no_value() && !hi.contains_no_value() && lo.getmax() <= hi.getmin())
                redundant = r.getmin() >= lo.getmax() && r.getmax() <= hi.getmin() && !r.contains_nan();
        }
        break;
    case CG_CHECK_DESIGN_RANGE:
        if (DesignRangeCheckExpr* d = DesignRangeCheckExpr::cast(aCheck))
            redundant = r.getmin() >= d->getMinValue() && r.getmax() <= d->getMaxValue() &&
                        !r.contains_nan() && !d->isMarkedHasSideEffects() && !cg_expr_has_side_effects(x);
        break;
    default:
        break;
    }
    return redundant ? x : nullptr;
}

Expr* ShrinkCfgImpl::simplifyCall(AbstractCallExpr* aCall) {
    IntrinsicFcn* f = IntrinsicFcn::cast(ExprTools::calledFcn(aCall));
    if (!f)
        return nullptr;
    const int n = aCall->numInputs();
    switch (f->intrinsic().value()) {
    case Intrinsic::Min:
    case Intrinsic::Max: {
        if (n < 2)
            return nullptr;
        const Range a = exprRange(aCall->input(0)), b = exprRange(aCall->input(1));
        if (a.is_unknown() || b.is_unknown() || a.contains_nan() || b.contains_nan())
            return nullptr;
        const bool min = f->intrinsic() == Intrinsic::Min;
        // The input left out must not take effects with it.
        if ((min ? b.getmin() >= a.getmax() : a.getmin() >= b.getmax()) && isPureTree(aCall->input(1)))
            return aCall->input(0);
        if ((min ? a.getmin() >= b.getmax() : b.getmin() >= a.getmax()) && isPureTree(aCall->input(0)))
            return aCall->input(1);
        return nullptr;
    }
    case Intrinsic::Abs: {
        if (n < 1)
            return nullptr;
        const Range a = exprRange(aCall->input(0));
        // abs takes the sign off a NaN too.
        return !a.contains_no_value() && !a.contains_nan() && a.getmin() >= 0.0 ? aCall->input(0) : nullptr;
    }
    case Intrinsic::Ceil:
    case Intrinsic::Floor:
        if (n < 1)
            return nullptr;
        return exprRange(aCall->input(0)).is_integral() ? aCall->input(0) : nullptr;
    default:
        return nullptr;
    }
}

bool ShrinkCfgImpl::isPure(const Node* aExpr) {
    if (!aExpr || aExpr->hasSideEffectsShallow())
        return false;
    if (const AbstractCallExpr* call = AbstractCallExpr::cast(aExpr)) {
        const Fcn* callee = ExprTools::calledFcn(call);
        return callee && !writesThroughInputs(callee);
    }
    return true;
}

bool ShrinkCfgImpl::isPureTree(const Node* aExpr) {
    return !anyOperandTreeNode(aExpr, [](const Node* aNode) { return !isPure(aNode); });
}

namespace {

// Only one arm of a conditional runs, and the right operand of && and || may not run at all.
bool runsOnlySometimes(const Node* aParent, const Node* aChild) {
    if (ConditionalExpr::isa(aParent))
        return aParent->inData(0) != aChild;
    if (LogicalAndExpr::isa(aParent) || LogicalOrExpr::isa(aParent))
        return aParent->inData(1) == aChild;
    return false;
}

bool choosesOperands(const Node* aNode) {
    return ConditionalExpr::isa(aNode) || LogicalAndExpr::isa(aNode) || LogicalOrExpr::isa(aNode);
}

} // namespace

bool ShrinkCfgImpl::effectsBesides(const Node* aExpr) {
    // Above aExpr, each node runs after its operands: only nodes off that path and outside aExpr's
    // tree can run before it, and those are the trees of the other operands of the nodes on the path.
    // Below an arm that may not run, its effects cannot run in front at all.
    for (const Node *child = aExpr, *n = aExpr->outData(); n; child = n, n = n->outData())
        if (runsOnlySometimes(n, child))
            return true;
    for (const Node *child = aExpr, *n = aExpr->outData(); n; child = n, n = n->outData())
        for (int i = 0; i < n->numInData(); ++i) {
            const Node* other = n->inData(i);
            if (other != child &&
                anyOperandTreeNode(other, [](const Node* aNode) { return aNode->hasSideEffectsShallow(); }))
                return true;
        }
    return false;
}

bool ShrinkCfgImpl::isFoldCandidate(Node* aNode, Expr* aExpr) const {
    Expr* e = aExpr;
    if (!e || ConstExpr::isa(e) || e->markedForDeletion())
        return false;
    // A statement's own operation (an assignment, a call) has effects: asked first, before its type.
    if (ExprStmt::isa(aNode) && !isPure(e))
        return false;
    if (!QuasiNumericType::isa(e->type()))
        return false;
    // An index range carries its elements' type here, but it is a list of values, not one.
    if (VectorExpr::isa(e))
        return false;
    // In SSA form a phi's operand stays a read of a variable: leaving SSA form copies that variable on
    // the edge.
    Node* user = aNode;
    while (user && user->op() == CORE_CAST)
        user = user->outData();
    return !SSAPhiExpr::isa(user);
}

bool ShrinkCfgImpl::isOutOfRangeIndex(Node* aNode, int aIndex, const Range& aRange) const {
    if (!MatrixSubExpr::isa(aNode) || aIndex < 1)
        return false;
    Node* base = aNode->inData(0);
    if (!base || !MatrixType::isa(base->type()))
        return false;
    MatrixType* mt = MatrixType::cast(base->type());
    std::uint64_t index = 0;
    const Size64 count = mt->numElements();
    if (!count.isKnown() || !exactUnsigned(aRange.singleton(), index))
        return false;
    return index >= count.toUint64();
}

bool ShrinkCfgImpl::keepSideEffects(Expr* aExpr, Edge*& aEdge) {
    // A choice between operands with effects goes whole: taken apart, every arm would run.
    const bool choice = choosesOperands(aExpr) && !isPureTree(aExpr);
    if (!fKeepReplacedExprs && !choice && !aExpr->hasSideEffectsShallow()) {
        const AbstractCallExpr* call = AbstractCallExpr::cast(aExpr);
        const Fcn* callee = call ? ExprTools::calledFcn(call) : nullptr;
        if (!call || (callee && !writesThroughInputs(callee)))
            return false;
    }
    if (!aEdge)
        return false;
    fRangeAnalysis->treeEdited(aExpr->outData());
    ExprStmt* stmt = NodeFactory(fFcn).exprStmt(aExpr);
    stmt->derivedFrom(aExpr);
    fCfg->insertStmt(aEdge, stmt);
    aEdge = stmt->inEdge(0);
    return true;
}

Const* ShrinkCfgImpl::constOfRange(Expr* aExpr, const Range& aRange) {
    QuasiNumericType* t = QuasiNumericType::cast(aExpr->type());
    if (!t) {
        client_assertion_failed(kFile, __LINE__, "folded expression of quasi-numeric type");
        return nullptr;
    }
    const double v = aRange.singleton();
    if (BoolType::isa(t)) {
        if (v != 0.0 && v != 1.0)
            return nullptr;
        Const* c = fConstFactory.boolConst(v != 0.0);
        c->setType(t);
        return c;
    }
    NumericType* nt = NumericType::cast(t);
    if (!nt)
        return nullptr;
    const bool exactType = IntegerType::isa(nt) || FixptType::isa(nt);
    // A zero range does not say which zero, whose sign copysign and division read; an integer singleton
    // past the doubles' exact integers may stand for a neighbour of the value.
    if ((!exactType && v == 0.0) || (exactType && std::fabs(v) >= kExactIntegers))
        return nullptr;
    // A whole number in the range of an integer type of at most 64 bits is that type's constant as it
    // stands: the conversion below (through exact fractions) makes the same constant at many times the cost.
    if (IntegerType* it = IntegerType::cast(nt);
        it && std::trunc(v) == v && it->numBits() >= 1 && it->numBits() <= 64) {
        const double half = std::ldexp(1.0, it->numBits() - 1);
        if (it->isSigned() ? (v >= -half && v < half) : (v >= 0.0 && v < 2.0 * half))
            return fConstFactory.integerConst(it, static_cast<std::int64_t>(v));
    }
    QuasiNumericConst* q = fConstFactory.numericConst(nt, v);
    // Only a constant that holds the value exactly stands for it.
    if (!q || !q->fitsInDouble() || q->fxpValue().toDouble() != v)
        return nullptr;
    return q;
}

void ShrinkCfgImpl::replaceByConst(Node* aNode, int aIndex, Expr* aExpr, Const* aConst) {
    Type* t = aExpr->type();
    Node* named = most_readable_const_expr(aExpr, aConst);
    ConstExpr* namedConst = ConstExpr::cast(named);
    Node* e = const_node(namedConst ? namedConst->value() : aConst);
    e->derivedFrom(namedConst ? static_cast<Node*>(namedConst) : static_cast<Node*>(aExpr));
    Core::set_in_data(aNode, aIndex, e);
    if (!cg_type_equals_type_structural(ConstExpr::cast(e)->value()->type(), t))
        if (Node* cast = insert_cast(aNode, aIndex, t))
            cast->derivedFrom(aExpr);
    fRangeAnalysis->treeEdited(aNode);
}

void ShrinkCfgImpl::noteEdited(Node* aConsumer) {
    ++fChanges;
    fRangeAnalysis->treeEdited(aConsumer);
}

bool ShrinkCfgImpl::stopsAtKept(Expr* aExpr) const {
    if (fKeepReplacedExprs)
        return true;
    const int kind = CheckExpr::isa(aExpr) ? cg_node_check_enum(aExpr) : -1;
    return kind == 2 || kind == 5 || kind == 6;
}

void ShrinkCfgImpl::foldInputs(Node* aNode, int aIndex, Expr* aExpr, bool aFold, Edge* aEdge) {
    KRAV_ON_DEEP_STACK(foldInputs(aNode, aIndex, aExpr, aFold, aEdge));
    Expr* e = aExpr;
    if (!e || e->markedForDeletion())
        return;
    Const* c = nullptr;
    // Without an edge to put side effects on, nothing is replaced.
    if (aFold && aEdge && isFoldCandidate(aNode, e)) {
        const Range r = exprRange(e);
        if (!r.contains_no_value() && r.is_singleton() && !r.contains_nan() &&
            (std::isfinite(r.singleton()) || fTargetSupportsNonfinites) &&
            !isOutOfRangeIndex(aNode, aIndex, r))
            c = constOfRange(e, r);
        // Its effects would go in front of the statement, before effects of the statement that run
        // first where they stand.
        if (c && !isPureTree(e) && effectsBesides(e))
            c = nullptr;
    }
    bool descend = true;
    if (c || !aFold) {
        // Replaced, or below a replaced expression: what has effects goes into a statement of its own.
        const bool kept = keepSideEffects(e, aEdge);
        if (c) {
            replaceByConst(aNode, aIndex, e, c);
            ++fChanges;
        }
        descend = kept;
        if (kept && stopsAtKept(e)) {
            if (BitwiseAndExpr::isa(e))
                simplifyBitAnd(e);
            return;
        }
    }
    for (int j = 0; j < e->numInData(); ++j) {
        // A leaf that is no candidate gives nothing on a walk that folds (a constant, a variable's address).
        Node* in = e->inData(j);
        if (descend && in && in->numInData() == 0 &&
            (ConstExpr::isa(in) || !isFoldCandidate(e, Expr::cast(in))))
            continue;
        foldInputs(e, j, Expr::cast(in), descend, aEdge);
    }
    if (descend && BitwiseAndExpr::isa(e))
        simplifyBitAnd(e);
    // What is left of an expression no statement holds any more is dropped.
    if (!descend && !e->outData())
        letGo(e);
}

void ShrinkCfgImpl::simplifyBitAnd(Expr* aExpr) {
    BitwiseAndExpr* a = BitwiseAndExpr::cast(aExpr);
    if (!a || a->markedForDeletion())
        return;
    int maskSlot = 0;
    std::uint64_t mask = lowBitMask(Expr::cast(a->inData(0)));
    if (!mask) {
        maskSlot = 1;
        mask = lowBitMask(Expr::cast(a->inData(1)));
    }
    if (!mask)
        return;
    Expr* x = Expr::cast(a->inData(1 - maskSlot));
    if (!x || !isPureTree(a->inData(maskSlot)))
        return;
    const Range r = exprRange(x);
    std::uint64_t hi = 0;
    if (!r.is_integral() || r.contains_no_value() || r.getmin() < 0.0 || !exactUnsigned(r.getmax(), hi) ||
        hi > mask)
        return;
    Node* consumer = a->outData();
    a->replaceWith(x);
    letGo(a);
    noteEdited(consumer);
}

std::uint64_t ShrinkCfgImpl::lowBitMask(Expr* aExpr) {
    if (!aExpr)
        return 0;
    const Range r = exprRange(aExpr);
    std::uint64_t v = 0;
    if (!r.is_singleton() || !exactUnsigned(r.singleton(), v) || v == 0)
        return 0;
    if (v == ~std::uint64_t(0))
        return 0;
    // The run of low one bits: (v ^ (v + 1)) >> 1 is 2^k - 1 for the k low ones.
    const std::uint64_t run = (v ^ (v + 1)) >> 1;
    return run;
}

} // namespace CG::optimization

namespace CG::transform {

void ShrinkCfg::processFcn(Fcn* aFcn) const {
    if (!aFcn || !aFcn->cfg())
        return;
    optimization::ShrinkCfgImpl impl(aFcn, fPool, fRanges, fKeepReplacedExprs);
    impl.run();
}

} // namespace CG::transform
