#pragma once
// Helpers shared by the single-precision kernels (not part of the library's interface).

#include <cfloat>
#include <cstdint>

#include "voxr/math/fpbits.hpp"

// The kernels are specified operation by operation in single precision; a host that evaluates
// float expressions in a wider format would give other bits.
static_assert(FLT_EVAL_METHOD == 0, "the math kernels need float and double arithmetic in their own precision");

namespace CG::Math::detail {

constexpr float F(std::uint32_t aBits) {
    return floatFromBits(aBits);
}
inline std::int32_t wordOf(float aX) {
    return static_cast<std::int32_t>(bitsOf(aX));
}
inline float fromWord(std::int32_t aWord) {
    return floatFromBits(static_cast<std::uint32_t>(aWord));
}
// The value with the low 12 bits of its pattern cleared.
inline float hiPart(float aX) {
    return fromWord(wordOf(aX) & static_cast<std::int32_t>(0xFFFFF000u));
}

inline constexpr float kNaN = kFloatNaN;

// x - n*pi/2 as y[0] + y[1]; returns n (only n mod 8 is meaningful for huge arguments).
int rem_pio2f(float aX, float* aY);
float ksinf(float aX, float aY, int aIy);
float kcosf(float aX, float aY);
float ktanf(float aX, float aY, int aK);

} // namespace CG::Math::detail
