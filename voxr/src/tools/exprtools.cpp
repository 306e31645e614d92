// Expression, node and call tools.

#include "voxr/tools/exprtools.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
// Pre-order over an operand tree; aVisit returns false to stop.
template <class F> bool walk(const Node* aNode, F&& aVisit) {
    // False means that a visit stopped the walk, which is why the searches below return the
    // negated result.
    return walkOperandTree(aNode, aVisit);
}

const ConstExpr* constOf(const Expr* aExpr) {
    return ConstExpr::cast(ExprTools::skipCasts(const_cast<Expr*>(aExpr)));
}

// Compares what neither operands nor type show, such as the variable or the field index. Both
// expressions must have the same op, as equalExprs checks beforehand, because the casts of aB are
// used without a null test.
bool sameAttributes(const Expr* aA, const Expr* aB) {
    if (const VarExpr* v = VarExpr::cast(aA))
        return v->var() == VarExpr::cast(aB)->var();
    if (const ConstExpr* c = ConstExpr::cast(aA)) {
        const Const* x = c->value();
        const Const* y = ConstExpr::cast(aB)->value();
        return x == y || (x && y && x->equals(y));
    }
    if (const StructMemberExpr* m = StructMemberExpr::cast(aA))
        return m->fieldIndex() == StructMemberExpr::cast(aB)->fieldIndex();
    if (const SizeofExpr* s = SizeofExpr::cast(aA))
        return s->typeArg() == SizeofExpr::cast(aB)->typeArg();
    if (const SymbolicSizeExpr* s = SymbolicSizeExpr::cast(aA))
        return s->symbolicSize() == SymbolicSizeExpr::cast(aB)->symbolicSize();
    if (const CheckExpr* c = CheckExpr::cast(aA))
        return c->checkKind() == CheckExpr::cast(aB)->checkKind();
    return true;
}
} // namespace

bool ExprTools::isDef(const Expr* aExpr) {
    if (AssignExpr::isa(aExpr) || VirtualAssignExpr::isa(aExpr))
        return true;
    // A call defines something only if it has outputs.
    const MultiOutputCallExpr* m = MultiOutputCallExpr::cast(aExpr);
    return m && m->numOutputs() > 0;
}

// Compares two trees by structure. True means equal values, False a difference in form, and
// Unknown that the form matches but two evaluations may still differ, as with calls and volatile
// reads. Callers that need certainty must test isTrue.
Bool3 ExprTools::equalExprs(const Expr* aA, const Expr* aB) {
    if (!aA || !aB)
        return Bool3::fromBool(aA == aB);
    if (aA == aB)
        return AbstractCallExpr::isa(aA) ? Bool3::Unknown() : Bool3::True();
    if (aA->op() != aB->op() || aA->numInData() != aB->numInData() || aA->type() != aB->type() ||
        !(aA->mathModes() == aB->mathModes()) || !sameAttributes(aA, aB))
        return Bool3::False();
    Bool3 result = Bool3::True();
    for (int i = 0; i < aA->numInData(); ++i) {
        const Bool3 sub = equalExprs(Expr::cast(aA->inData(i)), Expr::cast(aB->inData(i)));
        // False ends the comparison at once, whereas Unknown goes on, because a later operand may
        // still prove a difference.
        if (sub.isFalse())
            return sub;
        result = result.and3(sub);
    }
    if (AbstractCallExpr::isa(aA) || (DerefExpr::isa(aA) && aA->type() && aA->type()->isVolatile()))
        return Bool3::Unknown();
    return result;
}

// The addresses must be proven equal; an Unknown, for instance from a call inside the address,
// counts as different.
bool ExprTools::isValueFromSameAddress(const Expr* aA, const Expr* aB) {
    return DerefExpr::isa(aA) && DerefExpr::isa(aB) &&
           equalExprs(Expr::cast(aA->inData(0)), Expr::cast(aB->inData(0))).isTrue();
}

bool ExprTools::isSameConst(const Expr* aExpr, double aValue) {
    // The constant beneath any casts is compared, not the result of the casts.
    const ConstExpr* c = constOf(aExpr);
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    return q && ConstTools::constToNative<double>(q) == aValue;
}

bool ExprTools::isSpecificInt(const Expr* aExpr, std::int64_t aValue) {
    const ConstExpr* c = constOf(aExpr);
    // Requires an integer constant, a condition that representsSameNumber does without.
    return c && IntegerConst::isa(c->value()) && ConstTools::representsSameNumber(c->value(), aValue);
}

bool ExprTools::representsSameNumber(const Expr* aExpr, std::int64_t aValue) {
    const ConstExpr* c = constOf(aExpr);
    return c && c->value() && ConstTools::representsSameNumber(c->value(), aValue);
}

// Answers only for a read of the whole variable; reading a member or an element gives null.
Var* ExprTools::getDerefVar(const Expr* aExpr) {
    if (!DerefExpr::isa(aExpr))
        return nullptr;
    const VarExpr* v = VarExpr::cast(aExpr->inData(0));
    return v ? v->var() : nullptr;
}

bool ExprTools::canBeFcnInput(const Expr* aArg, Var*& oVar, bool aPartial) {
    if (!DerefExpr::isa(aArg))
        return false;
    // An input is a value, so the read is taken off and its address judged by the rule for
    // outputs.
    return canBeFcnOutput(Expr::cast(aArg->inData(0)), oVar, aPartial);
}

// With aPartial, an element or member of a variable will do; otherwise it must be the whole
// variable. oVar is written only on success.
bool ExprTools::canBeFcnOutput(const Expr* aOut, Var*& oVar, bool aPartial) {
    Var* v = aPartial ? getPartiallyReferencedVar(aOut, true) : getFullyReferencedVar(aOut);
    if (!v)
        return false;
    oVar = v;
    return true;
}

// Looks at the bare constant without skipping casts. It must feed another expression, so a
// constant directly under a statement is refused, as is one of dynamic matrix type.
bool ExprTools::safeToHoistConstExpr(const Expr* aExpr) {
    const ConstExpr* c = ConstExpr::cast(aExpr);
    if (!c || !c->value() || !c->type() || DynamicMatrixType::isa(c->type()))
        return false;
    return Expr::isa(c->outData());
}

bool ExprTools::isTriviallyInvariantExpr(const Expr* aExpr) {
    if (!aExpr)
        return false;
    // A single unsuitable node anywhere in the tree makes the whole expression variant.
    return walk(aExpr, [](const Node* aNode) {
        const Expr* e = Expr::cast(aNode);
        if (!e || AbstractCallExpr::isa(e) || AssignExpr::isa(e) || VirtualAssignExpr::isa(e))
            return false;
        if (ConstExpr::isa(e) || VarExpr::isa(e))
            return true;
        if (DerefExpr::isa(e)) {
            // Only the storage of a read-only variable holds the same value throughout; what a pointer
            // designates, or a volatile read, may change.
            const Var* v = getPartiallyReferencedVar(Expr::cast(e->inData(0)), true);
            return v && v->isReadOnly() && !(e->type() && e->type()->isVolatile());
        }
        // Any other leaf (a null operand, a symbolic size) is not known to be fixed.
        return e->numInData() > 0;
    });
}

// Leaves the order begin comment, end comment, aRoot and returns the edge between the two
// comments, where guarded statements can go. Gives null and inserts nothing unless aRoot has
// exactly one in-edge.
Edge* ExprTools::constructGuardRegion(Stmt* aRoot, NodeFactory& aNf) {
    Edge* in = aRoot ? aRoot->inEdge(0) : nullptr;
    Cfg* cfg = aRoot ? aRoot->cfg() : nullptr;
    if (!in || !cfg || aRoot->numInEdges() != 1)
        return nullptr;
    // insertStmt keeps the edge's destination: the end comment goes first so that the begin comment
    // stands before it, and the edge between them is the begin comment's out-edge.
    CommentStmt* end = aNf.commentStmt("end of invariant arguments");
    cfg->insertStmt(in, end);
    CommentStmt* begin = aNf.commentStmt("invariant arguments");
    cfg->insertStmt(end->inEdge(0), begin);
    return begin->outEdge(0);
}

bool ExprTools::indexingNeedsLowered(const Expr* aExpr) {
    const MatrixSubExpr* m = MatrixSubExpr::cast(aExpr);
    // Irregular indexing needs lowering whatever the subscripts are; an expression that is no
    // sub-matrix does not.
    if (!m || m->irregularIndexing())
        return m != nullptr;
    for (int d = 0; d < m->numDimensions(); ++d)
        if (VectorExpr::isa(m->subscript(d)))
            return true;
    return false;
}

namespace {
// The matrix type a sub-matrix indexes.
const MatrixType* indexedMatrixType(const MatrixSubExpr* aSub) {
    const Expr* base = aSub->matrix();
    Type* t = base ? base->type() : nullptr;
    // The reference form is based on an address, so the matrix type lies behind a pointer.
    if (MatrixRefExpr::isa(aSub))
        t = TypeTools::stripPointer(t);
    return MatrixType::cast(t);
}

bool isStepOneRange(const Expr* aExpr) {
    const VectorExpr* r = VectorExpr::cast(aExpr);
    return r && ExprTools::isSpecificInt(r->step(), 1);
}
} // namespace

// Tells whether the selected elements lie next to each other in memory. Going from the fastest
// dimension to the slowest, whole dimensions may come first, then one partial dimension, and after
// that only single subscripts. For a 4x6 column-major matrix, rows 0:3 with columns 2:3 qualify,
// rows 1:2 with column 3 qualify, but rows 1:2 with columns 2:3 do not, because a gap follows each
// column.
bool ExprTools::isMatrixContiguousIndexingMemory(const Expr* aExpr) {
    const MatrixSubExpr* m = MatrixSubExpr::cast(aExpr);
    const MatrixType* mt = m ? indexedMatrixType(m) : nullptr;
    if (!mt || m->irregularIndexing())
        return false;
    const int n = m->numDimensions();
    // A single subscript needs no look at the dimensions: one element or a range of step 1 is
    // contiguous.
    if (n == 1)
        return !VectorExpr::isa(m->subscript(0)) || isStepOneRange(m->subscript(0));
    if (n != mt->numDimensions())
        return false;
    // 0: faster dimensions taken whole so far; 1: past the one dimension that may be partial.
    int phase = 0;
    for (int k = 0; k < n; ++k) {
        // Column-major storage varies dimension 0 fastest, row-major the last one, so three
        // row-major dimensions are visited as 2, 1, 0.
        const int d = mt->isColumnMajor() ? k : n - 1 - k;
        const Expr* s = m->subscript(d);
        const VectorExpr* r = VectorExpr::cast(s);
        const Size64 size = mt->dimensionSize(d);
        // Range ends are inclusive, so 0:3 covers a dimension of size 4. A single subscript covers
        // a dimension of size 1, and a dimension of unknown size never counts as whole.
        const bool whole = size.isKnown() &&
                           ((r && isStepOneRange(r) && isSpecificInt(r->start(), 0) &&
                             isSpecificInt(r->end(), size.toInt64() - 1)) ||
                            (!r && size.toInt64() == 1));
        if (phase == 0 && whole)
            continue;
        // A range beyond the partial dimension would jump over the elements left out there.
        if (phase == 1 && r)
            return false;
        // The partial dimension may be a range only with step 1, since another step leaves gaps
        // itself.
        if (phase == 0 && r && !isStepOneRange(r))
            return false;
        phase = 1;
    }
    return true;
}

// Builds the address of the first selected element by replacing each range with its start: rows
// 1:2 and columns 2:3 give the address of element (1, 2). Returns null for irregular indexing or
// when the matrix has no address.
Expr* ExprTools::getSubmatrixFirstElem(NodeFactory& aNf, TypeFactory& aTf, const Expr* aExpr) {
    const MatrixSubExpr* m = MatrixSubExpr::cast(aExpr);
    const MatrixType* mt = m ? indexedMatrixType(m) : nullptr;
    if (!mt || m->irregularIndexing())
        return nullptr;
    const Expr* address = MatrixRefExpr::isa(m) ? m->matrix() : takeAddress(m->matrix());
    if (!address)
        return nullptr;
    std::vector<Expr*> subs;
    for (int d = 0; d < m->numDimensions(); ++d) {
        const Expr* s = m->subscript(d);
        const VectorExpr* r = VectorExpr::cast(s);
        // Cloned because the original subscript remains an operand of aExpr.
        subs.push_back(aNf.cloneExpr(r ? r->start() : s));
    }
    MatrixRefExpr* first = aNf.matrixRefExpr(aNf.cloneExpr(address), subs.data(), static_cast<int>(subs.size()));
    if (!first->type())
        first->setType(aTf.pointerType(mt->base()));
    return first;
}

// Falls back, for a matrix value indexed by ranges, to the address of its first element cast to a
// pointer to the slice's type. Whether the slice is contiguous is not tested here;
// isMatrixContiguousIndexingMemory answers that.
Expr* ExprTools::takeAddressForFcnArg(NodeFactory& aNf, TypeFactory& aTf, Expr* aExpr) {
    if (canTakeAddress(aExpr))
        return takeAddress(aExpr);
    if (!MatrixValExpr::isa(aExpr) || !indexingNeedsLowered(aExpr) || !aExpr->type())
        return nullptr;
    Expr* first = getSubmatrixFirstElem(aNf, aTf, aExpr);
    return first ? aNf.castExpr(first, aTf.pointerType(aExpr->type())) : nullptr;
}

Var* ExprTools::getFullyReferencedVar(const Expr* aExpr) {
    const VarExpr* v = VarExpr::cast(aExpr);
    return v ? v->var() : nullptr;
}

// Follows operand 0 through index, member and reshape references to the base, so the address of
// s.f[2] leads to that of s.
const Expr* ExprTools::getPartiallyReferencedExpr(const Expr* aExpr) {
    while (MatrixRefExpr::isa(aExpr) || MemberRefExpr::isa(aExpr) || MatrixReshapeRefExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}

Var* ExprTools::getPartiallyReferencedVar(const Expr* aExpr, bool aAllowFull) {
    const Expr* base = getPartiallyReferencedExpr(aExpr);
    // Nothing was stripped, so the address is that of the whole object and not of a part.
    if (base == aExpr && !aAllowFull)
        return nullptr;
    return getFullyReferencedVar(base);
}

// The counterpart for values: an element or member taken from a constant leads back to that
// constant.
Const* ExprTools::getPartiallyReferencedConst(const Expr* aExpr) {
    while (MatrixValExpr::isa(aExpr) || MemberValExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    const ConstExpr* c = ConstExpr::cast(aExpr);
    return c ? c->value() : nullptr;
}

bool ExprTools::isMatrixFromContext(const Expr* aExpr) {
    const Expr* consumer = aExpr ? Expr::cast(aExpr->outData()) : nullptr;
    // True for a non-matrix operand of an expression with a matrix result, such as the scalar in
    // scalar times matrix.
    return consumer && aExpr->type() && !MatrixType::isa(aExpr->type()) && MatrixType::isa(consumer->type());
}

bool ExprTools::isVectorCat(const Node* aNode) {
    if (!AbstractMatrixCatExpr::isa(aNode))
        return false;
    const StaticMatrixType* t = StaticMatrixType::cast(aNode->type());
    return t && t->isVector();
}

namespace {
// A cast that gives back the value it takes whenever that value is one of aSource's: to its operand's
// own type, between pointers, a reshape over the same elements, or to a type every value of aSource
// fits in. A cast chain that rounds or wraps on the way (double -> int64 -> double) is no copy.
bool keepsValuesOf(const CastExpr* aCast, const Type* aSource) {
    const Type* to = aCast->type();
    const Type* from = aCast->expr() ? aCast->expr()->type() : nullptr;
    if (!to || !from)
        return false;
    if (aCast->isNoop() || (AddressType::isa(to) && AddressType::isa(from)))
        return true;
    if (MatrixType::isa(to) || MatrixType::isa(from))
        return aCast->isReshaping();
    // Tests the variable's type and not that of the cast's operand: an int8 variable widened to
    // int32 and cast back to int8 passes, although int32 values in general do not fit in int8.
    return TypeTools::typeFitsInType(aSource, to);
}
} // namespace

Var* ExprTools::getVarSkipRhsNoOp(const Expr* aExpr) {
    Var* v = getDerefVar(skipCasts(const_cast<Expr*>(aExpr)));
    if (!v)
        return nullptr;
    // Each cast between aExpr and the read must keep the values; a single one that does not rules
    // out the variable.
    for (const Expr* e = aExpr; CastExpr::isa(e); e = Expr::cast(e->inData(0)))
        if (!keepsValuesOf(static_cast<const CastExpr*>(e), v->type()))
            return nullptr;
    return v;
}

bool ExprTools::containsVar(const Node* aTree, const Var* aVar) {
    return !walk(aTree, [&](const Node* aNode) {
        const VarExpr* v = VarExpr::cast(aNode);
        return !(v && v->var() == aVar);
    });
}

bool ExprTools::contains(const Node* aTree, const Node* aNode) {
    return !walk(aTree, [&](const Node* aOther) { return aOther != aNode; });
}

// Appends each variable once, in order of first appearance, and also skips those already in aOut.
// A variable assigned as a whole is no use, but in an assignment to a[i] the variable a counts,
// because its direct consumer is the index reference.
void ExprTools::getUseVars(const Node* aTree, std::vector<Var*>& aOut) {
    walk(aTree, [&](const Node* aNode) {
        const VarExpr* v = VarExpr::cast(aNode);
        if (!v || !v->var() || NodeTools::isAssignedTo(v))
            return true;
        for (Var* seen : aOut)
            if (seen == v->var())
                return true;
        aOut.push_back(v->var());
        return true;
    });
}

// Counts assignments and virtual assignments as writes. For an assignment the target is followed
// to its base variable, for a virtual one the expression must name the variable itself.
bool ExprTools::varIsWritten(const Node* aTree, const Var* aVar) {
    return !walk(aTree, [&](const Node* aNode) {
        const AssignExpr* a = AssignExpr::cast(aNode);
        if (a && getPartiallyReferencedVar(a->lhs()) == aVar)
            return false;
        const VirtualAssignExpr* v = VirtualAssignExpr::cast(aNode);
        return !(v && getFullyReferencedVar(v->expr()) == aVar);
    });
}

bool ExprTools::isVariableReadInNodeTree(const Node* aTree, const Var* aVar) {
    std::vector<Var*> uses;
    getUseVars(aTree, uses);
    for (Var* v : uses)
        if (v == aVar)
            return true;
    return false;
}

Fcn* ExprTools::calledFcn(const Expr* aExpr) {
    const AbstractCallExpr* call = AbstractCallExpr::cast(aExpr);
    // The callee must be a function constant; a call through a computed address gives null.
    const ConstExpr* callee = call ? ConstExpr::cast(call->callee()) : nullptr;
    return callee ? Fcn::cast(callee->value()) : nullptr;
}

Expr* ExprTools::skipCasts(Expr* aExpr) {
    while (CastExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}

Expr* ExprTools::skipCastsAndReshapes(Expr* aExpr) {
    while (CastExpr::isa(aExpr) || MatrixReshapeExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}

Expr* ExprTools::skipCastsChecksAndReshapes(Expr* aExpr) {
    while (CastExpr::isa(aExpr) || MatrixReshapeExpr::isa(aExpr) || CheckExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}

bool ExprTools::isTrivialStripExpr(const Expr* aExpr) {
    const StripExpr* s = StripExpr::cast(aExpr);
    return s && s->expr() && s->type() == s->expr()->type();
}

// The kinds are checked in subscripts too: a[i] passes, while a[i + 1] fails because of the
// addition.
bool ExprTools::isPurelyMemAccessExpr(const Expr* aExpr) {
    if (!aExpr)
        return false;
    return walk(aExpr, [](const Node* aNode) {
        return VarExpr::isa(aNode) || ConstExpr::isa(aNode) || DerefExpr::isa(aNode) ||
               MatrixRefExpr::isa(aNode) || MemberRefExpr::isa(aNode);
    });
}

// Climbs from an address to the node that finally uses it, passing casts and references built on
// top of it.
Node* ExprTools::addressConsumer(const Expr* aExpr) {
    const Node* child = aExpr;
    Node* p = aExpr ? aExpr->outData() : nullptr;
    while (p) {
        const int op = p->op();
        // Slot 0 holds the base of a reference. In another slot the expression is a subscript, so
        // the reference itself is its consumer.
        const bool base = child->outDataDstIndex() == 0;
        const bool passes = op == CORE_CAST || (base && (op == CORE_MATRIX_RESHAPE_REF || op == CORE_MATRIX_REF ||
                                                         op == CORE_MEMBER_REF));
        if (!passes)
            return p;
        child = p;
        p = p->outData();
    }
    return nullptr;
}

bool ExprTools::isConsumedByDeref(const Expr* aExpr) {
    return DerefExpr::isa(addressConsumer(aExpr));
}

bool ExprTools::isReadOnlyCallArgument(const Expr* aExpr) {
    const AbstractCallExpr* call = aExpr ? AbstractCallExpr::cast(aExpr->outData()) : nullptr;
    if (!call || aExpr->outDataDstIndex() < 1)
        return false;
    const Fcn* callee = calledFcn(call);
    // Slot 0 of a call holds the callee, so slot 3 is input 2.
    const int k = aExpr->outDataDstIndex() - 1;
    if (!callee || k >= callee->numInputs())
        return false;
    if (callee->inputIsReadOnly(k))
        return true;
    // A parameter that points to a read-only type promises the same as a read-only input.
    const PointerType* p = PointerType::cast(callee->inputType(k));
    return p && p->base() && p->base()->isReadOnly();
}

// Either the variable or its type can forbid writing, so both are asked.
bool ExprTools::isVarExprWritable(const VarExpr* aExpr) {
    return aExpr && aExpr->var() && !aExpr->var()->isReadOnly() &&
           !(aExpr->var()->type() && aExpr->var()->type()->isReadOnly());
}

Node* ExprTools::exprValueConsumer(const Expr* aExpr) {
    Node* consumer = aExpr ? aExpr->outData() : nullptr;
    while (CastExpr::isa(consumer))
        consumer = consumer->outData();
    return consumer;
}

bool ExprTools::isIOVar(const Fcn* aFcn, const Var* aVar) {
    return aFcn && aFcn->isIoVar(aVar);
}

// Only a null or empty text qualifies; a single blank already counts as content.
bool NodeTools::isEffectivelyWhiteSpace(const Node* aNode) {
    if (const CommentStmt* c = CommentStmt::cast(aNode))
        return !c->comment() || !*c->comment();
    if (const LiteralTextStmt* l = LiteralTextStmt::cast(aNode))
        return !l->text() || !*l->text();
    return false;
}

// Only marks the nodes; the tree stays linked as it is.
void NodeTools::markForDeletionRecursively(Node* aNode) {
    if (!aNode)
        return;
    aNode->markForDeletion();
    for (int i = 0; i < aNode->numInData(); ++i)
        markForDeletionRecursively(aNode->inData(i));
}

bool NodeTools::isComplexNode(const Node* aNode) {
    const Expr* e = Expr::cast(aNode);
    return e && TypeTools::isComplexOrComplexMatrix(e->type());
}

bool NodeTools::isAssignedTo(const Node* aNode) {
    // Slot 0 of an assignment is its left-hand side.
    return aNode && AssignExpr::isa(aNode->outData()) && aNode->outDataDstIndex() == 0;
}

std::vector<CallExprTools::Argument> CallExprTools::inputs(const AbstractCallExpr* aCall) {
    std::vector<Argument> out;
    if (!aCall)
        return out;
    const Fcn* f = ExprTools::calledFcn(aCall);
    for (int i = 0; i < aCall->numInputs(); ++i) {
        // Stays null when the callee is not known or the call passes more arguments than it
        // declares.
        Var* formal = f && i < f->numInputs() ? f->inputVar(i) : nullptr;
        Expr* actual = aCall->input(i);
        const PointerType* p = actual ? PointerType::cast(actual->type()) : nullptr;
        // Set when the formal is a plain T and the actual a pointer to T, for example a double
        // parameter given a double pointer. A formal that is itself a pointer receives the pointer
        // as a value.
        const bool byRef = formal && p && formal->type() && !PointerType::isa(formal->type()) &&
                           TypeTools::isEqual(p->base(), formal->type());
        out.push_back({formal, actual, byRef});
    }
    return out;
}

std::vector<CallExprTools::Argument> CallExprTools::outputs(const MultiOutputCallExpr* aCall) {
    std::vector<Argument> out;
    if (!aCall)
        return out;
    const Fcn* f = ExprTools::calledFcn(aCall);
    for (int i = 0; i < aCall->numOutputs(); ++i) {
        Var* formal = f && i < f->numOutputs() ? f->outputVar(i) : nullptr;
        out.push_back({formal, aCall->output(i), true});
    }
    return out;
}

namespace {
constexpr const char* kToolsPath = "voxr/export/include/voxr/tools/exprtools";
}

// Puts aNewSelf into the operand slot that aSelf occupies. Both must be of a node kind with
// exactly one consumer, since the slot is found through outData.
void swap_expr_node(Node* aSelf, Node* aNewSelf) {
    if (!aSelf || !aNewSelf || aSelf->def()->numOutData() != 1 || aNewSelf->def()->numOutData() != 1) {
        client_assertion_failed(kToolsPath, __LINE__,
                                "cg_node_def_noutdata(self) == 1 && cg_node_def_noutdata(newSelf) == 1");
        return;
    }
    Node* parent = aSelf->outData();
    if (!parent) {
        // Nothing to take the place of: aNewSelf leaves its slot.
        if (Node* old = aNewSelf->outData())
            old->setInData(aNewSelf->outDataDstIndex(), nullptr);
        aNewSelf->markCfgDirty();
        return;
    }
    swap_expr_node_at(parent, aSelf->outDataDstIndex(), aNewSelf);
}

void swap_expr_node(const InDataPort& aPort, Node* aNode) {
    swap_expr_node_at(aPort.fNode, aPort.fIndex, aNode);
}

void swap_expr_node_at(Node* aParent, int aIndex, Node* aNode) {
    if (!aParent || aIndex < 0 || aIndex >= aParent->numInData()) {
        client_assertion_failed(kToolsPath, __LINE__, "lIndex < (cg_node_def_nindata(parent))");
        return;
    }
    aParent->setInData(aIndex, aNode);
}

// Judges by the kind of node alone, without looking at operand types.
bool node_is_simple_element_wise(const Node* aNode) {
    return ArithExpr::isa(aNode) || BitExpr::isa(aNode) || RelationalExpr::isa(aNode) ||
           LogicalAndExpr::isa(aNode) || LogicalOrExpr::isa(aNode) || LogicalNotExpr::isa(aNode) ||
           UnaryMinusExpr::isa(aNode) || BitwiseNotExpr::isa(aNode) || CastExpr::isa(aNode);
}

std::string nodeToString(const Node* aNode) {
    return cg_pps(aNode);
}

// Adds the type to the printed expression, as in "x : T", and accepts a null node.
std::string nodeToStringPP(const Node* aNode) {
    if (!aNode)
        return "nullptr";
    std::string s = cg_pps(aNode);
    if (const Expr* e = Expr::cast(aNode))
        s += " : " + (e->type() ? e->type()->toString() : std::string("<untyped>"));
    return s;
}

} // namespace CG
