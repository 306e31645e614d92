// Slices, concatenations, rotations and reductions as C can print them: shifts, masks, bitwise
// logic and comparisons of the operands' integer containers. Each expression is walked five times, so
// that the bit expressions one rewrite makes (the slice of a signed concatenation operand, the slices
// of a reduction) are rewritten in a later round.

#include <vector>

#include "krav_xform/dom_core/lowering/lowerbitops.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"

namespace CG {

namespace {
// Rewrites bit operations in place, one function at a time, into shifts, masks and comparisons on
// integers. lowerCfg gathers the statements and walks each operand tree bottom up; walk picks a
// rewrite by operator, and the rewrite puts its result where the old expression stood. Slices
// differ in that their value is computed into a new local by an assignment inserted ahead of the
// statement. Reductions and signed concatenations are expressed through new slices, which is why
// the walk is repeated. Operands that fail a check are reported or passed over, and the expression
// then keeps its operator.
constexpr const char* kPath = "dom_core/lowering/lowerbitopsforcimpl";
constexpr int kRounds = 5;
constexpr int kMaxConcatBits = 128;

class BitOpsForC {
  public:
    explicit BitOpsForC(Fcn* aFcn) : fF(aFcn), fTypes(aFcn->ctx()), fConsts(aFcn->ctx()) {}

    void lowerCfg(Cfg* aCfg) {
        // The list is fixed before any rewriting, because lowerSlice inserts assignments into the
        // cfg while the statements are being processed.
        std::vector<Stmt*> stmts;
        for (Node* n = aCfg->firstNode(); n; n = n->next())
            if (Stmt* s = Stmt::cast(n); s && !n->markedForDeletion())
                stmts.push_back(s);
        for (Stmt* s : stmts)
            for (int i = 0; i < s->numInData(); ++i)
                for (int round = 0; round < kRounds; ++round)
                    if (Expr* e = Expr::cast(s->inData(i)))
                        walk(e);
        aCfg->makeCompact();
    }

  private:
    void walk(Expr* aExpr) {
        KRAV_ON_DEEP_STACK(walk(aExpr));
        // Operands are rewritten before the expression itself, so each rewrite sees inputs that
        // have had their turn in this round. They are fetched by index because a rewrite changes
        // what the slot holds.
        for (int i = aExpr->numInData() - 1; i >= 0; --i)
            if (Expr* in = Expr::cast(aExpr->inData(i)))
                walk(in);
        switch (aExpr->op()) {
        case CORE_SLICE: lowerSlice(aExpr); break;
        case CORE_CONCAT: lowerConcat(aExpr); break;
        case CORE_ROTATE_LEFT:
        case CORE_ROTATE_RIGHT: lowerRotate(aExpr); break;
        case CORE_XOR_REDUCE: lowerXorReduce(aExpr); break;
        case CORE_OR_REDUCE:
        case CORE_AND_REDUCE: lowerOrAndReduce(aExpr); break;
        default: break;
        }
    }

    // False (and reported) for the types bit operations cannot work on.
    static bool typeCheck(const Type* aType) {
        if (cg_type_is_single(aType)) {
            client_assertion_failed(kPath, 60, "Internal Error: Cannot handle Single type on BitOp Node");
            return false;
        }
        if (cg_type_is_double(aType)) {
            client_assertion_failed(kPath, 64, "Internal Error: Cannot handle Double type on BitOp Node");
            return false;
        }
        if (cg_type_is_complex_any(aType)) {
            client_assertion_failed(kPath, 68, "Internal Error: Cannot handle Complex type on BitOp Node");
            return false;
        }
        if (aType && aType->isBooleanType()) {
            client_assertion_failed(kPath, 72, "Internal Error: Cannot handle Boolean type on BitOp Node");
            return false;
        }
        return true;
    }

    static int bits(const Type* aType) { return cg_type_nbits(aType); }

    // The integer holding the bits of an integer or fixed-point type; null (reported) for others.
    IntegerType* container(const Type* aType) {
        if (const IntegerType* t = IntegerType::cast(aType))
            return fTypes.integerType(t->numBits(), t->isSigned());
        if (const FixptType* t = FixptType::cast(aType))
            return fTypes.integerType(t->numBits(), t->isSigned());
        client_assertion_failed(kPath, 86, "Internal Error: Invalid type");
        return nullptr;
    }
    IntegerType* unsignedOf(int aBits) { return fTypes.integerType(aBits, false); }

    // A fixed-point operand with scaling is read as its stored integer.
    Expr* strip(Expr* aExpr, IntegerType* aInt) {
        const FixptType* f = FixptType::cast(aExpr->type());
        if (!f || f->hasTrivialScaling())
            return aExpr;
        if (!aExpr->outData()) {
            client_assertion_failed(kPath, 97, "Inserting strip node on a non-expression");
            return aExpr;
        }
        // Consumer and slot are read before the strip node is built, since that node becomes the
        // new consumer of aExpr. The caller has to go on with the returned expression, as the old
        // one now sits below it.
        Node* consumer = aExpr->outData();
        const int slot = aExpr->outDataDstIndex();
        Expr* s = nf().stripExpr(aExpr, aInt);
        consumer->setInData(slot, s);
        return s;
    }

    NodeFactory& nf() { return fF.nodeFactory(); }
    ConstExpr* intE(IntegerType* aType, std::int64_t aValue) {
        return nf().constExpr(fConsts.integerConst(aType, aValue));
    }
    ConstExpr* int32E(std::int64_t aValue) { return intE(fTypes.sint32T(), aValue); }
    ConstExpr* uint8E(std::int64_t aValue) { return intE(fTypes.uint8T(), aValue); }
    // 2^aBits - 1 in aType.
    ConstExpr* ones(IntegerType* aType, int aBits) {
        // Built from a wide data value and not through intE, whose 64-bit argument could not hold
        // the masks of wider types.
        return nf().constExpr(fConsts.quasiNumericConst(aType, FXP::DataValue::power2MinusOne(aBits)));
    }
    Expr* amount(Expr* aShift) {
        // Shift counts are brought to sint32; one that already has that type gets no extra cast.
        return aShift->type() && aShift->type()->equals(fTypes.sint32T()) ? aShift : nf().castExpr(aShift, fTypes.sint32T());
    }
    Expr* shl(Expr* aValue, Expr* aShift, IntegerType* aType) {
        return nf().binaryExpr(CORE_SHIFT_LEFT, aValue, amount(aShift), aType);
    }
    Expr* lshr(Expr* aValue, Expr* aShift, IntegerType* aType) {
        return nf().binaryExpr(CORE_SHIFT_RIGHT_LOGICAL, aValue, amount(aShift), aType);
    }
    Expr* bitAnd(Expr* aLhs, Expr* aRhs, IntegerType* aType) {
        return nf().binaryExpr(CORE_BIT_AND, aLhs, aRhs, aType);
    }
    Expr* bitOr(Expr* aLhs, Expr* aRhs, Type* aType) { return nf().binaryExpr(CORE_BIT_OR, aLhs, aRhs, aType); }
    Expr* constSlice(Expr* aExpr, int aLeft, int aRight) {
        return sliceExpr(aExpr, uint8E(aLeft), uint8E(aRight), unsignedOf(aLeft - aRight + 1));
    }
    Expr* sliceExpr(Expr* aExpr, Expr* aLeft, Expr* aRight, Type* aType) {
        Expr* e = Expr::cast(nf().newNode(CORE_SLICE));
        e->setInData(0, aExpr);
        e->setInData(1, aLeft);
        e->setInData(2, aRight);
        return nf().completeNodeInitialization(e, aType);
    }
    // aValue takes aOld's place, reinterpreted as aOld's type when the types differ.
    void replace(Expr* aOld, Expr* aValue) {
        // The strip node keeps the bits and changes only the type, so the consumer of aOld still
        // sees the type it was built for.
        if (!aOld->type() || !aOld->type()->equals(aValue->type()))
            aValue = nf().stripExpr(aValue, aOld->type());
        aOld->markAndReplaceWith(aValue);
    }
    static bool constIndex(const Expr* aExpr, int* aValue) {
        const ConstExpr* c = ConstExpr::cast(aExpr);
        const QuasiNumericConst* k = c ? QuasiNumericConst::cast(c->value()) : nullptr;
        // On failure aValue is left untouched; reduceBounds relies on this for the defaults it has
        // already stored.
        if (!k || !k->fitsInHostInt())
            return false;
        *aValue = k->toHostInt();
        return true;
    }

    void lowerSlice(Expr* aExpr) {
        Expr* x = Expr::cast(aExpr->inData(0));
        Type* r = aExpr->type();
        if (!x || !typeCheck(r) || !typeCheck(x->type()))
            return;
        Type* xt = x->type();
        IntegerType* u = container(xt);
        if (!u)
            return;
        x = strip(x, u);
        Expr* value = nullptr;
        int l = 0, rr = 0;
        Expr* left = Expr::cast(aExpr->inData(1));
        Expr* right = Expr::cast(aExpr->inData(2));
        // Constant indices can be checked here and now; otherwise the slice takes the variable
        // path below, where no range check is made.
        if (constIndex(left, &l) && constIndex(right, &rr)) {
            if (rr < 0) {
                client_assertion_failed(kPath, 173, "Internal Error: invalid slice right index");
                return;
            }
            // The highest valid index is the width less one: 7 for 8 bits.
            if (l >= bits(xt)) {
                client_assertion_failed(kPath, 177, "Internal Error: invalid slice left index");
                return;
            }
            if (l < rr) {
                client_assertion_failed(kPath, 181, "Internal Error: left index should be great right index");
                return;
            }
            // With the checks above, the widths agree only for a slice from the top bit down to 0,
            // and then the operand is the value. Otherwise, bits 5 to 2 of the 8-bit 180 give 180
            // >> 2 = 45, and 45 & 15 = 13 for a 4-bit result. The shift is logical, so a sign bit
            // is not smeared into the result.
            if (l - rr + 1 != bits(xt)) {
                Expr* y = rr != 0 ? lshr(x, int32E(rr), u) : x;
                value = bitAnd(y, ones(container(y->type()), bits(r)), u);
            } else {
                value = x;
            }
        } else {
            // Only the right index is needed, as the width comes from the result type: 4 bits from
            // i upwards are (x >> i) & 15. The index is cloned because the original still belongs
            // to the slice.
            Expr* shift = nf().castExpr(nf().cloneExpr(right), u);
            Expr* y = lshr(x, shift, u);
            value = bitAnd(y, ones(container(y->type()), bits(r)), u);
        }
        // The assignment goes on the edge into the statement, so without a statement or such an
        // edge the slice stays.
        Stmt* root = aExpr->root();
        if (!root || !root->inEdge(0))
            return;
        Expr* cast = nf().castExpr(value, r);
        Var* temp = fF.localV(r, fF.fcn()->unusedVarName("slice_temp"));
        ExprStmt* assign = nf().exprStmt(nf().assignExpr(nf().varExpr(temp), cast));
        // Gives the assignment expression the type of the value it stores.
        if (Expr* a = Expr::cast(assign->inData(0)))
            a->setType(cast->type());
        root->cfg()->insertStmt(root->inEdge(0), assign);
        // The variable expression alone serves as the target of the assignment; reading the value
        // takes a dereference.
        replace(aExpr, nf().derefExpr(nf().varExpr(temp), r));
    }

    void lowerConcat(Expr* aExpr) {
        Expr* a = Expr::cast(aExpr->inData(0));
        Expr* b = Expr::cast(aExpr->inData(1));
        if (!a || !b || aExpr->numInData() != 2 || !typeCheck(a->type()) || !typeCheck(b->type()))
            return;
        IntegerType* ua = container(a->type());
        IntegerType* ub = container(b->type());
        if (!ua || !ub)
            return;
        a = strip(a, ua);
        b = strip(b, ub);
        // Widths are taken after stripping, from the integers that are really joined.
        const int na = bits(a->type()), nb = bits(b->type());
        // A signed operand is read as unsigned through a slice of all its bits.
        if (a->type()->isSigned())
            a = constSlice(a, na - 1, 0);
        // Widening a signed b would fill the upper half with its sign. With a = 1 and b = -1, both
        // of 4 bits, b has to count as 15 to give 16 + 15 = 31; as 255 it would overwrite a. The
        // slice made here is lowered in a later round.
        if (b->type()->isSigned())
            b = constSlice(b, nb - 1, 0);
        const int n = na + nb;
        // 64 + 64 bits are accepted; 64 + 65 are reported and the concatenation stays.
        if (n > kMaxConcatBits) {
            client_assertion_failed(kPath, 226, "Concat output cannot be more than 128 bits");
            return;
        }
        IntegerType* big = unsignedOf(n);
        // Widened before the shift: in its own width, a would lose its bits when moved up by nb.
        Expr* hi = shl(nf().castExpr(a, big), int32E(nb), big);
        replace(aExpr, bitOr(hi, nf().castExpr(b, big), big));
    }

    void lowerRotate(Expr* aExpr) {
        Expr* x = Expr::cast(aExpr->inData(0));
        Expr* s = Expr::cast(aExpr->inData(1));
        if (!x || !s || !typeCheck(aExpr->type()))
            return;
        IntegerType* u = container(x->type());
        if (!u)
            return;
        const int n = u->numBits();
        if (!IntegerType::isa(s->type())) {
            client_assertion_failed(kPath, 243, "IntegerType::isa(rhs->type())");
            return;
        }
        Expr* first = nullptr;
        Expr* second = nullptr;
        bool nonzero = true;
        if (ConstExpr* c = ConstExpr::cast(s)) {
            const QuasiNumericConst* k = QuasiNumericConst::cast(c->value());
            if (!k || !k->fitsInHostInt()) {
                client_assertion_failed(kPath, 251, "k->fitsInHostInt()");
                return;
            }
            // The amount is taken as unsigned first: -1 rotates by n - 1.
            const unsigned amount = static_cast<unsigned>(k->toHostInt()) % static_cast<unsigned>(n);
            // An amount that is a multiple of the width leaves x as it is, which also avoids a
            // shift by the full width. For 8 bits, 11 becomes 3 with a counterpart of 5, while 8
            // becomes 0.
            nonzero = amount != 0;
            first = int32E(amount);
            second = int32E(n - static_cast<int>(amount));
        } else {
            // As for a constant, the amount is read as unsigned: a negative one would shift by a
            // negative count. The second amount is reduced again so that a multiple of the width
            // shifts by 0, not by the full width.
            IntegerType* st = fTypes.uint32T();
            Expr* us = s->type()->equals(st) ? s : nf().castExpr(s, st);
            // For 8 bits and an amount of 8, first is 0 and second is (8 - 0) % 8 = 0, so the
            // result is x | x = x. For 3 they are 3 and 5.
            first = nf().binaryExpr(CORE_MOD, us, intE(st, n), st);
            Expr* back = nf().binaryExpr(CORE_MINUS, intE(st, n), nf().cloneExpr(first), st);
            second = nf().binaryExpr(CORE_MOD, back, intE(st, n), st);
        }
        x = strip(x, u);
        Expr* value = x;
        if (nonzero) {
            // Each of the two shifts needs its own copy of the operand. Left and right rotation
            // differ only in which shift gets which amount.
            Expr* x2 = nf().cloneExpr(x);
            value = aExpr->op() == CORE_ROTATE_LEFT ? bitOr(shl(x, first, u), lshr(x2, second, u), u)
                                                    : bitOr(lshr(x, first, u), shl(x2, second, u), u);
        }
        replace(aExpr, value);
    }

    // The bits a reduction covers: its index operands when it has constant ones, else all.
    bool reduceBounds(Expr* aExpr, Expr* aX, int* aLeft, int* aRight) {
        *aLeft = bits(aX->type()) - 1;
        *aRight = 0;
        // Without index operands the whole width counts, 7 to 0 for 8 bits. If an index is not
        // constant, the reduction is left alone without a report.
        if (aExpr->numInData() >= 3 &&
            !(constIndex(Expr::cast(aExpr->inData(1)), aLeft) && constIndex(Expr::cast(aExpr->inData(2)), aRight)))
            return false;
        if (*aRight < 0) {
            client_assertion_failed(kPath, 282, "Internal Error: invalid xor_reduce right index");
            return false;
        }
        if (*aLeft >= bits(aX->type())) {
            client_assertion_failed(kPath, 286, "Internal Error: invalid xor_reduce left index");
            return false;
        }
        if (*aLeft < *aRight) {
            client_assertion_failed(kPath, 290, "Internal Error: left index should be great right index");
            return false;
        }
        return true;
    }

    void lowerXorReduce(Expr* aExpr) {
        Expr* x = Expr::cast(aExpr->inData(0));
        int l = 0, r = 0;
        if (!x || !reduceBounds(aExpr, x, &l, &r) || !typeCheck(x->type()) || !typeCheck(aExpr->type()))
            return;
        IntegerType* b1 = unsignedOf(1);
        Expr* value = nullptr;
        // One single-bit slice per position, joined by exclusive or from the top down: bits 2 to 0
        // of 6 give 1 ^ 1 ^ 0 = 0. The slices are turned into shifts and masks in the next round.
        for (int p = l; p >= r; --p) {
            Expr* bit = sliceExpr(nf().cloneExpr(x), uint8E(p), uint8E(p), b1);
            value = value ? nf().binaryExpr(CORE_BIT_XOR, value, bit, b1) : bit;
        }
        if (!value) {
            client_assertion_failed(kPath, 307, "Invalid xor_reduce operation");
            return;
        }
        replace(aExpr, value);
    }

    void lowerOrAndReduce(Expr* aExpr) {
        Expr* x = Expr::cast(aExpr->inData(0));
        int l = 0, r = 0;
        if (!x || !reduceBounds(aExpr, x, &l, &r) || !typeCheck(x->type()) || !typeCheck(aExpr->type()))
            return;
        // The slice keeps the signedness of x, and this decides below what a value with all bits
        // set looks like.
        IntegerType* st = fTypes.integerType(l - r + 1, x->type()->isSigned());
        Expr* slice = sliceExpr(nf().cloneExpr(x), uint8E(l), uint8E(r), st);
        Expr* cmp = nullptr;
        // All bits set means -1 in a signed slice and 2^n - 1 in an unsigned one, so 4 bits
        // compare with -1 or 15. The or-reduction only asks whether the slice differs from 0.
        if (aExpr->op() == CORE_AND_REDUCE)
            cmp = nf().equalExpr(slice, st->isSigned() ? intE(st, -1) : ones(st, st->numBits()));
        else if (aExpr->op() == CORE_OR_REDUCE)
            cmp = nf().notEqualExpr(slice, intE(st, 0));
        else {
            client_assertion_failed(kPath, 326, "Internal Error, Unexpected reduction operator");
            return;
        }
        // A conversion and not the reinterpretation done by replace: the truth value of the
        // comparison has to carry over into the result type.
        aExpr->markAndReplaceWith(nf().castExpr(cmp, aExpr->type()));
    }

    CoreConstructionFacade fF;
    TypeFactory fTypes;
    ConstFactory fConsts;
};
} // namespace

void cg_lower_bit_ops_for_c_scope(Scope* aScope, const transform::NeedsBitOpsLowered& aPredicate) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next()) {
        Fcn* f = Fcn::cast(s);
        // Functions without a cfg are skipped before the predicate is asked.
        if (!f || !f->cfg() || !aPredicate.hasBitOps(f))
            continue;
        // One object per function, because its construction facade is bound to that function and
        // creates the slice temporaries there.
        BitOpsForC lowering(f);
        lowering.lowerCfg(f->cfg());
    }
}

namespace transform {
void LowerBitOpsForC::processScope(Scope* aScope) const {
    cg_lower_bit_ops_for_c_scope(aScope, *fPredicate);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(LowerBitOpsForC)
