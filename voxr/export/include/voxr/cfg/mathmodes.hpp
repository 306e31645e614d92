#pragma once
// Math modes of an expression and the kinds of check expressions.

#include <cstdint>

namespace CG {

// 2 is accepted and behaves as wrap.
enum OverflowMode : std::uint8_t { OverflowWrap = 0, OverflowSaturate = 1, OverflowPlain = 2 };

// Rounding modes in the fixed-point library's numbering.
enum RoundingMode : std::uint8_t {
    RoundZero = 0,
    RoundNearest = 1,
    RoundCeiling = 2,
    RoundFloor = 3,
    RoundSimplest = 4,
    RoundRound = 5,
    RoundConvergent = 6
};

struct MathModes {
    OverflowMode fOverflow = OverflowWrap;
    RoundingMode fRounding = RoundFloor;
    bool fBreakOnOverflow = false;
    bool fBreakOnDivByZero = false;

    bool saturates() const { return (fOverflow & ~2u) != 0; }
    bool equals(const MathModes& aOther) const {
        return (fOverflow == aOther.fOverflow || (!saturates() && !aOther.saturates())) &&
               fRounding == aOther.fRounding && fBreakOnOverflow == aOther.fBreakOnOverflow &&
               fBreakOnDivByZero == aOther.fBreakOnDivByZero;
    }
    bool operator==(const MathModes&) const = default;
};

} // namespace CG

// Kinds of check expressions (CORE_CHECK).
enum CG_Node_CheckEnum : int {
    CG_CHECK_STATIC_BOUNDS = 0,
    CG_CHECK_INTEGER = 1,
    CG_CHECK_PASS_THROUGH = 2,
    CG_CHECK_NOT_NAN = 3,
    CG_CHECK_NON_NEGATIVE = 4,
    CG_CHECK_KIND_5 = 5,
    CG_CHECK_AUTOVERIFIER = 6,
    CG_CHECK_UNGROUPED = 7,
    CG_CHECK_DYNAMIC_BOUNDS = 8,
    CG_CHECK_DESIGN_RANGE = 9,
    CG_CHECK_TRACEABILITY = 10
};
