// Core rules over the bits an unsigned integer expression is known to hold: a mask or a set of bits
// that changes nothing, a value the known bits fix, an inner constant whose bits the outer operation
// throws away, a quotient or remainder of a value below the divisor, chains of constant factors and
// shifts, and comparisons with a constant that an inner constant operation can move into or the
// known bits decide.
//
// Only unsigned integer types up to 64 bits, every node of the pattern of the one type, with wrapping
// overflow: there each operation is exact arithmetic modulo 2^width, which is what the rewrites rely
// on. No rule drops an operand with effects.

#include <cstdint>

#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

// The unsigned integer type of aExpr when the rules work on it, else null.
IntegerType* wordType(Expr* aExpr) {
    // A matrix type is no integer type.
    IntegerType* t = aExpr ? IntegerType::cast(aExpr->type()) : nullptr;
    if (!t || t->isSigned() || t->numBits() < 1 || t->numBits() > 64)
        return nullptr;
    return t;
}

// Types come from the context's factory, one object each mostly: the pointers first.
bool sameType(const Type* aA, const Type* aB) {
    return aA == aB || (aA && aB && aA->equals(aB));
}

std::uint64_t maskOf(const IntegerType* aType) {
    return aType->numBits() == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << aType->numBits()) - 1;
}

// A node of the pattern that may overflow: of aType, wrapping, no break on overflow. (The bitwise
// operations cannot overflow: of aType is all they need.)
bool wraps(Expr* aExpr, const IntegerType* aType) {
    return aExpr && sameType(aExpr->type(), aType) && !aExpr->breakpointOnOverflow() &&
           PeepholeTools::hasSimpleMathModes(aExpr);
}

// The value of a constant expression of aType (an integer of the usual scale: the stored word is the
// value).
bool wordConst(Expr* aExpr, const IntegerType* aType, std::uint64_t& aValue) {
    ConstExpr* c = ConstExpr::cast(aExpr);
    if (!c || !sameType(c->type(), aType))
        return false;
    const IntegerConst* k = IntegerConst::cast(c->value());
    if (!k)
        return false;
    aValue = k->fxpValue().oneWord() & maskOf(aType);
    return true;
}

// The count of a shift by a constant below aWidth, else -1.
int shiftCount(Expr* aCount, int aWidth) {
    ConstExpr* c = ConstExpr::cast(aCount);
    const IntegerType* t = c ? IntegerType::cast(c->type()) : nullptr;
    const IntegerConst* k = t && t->numBits() <= 64 ? IntegerConst::cast(c->value()) : nullptr;
    if (!k)
        return -1;
    // Sign-extended when signed: a negative count is no count here.
    const std::int64_t n = static_cast<std::int64_t>(k->fxpValue().oneWord());
    return n >= 0 && n < aWidth ? static_cast<int>(n) : -1;
}

// A quotient that rounds down: for unsigned words, the only one the rules reason about.
bool roundsDown(Expr* aExpr) {
    const MathModes& m = aExpr->mathModes();
    return m.fRounding == RoundFloor || m.fRounding == RoundZero;
}

// Bits known 0 and known 1.
struct Known {
    std::uint64_t zero = 0;
    std::uint64_t one = 0;
};

int trailingOnes(std::uint64_t aBits) {
    int n = 0;
    while (n < 64 && ((aBits >> n) & 1))
        ++n;
    return n;
}

std::uint64_t lowBits(int aCount) {
    return aCount >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << aCount) - 1;
}

// The bits at or above the highest bit of aMax, all of them 0 in a value no greater than aMax.
std::uint64_t aboveMax(std::uint64_t aMax, std::uint64_t aMask) {
    int n = 0;
    while (n < 64 && (aMax >> n))
        ++n;
    return ~lowBits(n) & aMask;
}

// A few levels deep only: the rules run at every node, so the cost stays linear in the tree.
constexpr int kKnownDepth = 4;

Known knownBits(Expr* aExpr, const IntegerType* aType, int aDepth) {
    const std::uint64_t mask = maskOf(aType);
    Known r;
    std::uint64_t v = 0;
    if (wordConst(aExpr, aType, v)) {
        r.zero = ~v & mask;
        r.one = v;
        return r;
    }
    if (aDepth <= 0 || !aExpr)
        return r;
    const int op = aExpr->op();
    // Variables, calls and the rest first, before the type is asked.
    if (op != CORE_CAST && op != CORE_BIT_AND && op != CORE_BIT_OR && op != CORE_BIT_XOR && op != CORE_SHIFT_LEFT &&
        op != CORE_SHIFT_RIGHT_LOGICAL && op != CORE_DIV && op != CORE_MOD && op != CORE_ADD && op != CORE_MINUS &&
        op != CORE_MUL)
        return r;
    if (!sameType(aExpr->type(), aType))
        return r;
    if (op == CORE_CAST) {
        // A narrower unsigned value widened: its own bits, zeros above.
        Expr* x = operand(aExpr, 0);
        const IntegerType* from = x ? IntegerType::cast(x->type()) : nullptr;
        if (from && !from->isSigned() && from->numBits() < aType->numBits()) {
            const Known k = knownBits(x, from, aDepth - 1);
            r.zero = (k.zero | ~maskOf(from)) & mask;
            r.one = k.one;
        } else if (x && BoolType::isa(x->type())) {
            r.zero = ~std::uint64_t(1) & mask;
        }
        return r;
    }
    if (!BinaryExpr::isa(aExpr))
        return r;
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b)
        return r;
    switch (op) {
    case CORE_BIT_AND:
    case CORE_BIT_OR:
    case CORE_BIT_XOR: {
        const Known ka = knownBits(a, aType, aDepth - 1);
        const Known kb = knownBits(b, aType, aDepth - 1);
        if (op == CORE_BIT_AND) {
            r.zero = ka.zero | kb.zero;
            r.one = ka.one & kb.one;
        } else if (op == CORE_BIT_OR) {
            r.zero = ka.zero & kb.zero;
            r.one = ka.one | kb.one;
        } else {
            r.zero = (ka.zero & kb.zero) | (ka.one & kb.one);
            r.one = (ka.zero & kb.one) | (ka.one & kb.zero);
        }
        return r;
    }
    case CORE_SHIFT_LEFT:
    case CORE_SHIFT_RIGHT_LOGICAL: {
        const int k = shiftCount(b, aType->numBits());
        if (k < 0 || !wraps(aExpr, aType))
            return r;
        const Known ka = knownBits(a, aType, aDepth - 1);
        if (op == CORE_SHIFT_LEFT) {
            r.zero = ((ka.zero << k) | lowBits(k)) & mask;
            r.one = (ka.one << k) & mask;
        } else {
            r.zero = (ka.zero >> k) | (~(mask >> k) & mask);
            r.one = ka.one >> k;
        }
        return r;
    }
    case CORE_DIV:
    case CORE_MOD: {
        std::uint64_t c = 0;
        if (!wordConst(b, aType, c) || c == 0 || !roundsDown(aExpr))
            return r;
        const std::uint64_t max = ~knownBits(a, aType, aDepth - 1).zero & mask;
        r.zero = aboveMax(op == CORE_DIV ? max / c : (max < c ? max : c - 1), mask);
        return r;
    }
    case CORE_ADD:
    case CORE_MINUS:
    case CORE_MUL: {
        if (!wraps(aExpr, aType))
            return r;
        // Low zeros: common ones survive a sum, they add up in a product.
        const int za = trailingOnes(knownBits(a, aType, aDepth - 1).zero);
        const int zb = trailingOnes(knownBits(b, aType, aDepth - 1).zero);
        const int z = op == CORE_MUL ? za + zb : (za < zb ? za : zb);
        r.zero = lowBits(z) & mask;
        return r;
    }
    default:
        return r;
    }
}

Known knownOf(Expr* aExpr, const IntegerType* aType) {
    return knownBits(aExpr, aType, kKnownDepth);
}

// A bound no value of aExpr exceeds: the known bits', tighter through remainders, quotients, masks
// and right shifts (x % 145 / 244 is 0 though x % 145 may have bit 7 set).
std::uint64_t upperBound(Expr* aExpr, const IntegerType* aType, int aDepth) {
    const std::uint64_t bits = ~knownBits(aExpr, aType, aDepth).zero & maskOf(aType);
    if (aDepth <= 0 || !BinaryExpr::isa(aExpr) || !sameType(aExpr->type(), aType))
        return bits;
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b)
        return bits;
    std::uint64_t c = 0, r = bits;
    switch (aExpr->op()) {
    case CORE_MOD:
        if (wordConst(b, aType, c) && c != 0 && roundsDown(aExpr)) {
            r = upperBound(a, aType, aDepth - 1);
            if (r > c - 1)
                r = c - 1;
        }
        break;
    case CORE_DIV:
        if (wordConst(b, aType, c) && c != 0 && roundsDown(aExpr))
            r = upperBound(a, aType, aDepth - 1) / c;
        break;
    case CORE_BIT_AND: {
        const std::uint64_t ra = upperBound(a, aType, aDepth - 1);
        const std::uint64_t rb = upperBound(b, aType, aDepth - 1);
        r = ra < rb ? ra : rb;
        break;
    }
    case CORE_SHIFT_RIGHT_LOGICAL: {
        const int k = shiftCount(b, aType->numBits());
        if (k >= 0)
            r = upperBound(a, aType, aDepth - 1) >> k;
        break;
    }
    default:
        break;
    }
    return r < bits ? r : bits;
}

std::uint64_t upperOf(Expr* aExpr, const IntegerType* aType) {
    return upperBound(aExpr, aType, kKnownDepth);
}

// aValue of aType as a new constant expression in aExpr's place; aExpr goes with its operands.
Expr* wordInPlaceOf(PHC_Env* aEnv, Expr* aExpr, IntegerType* aType, std::uint64_t aValue) {
    if (cg_expr_has_side_effects(aExpr))
        return nullptr;
    Expr* made = aEnv->nf()->constExpr(aEnv->cf()->unsignedIntegerConst(aType, aValue & maskOf(aType)));
    deriveTag(made, aExpr);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

// The truth aTrue in the comparison aExpr's place.
Expr* truthInPlaceOf(PHC_Env* aEnv, Expr* aExpr, bool aTrue) {
    if (cg_expr_has_side_effects(aExpr) || !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    Expr* made = typedConstExpr(aEnv, aExpr->type(), aTrue ? 1.0 : 0.0);
    if (!made)
        return nullptr;
    deriveTag(made, aExpr);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

// aExpr reduced to its operand aKeep: aExpr goes, its other operand with what it holds.
Expr* keepOperand(PHC_Env* aEnv, Expr* aExpr, int aKeep) {
    Expr* drop = operand(aExpr, 1 - aKeep);
    if (cg_expr_has_side_effects(drop))
        return nullptr;
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(drop);
    return castToOldType(aEnv, aExpr, operand(aExpr, aKeep));
}

// aExpr's operand aIndex, y op c1, replaced by y: the inner node and its constant go.
void skipInner(Expr* aExpr, int aIndex) {
    Expr* inner = operand(aExpr, aIndex);
    Expr* y = operand(inner, 0);
    PeepholeTools::deleteDeep(operand(inner, 1));
    PeepholeTools::deleteShallow(inner);
    aExpr->setInData(aIndex, y);
}

// Operand 0 of aExpr as y op c1 (op one of the bitwise ones, of aType), with c1's value.
bool innerBitwise(Expr* aExpr, const IntegerType* aType, int& aOp, std::uint64_t& aC1) {
    Expr* inner = operand(aExpr, 0);
    if (!inner || !sameType(inner->type(), aType))
        return false;
    aOp = inner->op();
    if (aOp != CORE_BIT_AND && aOp != CORE_BIT_OR && aOp != CORE_BIT_XOR)
        return false;
    return operand(inner, 0) && wordConst(operand(inner, 1), aType, aC1);
}

// The constant operand of aExpr = a op b and its side (operand 1 tried first).
bool constSide(Expr* aExpr, const IntegerType* aType, std::uint64_t& aValue, int& aSide) {
    for (int i = 1; i >= 0; --i)
        if (wordConst(operand(aExpr, i), aType, aValue)) {
            aSide = i;
            return true;
        }
    return false;
}

// y * c or c * y, or y << k, of aType and wrapping: y and the factor.
bool scaled(Expr* aExpr, const IntegerType* aType, Expr*& aY, std::uint64_t& aFactor, int& aConstIndex) {
    if (!aExpr || !wraps(aExpr, aType))
        return false;
    if (aExpr->op() == CORE_MUL) {
        int side = 0;
        if (!constSide(aExpr, aType, aFactor, side) || !operand(aExpr, 1 - side))
            return false;
        aY = operand(aExpr, 1 - side);
        aConstIndex = side;
        return true;
    }
    if (aExpr->op() == CORE_SHIFT_LEFT) {
        const int k = shiftCount(operand(aExpr, 1), aType->numBits());
        if (k < 0 || !operand(aExpr, 0))
            return false;
        aY = operand(aExpr, 0);
        aFactor = (std::uint64_t(1) << k) & maskOf(aType);
        aConstIndex = 1;
        return true;
    }
    return false;
}

} // namespace

// x & c, x | c, x ^ c (the constant on the right, where the table's earlier rules put it).
Expr* bitwise_known_bits(PHC_Env* aEnv, Expr* aExpr) {
    if (!ConstExpr::isa(aExpr->inData(1)) || !aExpr->inData(0) || ConstExpr::isa(aExpr->inData(0)))
        return nullptr;
    IntegerType* t = wordType(aExpr);
    std::uint64_t c = 0;
    if (!t || !wordConst(operand(aExpr, 1), t, c))
        return nullptr;
    Expr* x = operand(aExpr, 0);
    if (!x || ConstExpr::isa(x) || !sameType(x->type(), t))
        return nullptr;
    const std::uint64_t mask = maskOf(t);
    const int op = aExpr->op();
    const Known k = knownOf(x, t);
    if (op == CORE_BIT_AND) {
        if (((k.zero | c) & mask) == mask)
            return keepOperand(aEnv, aExpr, 0);
        if (((k.zero | k.one) & c) == c)
            return wordInPlaceOf(aEnv, aExpr, t, k.one & c);
    } else if (op == CORE_BIT_OR) {
        if ((k.one & c) == c)
            return keepOperand(aEnv, aExpr, 0);
        if (((k.zero | k.one | c) & mask) == mask)
            return wordInPlaceOf(aEnv, aExpr, t, k.one | c);
    } else if (((k.zero | k.one) & mask) == mask) {
        return wordInPlaceOf(aEnv, aExpr, t, k.one ^ c);
    }
    // An inner constant operation whose bits this one decides alone.
    int inner = 0;
    std::uint64_t c1 = 0;
    if (!innerBitwise(aExpr, t, inner, c1))
        return nullptr;
    bool idle = false;
    if (op == CORE_BIT_AND)
        idle = (inner == CORE_BIT_OR || inner == CORE_BIT_XOR) && (c1 & c) == 0;
    else if (op == CORE_BIT_OR)
        idle = (inner == CORE_BIT_AND && ((c1 | c) & mask) == mask) ||
               ((inner == CORE_BIT_OR || inner == CORE_BIT_XOR) && (c1 & ~c) == 0);
    if (!idle)
        return nullptr;
    skipInner(aExpr, 0);
    return aExpr;
}

// x << k and x >>> k by a constant below the width.
Expr* shift_known_bits(PHC_Env* aEnv, Expr* aExpr) {
    if (!ConstExpr::isa(aExpr->inData(1)) || !aExpr->inData(0) || ConstExpr::isa(aExpr->inData(0)))
        return nullptr;
    IntegerType* t = wordType(aExpr);
    if (!t || !wraps(aExpr, t))
        return nullptr;
    const int k = shiftCount(operand(aExpr, 1), t->numBits());
    Expr* x = operand(aExpr, 0);
    if (k < 0 || !x || ConstExpr::isa(x) || !sameType(x->type(), t))
        return nullptr;
    const std::uint64_t mask = maskOf(t);
    const bool left = aExpr->op() == CORE_SHIFT_LEFT;
    // What of x's bits the shift keeps.
    const std::uint64_t kept = left ? mask >> k : mask & ~lowBits(k);
    const Known kx = knownOf(x, t);
    if ((~kx.zero & kept) == 0)
        return wordInPlaceOf(aEnv, aExpr, t, 0);
    int inner = 0;
    std::uint64_t c1 = 0;
    if (!innerBitwise(aExpr, t, inner, c1))
        return nullptr;
    const bool idle = inner == CORE_BIT_AND ? (~c1 & kept) == 0 : (c1 & kept) == 0;
    if (!idle)
        return nullptr;
    skipInner(aExpr, 0);
    return aExpr;
}

// x / c and x % c with x below c; (y / c1) / c2 as one quotient.
Expr* divmod_known_bits(PHC_Env* aEnv, Expr* aExpr) {
    if (!ConstExpr::isa(aExpr->inData(1)) || !aExpr->inData(0) || ConstExpr::isa(aExpr->inData(0)))
        return nullptr;
    IntegerType* t = wordType(aExpr);
    std::uint64_t c = 0;
    if (!t || !wraps(aExpr, t) || !roundsDown(aExpr) || !wordConst(operand(aExpr, 1), t, c) || c == 0)
        return nullptr;
    Expr* x = operand(aExpr, 0);
    if (!x || ConstExpr::isa(x) || !sameType(x->type(), t))
        return nullptr;
    const std::uint64_t mask = maskOf(t);
    const std::uint64_t max = upperOf(x, t);
    if (max < c)
        return aExpr->op() == CORE_DIV ? wordInPlaceOf(aEnv, aExpr, t, 0) : keepOperand(aEnv, aExpr, 0);
    std::uint64_t c1 = 0;
    if (aExpr->op() != CORE_DIV || x->op() != CORE_DIV || !wraps(x, t) || !roundsDown(x) ||
        !wordConst(operand(x, 1), t, c1) || c1 == 0 || !operand(x, 0))
        return nullptr;
    // floor(floor(y / c1) / c) is floor(y / (c1 * c)); past the width that is 0.
    if (c1 > mask / c)
        return wordInPlaceOf(aEnv, aExpr, t, 0);
    Expr* inner = operand(x, 1);
    Expr* made = aEnv->nf()->constExpr(aEnv->cf()->unsignedIntegerConst(t, c1 * c));
    deriveTag(made, inner);
    PeepholeTools::deleteDeep(operand(aExpr, 1));
    aExpr->setInData(1, made);
    skipInner(aExpr, 0);
    return aExpr;
}

// (y * c1) * c2, c2 * (y << k), (y * c1) << k: one factor.
Expr* mul_const_chain(PHC_Env* aEnv, Expr* aExpr) {
    // A constant and a product or shift beside it (a product for a shift: two shifts are the shift
    // rules' business).
    Node* a = aExpr->inData(0);
    Node* b = aExpr->inData(1);
    if (!a || !b)
        return nullptr;
    const bool shift = aExpr->op() == CORE_SHIFT_LEFT;
    Node* beside = ConstExpr::isa(b) ? a : !shift && ConstExpr::isa(a) ? b : nullptr;
    if (!beside || (beside->op() != CORE_MUL && (shift || beside->op() != CORE_SHIFT_LEFT)))
        return nullptr;
    IntegerType* t = wordType(aExpr);
    if (!t || !wraps(aExpr, t))
        return nullptr;
    std::uint64_t outer = 0;
    int outerSide = 0;
    Expr* x = nullptr;
    if (aExpr->op() == CORE_MUL) {
        if (!constSide(aExpr, t, outer, outerSide))
            return nullptr;
        x = operand(aExpr, 1 - outerSide);
    } else {
        const int k = shiftCount(operand(aExpr, 1), t->numBits());
        if (k < 0)
            return nullptr;
        outer = (std::uint64_t(1) << k) & maskOf(t);
        outerSide = 1;
        x = operand(aExpr, 0);
    }
    Expr* y = nullptr;
    std::uint64_t inner = 0;
    int innerSide = 0;
    if (!scaled(x, t, y, inner, innerSide) || ConstExpr::isa(y))
        return nullptr;
    const std::uint64_t factor = (inner * outer) & maskOf(t);
    Expr* made = aEnv->nf()->constExpr(aEnv->cf()->unsignedIntegerConst(t, factor));
    deriveTag(made, operand(x, innerSide));
    Expr* product = aEnv->nf()->binaryExpr(CORE_MUL, y, made, t);
    product->setType(t);
    product->setMathModes(aExpr->mathModes());
    deriveTag(product, aExpr);
    PeepholeTools::deleteDeep(operand(x, innerSide));
    PeepholeTools::deleteShallow(x);
    PeepholeTools::deleteDeep(operand(aExpr, outerSide));
    PeepholeTools::deleteShallow(aExpr);
    return product;
}

// A comparison of an unsigned integer with a constant: an inner constant xor, sum or difference
// moved into the constant (== and !=), or an outcome the known bits fix.
Expr* relop_known_bits(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || ConstExpr::isa(a) == ConstExpr::isa(b))
        return nullptr;
    IntegerType* t = wordType(a);
    if (!t || !b || cg_type_is_any_matrix(aExpr->type()) || aExpr->breakpointOnOverflow())
        return nullptr;
    std::uint64_t c = 0;
    int side = 0;
    if (!constSide(aExpr, t, c, side) || !sameType(b->type(), t))
        return nullptr;
    Expr* x = operand(aExpr, 1 - side);
    if (!x || ConstExpr::isa(x))
        return nullptr;
    const std::uint64_t mask = maskOf(t);
    int op = aExpr->op();
    // As x op c.
    if (side == 0) {
        switch (op) {
        case CORE_LT: op = CORE_GT; break;
        case CORE_GT: op = CORE_LT; break;
        case CORE_LE: op = CORE_GE; break;
        case CORE_GE: op = CORE_LE; break;
        default: break;
        }
    }
    const Known k = knownOf(x, t);
    const std::uint64_t max = upperOf(x, t);
    const std::uint64_t min = k.one;
    const bool differs = ((k.one & ~c) | (k.zero & c)) & mask;
    switch (op) {
    case CORE_EQ:
    case CORE_NE:
        if (differs)
            return truthInPlaceOf(aEnv, aExpr, op == CORE_NE);
        break;
    case CORE_LT:
        if (max < c || min >= c)
            return truthInPlaceOf(aEnv, aExpr, max < c);
        break;
    case CORE_LE:
        if (max <= c || min > c)
            return truthInPlaceOf(aEnv, aExpr, max <= c);
        break;
    case CORE_GT:
        if (min > c || max <= c)
            return truthInPlaceOf(aEnv, aExpr, min > c);
        break;
    case CORE_GE:
        if (min >= c || max < c)
            return truthInPlaceOf(aEnv, aExpr, min >= c);
        break;
    default:
        return nullptr;
    }
    if (op != CORE_EQ && op != CORE_NE)
        return nullptr;
    // y ^ c1 == c is y == c ^ c1; y + c1 == c is y == c - c1; y - c1 == c is y == c + c1;
    // c1 - y == c is y == c1 - c: each a one-to-one map of the words.
    const int inner = x->op();
    if ((inner != CORE_BIT_XOR && inner != CORE_ADD && inner != CORE_MINUS) || !wraps(x, t))
        return nullptr;
    std::uint64_t c1 = 0;
    int innerSide = 0;
    if (!constSide(x, t, c1, innerSide))
        return nullptr;
    Expr* y = operand(x, 1 - innerSide);
    if (!y || ConstExpr::isa(y))
        return nullptr;
    std::uint64_t moved = 0;
    if (inner == CORE_BIT_XOR)
        moved = c ^ c1;
    else if (inner == CORE_ADD)
        moved = c - c1;
    else
        moved = innerSide == 1 ? c + c1 : c1 - c;
    Expr* made = aEnv->nf()->constExpr(aEnv->cf()->unsignedIntegerConst(t, moved & mask));
    deriveTag(made, operand(aExpr, side));
    PeepholeTools::deleteDeep(operand(x, innerSide));
    PeepholeTools::deleteShallow(x);
    PeepholeTools::deleteDeep(operand(aExpr, side));
    aExpr->setInData(1 - side, y);
    aExpr->setInData(side, made);
    return aExpr;
}

} // namespace CG::peephole
