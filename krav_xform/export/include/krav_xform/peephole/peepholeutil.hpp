#pragma once
// Tests on types and constants that the core rules of every family share, and the one way of putting
// a replacement into an expression's place without changing the type its consumer sees.

#include <optional>

#include "fxp/datavalue.hpp"
#include "fxp/mathmode.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

class BinaryExpr;
class QuasiNumericConst;

// What is known of an integral value's magnitude: every value v has |v| < 2^msb. All zero for a type
// that is not integral.
struct BitRange {
    int isInteger = 0;
    int isUnsigned = 0;
    int msb = 0;
};

// The fixed-point library's mode for an expression's math modes; none for a rounding it does not know.
std::optional<FXP::MathMode> fxpMathModeOf(const MathModes& aModes);
// The expression to put in aOld's place: aNew itself when the types agree, else aNew converted to
// aOld's type (a constant of that type when the value fits exactly, a cast otherwise).
Expr* castToOldType(PHC_Env* aEnv, Expr* aOld, Expr* aNew);
// The value of an integral constant (through value-keeping casts) that a host int holds, else -1.
int constHostIntValue(Expr* aExpr);
// An integer of at most 64 stored bits (slope 1, no bias) as a host number; false for any other value.
// The rules ask this of most constants they meet, and the exact comparisons cost far more.
bool smallIntegerOf(const FXP::DataValue& aValue, __int128& oValue);
// The same of a constant's value, from the word the constant keeps where it keeps one: the value is
// made only for a wide one.
bool smallIntegerOf(const QuasiNumericConst* aConst, __int128& oValue);
// The bounds of an integer type of at most 64 bits as host numbers; false for any other type.
bool smallIntegerBounds(const Type* aType, __int128& oMin, __int128& oMax);
// Types that hold no infinity or NaN (boolean, character, fixed point, integers; floating types only on
// a target without non-finite values).
bool isFiniteOnlyType(Type* aType);
bool isFiniteOnlyTypeForTarget(PHC_Env* aEnv, Type* aType);
bool isSignedType(Type* aType);
BitRange typeBitRange(Type* aType);
// As typeBitRange, narrowed through casts from smaller unsigned operands.
BitRange exprBitRange(Expr* aExpr);
// No type, not fixed point, or fixed point with bias 0 and a power-of-two slope.
bool isPow2ScaledType(Expr* aExpr);
bool isNonZeroConst(Expr* aExpr);
// k when aValue is 2^k for k >= 0, else -1.
int exactLog2(double aValue);
// Two constant operands neither of whose values fits the other's type.
bool constOperandsMisfit(BinaryExpr* aExpr);
// The nearest ancestor of aConst without node flag bit 29 derives its tags from aConst.
void deriveTagUpward(Expr* aConst);

// Shared tests of the identity and self-cancelling rules.
// A zero that is no identity: of a fixed-point type with a bias that is not 0.
bool isZeroBiasException(Type* aType);
// Both expressions surely compute the same value.
bool equalExprsSurely(Expr* aA, Expr* aB);

// Cheap tests a rule makes before its own, where they are necessary for it to fire: most expressions a
// rule is offered fail them, and the rule's own tests cost far more.
// A constant, seen through any casts (what a value read past value-keeping casts needs).
inline bool constUnderCasts(const Node* aNode) {
    while (CastExpr::isa(aNode))
        aNode = aNode->inData(0);
    return ConstExpr::isa(aNode);
}
inline bool hasConstOperand(const Node* aExpr) {
    return constUnderCasts(aExpr->inData(0)) || constUnderCasts(aExpr->inData(1));
}
// Operands that may be equal trees: the first things equalExprsSurely requires, of the two operands and
// of the variables they read, where they read one each.
inline bool mayHaveEqualOperands(const Node* aExpr) {
    const Node* a = aExpr->inData(0);
    const Node* b = aExpr->inData(1);
    if (!a || !b || a == b)
        return a && a == b;
    if (a->op() != b->op())
        return false;
    const VarExpr* va = VarExpr::cast(a->inData(0));
    const VarExpr* vb = VarExpr::cast(b->inData(0));
    return !va || !vb || va == vb || va->var() == vb->var();
}

} // namespace CG
