// The node interpreter: dispatch by node kind, the overflow step every result passes, the cached
// variant, and the scalar, logical, cast, check, conditional, dereference, member and complex kinds.
// Calls, matrix expressions and addresses have source files of their own. Also the default client.

#include "krav_xform/dom_core/analysis/range/interp.hpp"

#include "interp_detail.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG::analysis::range {

using InterpDetail::require;

// ------------------------------------------------------------------------------ client hooks

bool ClientNodeInterp::isClientNode(Node*) {
    return false;
}

// Reports a failure, then still returns the unknown value of the node's type so that the analysis
// has something valid to go on with.
RangeValue ClientNodeInterp::getClientNodeExprRange(Node* aNode, InterpInterface* aInterp) {
    client_assertion_failed(InterpDetail::kPath, __LINE__, "false");
    return aInterp->getRangeValueFactory()->getUnknown(aNode->type());
}

RangeValue ClientNodeInterp::getClientNodeLValueRange(Node* aNode, InterpInterface* aInterp) {
    client_assertion_failed(InterpDetail::kPath, __LINE__, "This code should be unreachable!");
    // The node stands for an address, so the value wanted is that of the pointee. The node's own
    // type is used only if it is not a pointer.
    PointerType* p = PointerType::cast(aNode->type());
    return aInterp->getRangeValueFactory()->getUnknown(p ? p->base() : aNode->type());
}

RangeValue ClientNodeInterp::getClientMultiCallOutputRange(MultiOutputCallExpr*, Expr* aOutput,
                                                           InterpInterface* aInterp) {
    client_assertion_failed(InterpDetail::kPath, __LINE__, "This code should be unreachable!");
    PointerType* p = PointerType::cast(aOutput->type());
    return aInterp->getRangeValueFactory()->getUnknown(p ? p->base() : aOutput->type());
}

bool ClientNodeInterp::ignoreOverflow(Node*) {
    return false;
}

// One shared object, built on the first call and owned by this function, so callers must not
// delete it.
DefaultClientNodeInterp* DefaultClientNodeInterp::instance() {
    static DefaultClientNodeInterp sInstance;
    return &sInstance;
}

// ------------------------------------------------------------------------------ interpreter

Interp::Interp(InterpEngine* aImpl, ClientNodeInterp* aClient)
    : fImpl(aImpl), fFactory(aImpl->getRangeValueFactory()), fPool(aImpl->getPool()), fClient(aClient) {}

RangeValue Interp::exprRange(Expr* aExpr) {
    return exprRangeImpl(aExpr);
}

// An invalid value is the sign of a cache miss. The result is stored after exprRangeImpl has
// applied the overflow step, so a hit needs no further processing.
RangeValue InterpFromCached::exprRange(Expr* aExpr) {
    RangeValue cached = fImpl->cachedExprRange(aExpr);
    if (!cached.isInvalid())
        return cached;
    RangeValue result = exprRangeImpl(aExpr);
    fImpl->cacheExprRange(aExpr, result);
    return result;
}

bool Interp::isClientNode(Node* aNode) {
    return fClient->isClientNode(aNode);
}

// Makes no check for a missing operand. exprRangeImpl screens for those with readsMissingOperand
// before it picks a rule, and conditionalRange tests its operands before calling this.
RangeValue Interp::inputRange(Node* aNode, int aIndex) {
    return exprRange(Expr::cast(aNode->inData(aIndex)));
}

namespace {

// A rule that would read a missing operand has nothing to compute with: the node may then hold any
// value of its type. The conditional's rule treats its own missing operands; a check reads only its
// checked value.
bool readsMissingOperand(Expr* aExpr) {
    switch (aExpr->op()) {
    case CORE_CONDITIONAL:
        return false;
    case CORE_CHECK:
        // Missing bounds are left to applyCheck, which replaces them with an unknown range.
        return !aExpr->inData(0);
    default:
        for (int i = 0; i < aExpr->numInData(); ++i)
            if (!aExpr->inData(i))
                return true;
        return false;
    }
}

} // namespace

// Computes a node's range in three stages: a kept constant is returned at once, otherwise the
// client or the rule for the node's kind gives a value, and that value is finally restricted to
// the node's type. A rule signals that it knows nothing by leaving the result invalid.
RangeValue Interp::exprRangeImpl(Expr* aExpr) {
    // A kept value was already restricted when its slot was filled, so returning here skips
    // nothing. A null pointer sends the constant on through the client test and the CORE_CONST
    // case below.
    if (const RangeValue* kept = aExpr->op() == CORE_CONST ? keptConstRange(aExpr) : nullptr)
        return *kept;
    RangeValue result; // the unknown value of the node's type unless a rule below gives one (see the end)
    // The client is asked before the operand test, so it also receives its own nodes that have
    // missing operands. With fPlainClient set it is not consulted at all.
    if (!fPlainClient && fClient->isClientNode(aExpr)) {
        result = fClient->getClientNodeExprRange(aExpr, this);
    } else if (readsMissingOperand(aExpr)) {
        // result stays unknown
    } else {
        switch (aExpr->op()) {
        case CORE_CALL:
            result = callExprRange(CallExpr::cast(aExpr));
            break;
        case CORE_ASSIGN:
            // An assignment has the value of its right side, operand 1. The restriction at the end
            // then applies the assignment's own type.
            result = inputRange(aExpr, 1);
            break;
        case CORE_CONDITIONAL:
            result = conditionalRange(aExpr);
            break;
        case CORE_LOGICAL_OR:
        case CORE_LOGICAL_AND:
        case CORE_BIT_OR:
        case CORE_BIT_XOR:
        case CORE_BIT_AND:
        case CORE_EQ:
        case CORE_NE:
        case CORE_LT:
        case CORE_LE:
        case CORE_GT:
        case CORE_GE:
        case CORE_SHIFT_LEFT:
        case CORE_SHIFT_RIGHT:
        case CORE_SHIFT_RIGHT_LOGICAL:
        case CORE_SHIFT_RIGHT_ARITH:
        case CORE_ADD:
        case CORE_MINUS:
        case CORE_MUL:
        case CORE_DIV:
        case CORE_COMPLEX:
            result = binaryRange(aExpr);
            break;
        case CORE_LOGICAL_NOT:
            result = fFactory->r_not(inputRange(aExpr, 0));
            break;
        case CORE_BIT_NOT:
            result = fFactory->r_bit_not(inputRange(aExpr, 0));
            break;
        case CORE_UMINUS:
            result = fFactory->r_uminus(inputRange(aExpr, 0));
            break;
        case CORE_DEREF:
            result = derefRange(aExpr);
            break;
        case CORE_CAST:
            result = castValue(aExpr->type(), aExpr->inDataType(0), inputRange(aExpr, 0));
            break;
        // Nothing is assumed about the contents of the result: its range is unknown even when the
        // operand's is narrow. The operand's value is still handed to the factory for a dynamic
        // matrix.
        case CORE_STRIP: {
            RangeValue v = inputRange(aExpr, 0);
            result = DynamicMatrixType::isa(aExpr->type()) ? fFactory->createDynamicMatrix(Range::unknown(), v)
                                                            : fFactory->createPrim(Range::unknown());
            break;
        }
        case CORE_CHECK:
            result = applyCheck(CheckExpr::cast(aExpr), inputRange(aExpr, 0));
            break;
        case CORE_COMPLEX_REAL:
        case CORE_COMPLEX_IMAG:
            // A complex value keeps one range for both parts, so that range bounds the real part
            // and the imaginary part alike.
            result = inputRange(aExpr, 0);
            break;
        // Conjugation negates only the imaginary part, but the single range does not tell the
        // parts apart. The result must therefore cover the operand's range and its negation: parts
        // within 1 to 3 give a range that also covers -3 to -1.
        case CORE_COMPLEX_CONJ: {
            RangeValue u = fFactory->uniteRangeValue(inputRange(aExpr, 0));
            Range r = fFactory->baseRangeValue(u).getRange();
            r = Range::r_union(r, Range::r_uminus(r));
            result = DynamicMatrixType::isa(aExpr->type()) ? fFactory->createDynamicMatrix(r, u)
                                                            : fFactory->createPrim(r);
            break;
        }
        case CORE_MATRIX_HCAT:
        case CORE_MATRIX_VCAT:
        case CORE_MATRIX_CAT:
            result = catRange(aExpr);
            break;
        case CORE_TRANSPOSE:
            result = transposeRange(aExpr);
            break;
        case CORE_MATRIX_MULTIPLY:
            result = fFactory->r_matrix_multiply(inputRange(aExpr, 0), inputRange(aExpr, 1), aExpr->type());
            break;
        case CORE_MATRIX_VECTOR:
            result = vectorRange(aExpr);
            break;
        case CORE_MATRIX_EXPAND:
        case CORE_MATRIX_STATIC_EXPAND:
            result = expandRange(aExpr);
            break;
        case CORE_MATRIX_ALL:
        case CORE_MATRIX_ANY: {
            MatrixType* m = MatrixType::cast(aExpr->type());
            require(BoolType::isa(m ? m->base() : aExpr->type()), __LINE__, "BoolType::isa(baseType)");
            // The range comes from the node's type alone; the operand is not evaluated here.
            result = fFactory->createFromType(aExpr->type());
            break;
        }
        case CORE_MATRIX_DIMS_VAL:
            result = dimsValRange(aExpr);
            break;
        case CORE_MATRIX_RESHAPE_VAL:
            result = reshapeValRange(aExpr);
            break;
        case CORE_CONST:
            result = fFactory->r_const(ConstExpr::cast(aExpr)->value());
            break;
        case CORE_MATRIX_VAL:
            result = subscriptValue(MatrixSubExpr::cast(aExpr), aExpr->type(), inputRange(aExpr, 0));
            break;
        case CORE_MEMBER_VAL: {
            RangeValue v = inputRange(aExpr, 0);
            // Breaking out with the result unset leads to the unknown value of the member's type.
            if (v.isInvalid()) {
                client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "fRec != 0");
                break;
            }
            // A value that is not kept field by field stands for all the fields at once, so it is
            // passed on whole.
            if (!v.isStruct()) {
                result = v;
                break;
            }
            const int field = MemberValExpr::cast(aExpr)->fieldIndex();
            // The index is checked before it is used to select a field; a negative one reports a
            // failure and leaves the result unknown.
            if (require(field >= 0, __LINE__, "fieldIndex >= 0"))
                result = v.getStructRangeValue(field);
            break;
        }
        case CORE_VIRTUAL_ASSIGN:
            result = fFactory->getUninit(aExpr->type());
            break;
        // A kind without a rule ends up as the unknown value of its type, which is imprecise but
        // leaves no possible value out.
        default:
            break;
        }
    }
    Type* const t = aExpr->type(); // read once: the restriction reads it too
    if (result.isInvalid()) // made only now: a small static matrix's unknown value is a record of its own
        result = fFactory->getUnknown(t);
    // The flag is set when the client asks for it or when the node saturates. keptConstRange
    // computes the same condition for constants, so a change to one has to be made in the other. A
    // node without a type is not asked about saturation.
    const bool ignore = (!fPlainClient && fClient->ignoreOverflow(aExpr)) || (t && saturates(aExpr));
    return fImpl->restrictNodeValueOfType(result, aExpr, t, ignore);
}

// Evaluates both operands, gives an operand that takes its shape from context the shape of the
// other one, and applies the rule for the operator. The expansion has to come first, since the
// factory rules receive the two values as a pair.
RangeValue Interp::binaryRange(Expr* aExpr) {
    RangeValue lhs = inputRange(aExpr, 0), rhs = inputRange(aExpr, 1);
    Type* t = aExpr->type(); // read once; only a matrix node shapes an operand (shapedByMatrixConsumer)
    if (MatrixType::isa(t) && ExprTools::isMatrixFromContext(Expr::cast(aExpr->inData(0))))
        lhs = fFactory->matrixExpand(lhs, rhs);
    else if (MatrixType::isa(t) && ExprTools::isMatrixFromContext(Expr::cast(aExpr->inData(1))))
        rhs = fFactory->matrixExpand(rhs, lhs);
    // Complex products mix the parts: the real part of (a+bi)(c+di) is ac-bd and the imaginary
    // part is ad+bc. With all four parts between 0 and 2, the real part runs from -4 to 4 and the
    // imaginary part up to 8, while a plain product of the ranges would give 0 to 4. Division
    // mixes them too, so both operators have complex variants.
    const bool complex = TypeTools::isComplexOrComplexMatrix(t);
    // The kinds here must match the group that exprRangeImpl sends to this method. One added there
    // but not here would fall into the default and silently get the union of its operands.
    switch (aExpr->op()) {
    case CORE_LOGICAL_OR:
        return fFactory->r_or(lhs, rhs);
    case CORE_LOGICAL_AND:
        return fFactory->r_and(lhs, rhs);
    case CORE_BIT_OR:
        return fFactory->r_bit_or(lhs, rhs);
    case CORE_BIT_XOR:
        return fFactory->r_bit_xor(lhs, rhs);
    case CORE_BIT_AND:
        return fFactory->r_bit_and(lhs, rhs);
    case CORE_EQ:
        return fFactory->r_eq(lhs, rhs);
    case CORE_NE:
        return fFactory->r_ne(lhs, rhs);
    case CORE_LT:
        return fFactory->r_lt(lhs, rhs);
    case CORE_LE:
        return fFactory->r_le(lhs, rhs);
    case CORE_GT:
        return fFactory->r_gt(lhs, rhs);
    case CORE_GE:
        return fFactory->r_ge(lhs, rhs);
    case CORE_SHIFT_LEFT:
        return fFactory->r_shift_left(lhs, rhs);
    // A plain right shift is treated like the arithmetic one; only the explicitly logical shift
    // has a rule of its own.
    case CORE_SHIFT_RIGHT:
    case CORE_SHIFT_RIGHT_ARITH:
        return fFactory->r_shift_right(lhs, rhs);
    case CORE_SHIFT_RIGHT_LOGICAL:
        return fFactory->r_shift_right_log(lhs, rhs);
    case CORE_ADD:
        return fFactory->r_plus(lhs, rhs);
    case CORE_MINUS:
        return fFactory->r_minus(lhs, rhs);
    case CORE_MUL:
        return complex ? fFactory->r_complex_times(lhs, rhs) : fFactory->r_times(lhs, rhs);
    case CORE_DIV:
        return complex ? fFactory->r_complex_divide(lhs, rhs) : fFactory->r_divide(lhs, rhs);
    default: // CORE_COMPLEX: one range covers both parts
        return fFactory->r_union(lhs, rhs);
    }
}

// Converts a value between types in three tiers: equal types pass it through, a cast with pointers
// on both sides or on neither goes to the factory, and the rest becomes unknown. A cast from an
// integer to a pointer is in the last group, as is a cast to a void or unknown type.
RangeValue Interp::castValue(Type* aDst, Type* aSrc, const RangeValue& aValue) {
    if (aDst && aSrc && aDst->equals(aSrc))
        return aValue;
    if (PointerType::isa(aDst) == PointerType::isa(aSrc) && !VoidType::isa(aDst) && !UnknownType::isa(aDst))
        return fFactory->mightyCast(aDst, aSrc, aValue);
    return fFactory->getUnknown(aDst);
}

namespace {

// The element type and count a pointer's pointee has for the storage-sharing test of casts.
bool pointeeShape(Type* aPointer, Type*& aElement, Size64& aCount) {
    PointerType* p = PointerType::cast(aPointer);
    if (!p)
        return false;
    Type* b = p->base();
    if (DynamicMatrixType::isa(b))
        return false;
    if (MatrixType* m = MatrixType::cast(b)) {
        aElement = m->base();
        aCount = m->numElements();
    } else {
        aElement = b;
        aCount = Size64(1);
    }
    return aCount.isKnown();
}

// The address names the storage its operand names: the value read through it is the whole value of
// the operand's storage.
bool sameStorage(Expr* aAddress) {
    if (CastExpr* c = CastExpr::cast(aAddress)) {
        // These casts are accepted without comparing the pointee types.
        if (c->isNoop() || c->isReshaping() || c->isDmtConversion())
            return true;
        Type* e1 = nullptr;
        Type* e2 = nullptr;
        Size64 n1, n2;
        // Both pointees must have equal element types and equal known counts. A pointer to a 2 by
        // 3 matrix of doubles cast to a pointer to 6 doubles passes, as 6 equals 6. Cast to a
        // pointer to a single double it fails, 1 against 6, because the read would cover only part
        // of the storage.
        return c->expr() && pointeeShape(c->type(), e1, n1) && pointeeShape(c->expr()->type(), e2, n2) &&
               e1->equals(e2) && n1 == n2;
    }
    if (MatrixReshapeRefExpr* r = MatrixReshapeRefExpr::cast(aAddress)) {
        PointerType* out = PointerType::cast(r->type());
        PointerType* in = r->matrix() ? PointerType::cast(r->matrix()->type()) : nullptr;
        if (!out || !in)
            return false;
        StaticMatrixType* so = StaticMatrixType::cast(out->base());
        StaticMatrixType* si = StaticMatrixType::cast(in->base());
        // Static shapes may differ as long as the total count is known and equal, for example 2 by
        // 6 and 3 by 4.
        if (so && si && so->numElements().isKnown() && so->numElements() == si->numElements())
            return true;
        DynamicMatrixType* dout = DynamicMatrixType::cast(out->base());
        MatrixType* min = MatrixType::cast(in->base());
        // With a dynamic result the element counts are not compared; the number of dimensions has
        // to agree instead.
        return dout && min && dout->numDimensions() == min->numDimensions();
    }
    return false;
}

} // namespace

// Peels off address operations that keep the same storage until it reaches a variable, then asks
// the engine for that variable's range. An address that ends in something else gives the unknown
// value of the type read.
RangeValue Interp::derefRange(Expr* aExpr) {
    Expr* a = UnaryExpr::cast(aExpr)->expr();
    while (a && sameStorage(a))
        a = Expr::cast(a->inData(0));
    // The first case holds when the variable's direct consumer is this dereference. If a cast or
    // reshape was peeled off, the variable's consumer is that node instead, and the engine is
    // asked through useRange.
    if (VarExpr* v = VarExpr::cast(a))
        return a->outData() == aExpr ? fImpl->readRange(v) : fImpl->useRange(v);
    return fFactory->getUnknown(aExpr->type());
}

// Evaluates both operands whatever the condition is, then uses the condition's range to take one
// of them or their union. A result is narrowed to one operand only when the condition is known to
// be exactly 1 or exactly 0.
RangeValue Interp::conditionalRange(Expr* aExpr) {
    ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    Type* type = aExpr->type();
    // A missing condition may select either operand; a missing operand may hold any value.
    RangeValue c = e->condition() ? inputRange(aExpr, 0) : fFactory->createPrim(Range::unknown());
    RangeValue t = e->trueExpr() ? inputRange(aExpr, 1) : fFactory->getUnknown(type);
    RangeValue f = e->falseExpr() ? inputRange(aExpr, 2) : fFactory->getUnknown(type);
    if (MatrixType::isa(type)) {
        const bool cCtx = ExprTools::isMatrixFromContext(e->condition());
        const bool tCtx = ExprTools::isMatrixFromContext(e->trueExpr());
        const bool fCtx = ExprTools::isMatrixFromContext(e->falseExpr());
        // Picks the operand that gives its shape to the others: the condition if it has its own,
        // else the true operand, else the false one. The pointer refers to the local variable, and
        // when the chosen operand has its own shape none of the expansions below overwrites it.
        const RangeValue* s = cCtx ? (tCtx ? &f : &t) : &c;
        if (cCtx)
            c = fFactory->matrixExpand(c, *s);
        if (tCtx)
            t = fFactory->matrixExpand(t, *s);
        if (fCtx)
            f = fFactory->matrixExpand(f, *s);
    }
    // Both operands are intersected into this value, so each of them contributes to the final
    // union even when the condition selects just one.
    RangeValue shape = fFactory->getRangeValueWithTypeTemplate(Range::bottom(), Range::unknown(), type);
    shape = fFactory->r_intersect(shape, t);
    shape = fFactory->r_intersect(shape, f);
    // The united range covers all elements of a matrix condition, so it is a single value only if
    // the elements agree. A condition of exactly 1 selects the true operand, while 0 to 1 needs
    // the union.
    const Range r = c.getUnitedRange();
    RangeValue selected;
    if (r.is_bottom())
        selected = fFactory->getBottom(type);
    else if (r.is_uninit())
        selected = fFactory->getUninit(type);
    else if (r.is_singleton() && !r.contains_nan() && r.singleton() == 1.0)
        selected = t;
    else if (r.is_singleton() && !r.contains_nan() && r.singleton() == 0.0)
        selected = f;
    else
        selected = fFactory->r_union(t, f);
    return fFactory->r_union(selected, shape);
}

// Narrows a value by what must hold once the check has been passed. Wherever a kind is not
// recognised or a cast to the specific check class fails, the value is returned as it came, which
// can lose precision but drops no possible value.
RangeValue Interp::applyCheck(CheckExpr* aCheck, const RangeValue& aValue) {
    switch (cg_node_check_enum(aCheck)) {
    case CG_CHECK_STATIC_BOUNDS: {
        StaticBoundsCheckExpr* b = StaticBoundsCheckExpr::cast(aCheck);
        if (!b)
            return aValue;
        // The bounds are converted to double because the ranges are handled in floating point.
        return fFactory->r_restrict_bounds(aValue, static_cast<double>(b->getLoBound()),
                                           static_cast<double>(b->getHiBound()));
    }
    case CG_CHECK_INTEGER:
        return fFactory->r_exclude_flp(aValue);
    case CG_CHECK_NOT_NAN:
        return fFactory->r_exclude_nan(aValue);
    case CG_CHECK_NON_NEGATIVE:
        return fFactory->r_exclude_neg(aValue);
    case CG_CHECK_DYNAMIC_BOUNDS: {
        DynamicBoundsCheckExpr* b = DynamicBoundsCheckExpr::cast(aCheck);
        if (!b)
            return aValue;
        // A missing bound bounds nothing on its side.
        RangeValue lo = b->getLoBound() ? exprRange(b->getLoBound()) : fFactory->createPrim(Range::unknown());
        // The bounds are expressions with ranges of their own, so the restriction works with two
        // range values instead of the two numbers of the static case.
        RangeValue hi = b->getHiBound() ? exprRange(b->getHiBound()) : fFactory->createPrim(Range::unknown());
        if (!require(!lo.isInvalid() && !hi.isInvalid(), __LINE__, "!lo.isInvalid() && !hi.isInvalid()"))
            return aValue;
        return fFactory->r_restrict_bounds(aValue, lo, hi);
    }
    case CG_CHECK_DESIGN_RANGE: {
        // A node carrying this tag is transparent to the analysis: its design limits are not
        // applied.
        if (CheckNodePassThroughTag::getTagIfReg(aCheck))
            return aValue;
        DesignRangeCheckExpr* d = DesignRangeCheckExpr::cast(aCheck);
        if (!d)
            return aValue;
        // The outcome also depends on whether the target supports infinities and NaN, so the same
        // limits may give different ranges on different targets.
        return fFactory->r_design_range_check(aValue, d->getMinValue(), d->getMaxValue(),
                                              cg_c_target_supports_nonfinites(aCheck->ctx()));
    }
    default:
        return aValue;
    }
}

// An operand of aConsumer takes its shape from it (ExprTools::isMatrixFromContext): only a matrix node
// gives one, and most nodes are not matrices.
bool Interp::shapedByMatrixConsumer(Expr* aConsumer, int aIndex) {
    return MatrixType::isa(aConsumer->type()) &&
           ExprTools::isMatrixFromContext(Expr::cast(aConsumer->inData(aIndex)));
}

// Every node of a constant and type has one value: the engine may keep it for all of them. Null when it
// keeps none, or for a client's node.
const RangeValue* Interp::keptConstRange(Expr* aExpr) {
    // A client may give its own range to a constant node, so such a node must neither read nor
    // fill a shared slot.
    if (!fPlainClient && fClient->isClientNode(aExpr))
        return nullptr;
    Type* t = aExpr->type();
    const bool ignore = (!fPlainClient && fClient->ignoreOverflow(aExpr)) || (t && saturates(aExpr));
    Const* c = ConstExpr::cast(aExpr)->value();
    // The flag is part of the key because it is passed to the restriction: the same constant and
    // type may end with a different range when overflow is ignored.
    RangeValue* kept = fImpl->constValueSlot(c, t, ignore);
    // An invalid value marks a slot that has not been filled yet. What is stored is the restricted
    // value, with unknown standing in if the factory has none for the constant.
    if (kept && kept->isInvalid()) {
        RangeValue v = fFactory->r_const(c);
        *kept = fImpl->restrictNodeValueOfType(v.isInvalid() ? fFactory->getUnknown(t) : v, aExpr, t, ignore);
    }
    return kept;
}

// Saturating arithmetic stops at the limits of the type instead of wrapping: in a signed 8-bit
// type, 100 plus 100 gives 127. Such a node is therefore restricted with the ignore flag set.
inline bool Interp::saturates(Expr* aExpr) {
    return aExpr->mathModes().fOverflow == OverflowSaturate;
}

} // namespace CG::analysis::range
