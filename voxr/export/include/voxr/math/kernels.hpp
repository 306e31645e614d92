#pragma once
// Scalar math kernels of the IR library, one set per precision. Constant folding evaluates math
// intrinsics with these and nothing else, so that a folded constant does not depend on the host.
//
// - Exact kernels (floor, ceil, round, rem, mumod, frexp, scalbn and their single forms) are
//   computed on the bits and are the same everywhere.
// - Single-precision transcendental kernels are computed entirely in single precision with our
//   own reductions, polynomials and constants.
// - Double-precision transcendental kernels are the C library's routines behind the special-value
//   rules stated below (pow, atan2, hypot).
// - sqrt and fmod are always the C runtime's (both are correctly rounded or exact by IEEE).
//
// No kernel reports anything: domain errors give NaN, overflow a signed infinity, underflow a
// signed zero. A NaN that a kernel makes itself is the quiet NaN with the sign bit set.

namespace CG::Math {

// --- double precision: transcendental ---------------------------------------------------------
double acos(double aX);
double asin(double aX);
double atan(double aX);
// Both arguments zeros (any signs) give +0; otherwise the library's atan2.
double atan2(double aY, double aX);
double asinh(double aX);
double atanh(double aX);
double sin(double aX);
double cos(double aX);
double tan(double aX);
// Exactly (sin(aX), cos(aX)).
void sincos(double aX, double* aSin, double* aCos);
double sinh(double aX);
double cosh(double aX);
double tanh(double aX);
double exp(double aX);
double log(double aX);
double log10(double aX);
double log1p(double aX);
// y == 2: x*x; y == 1: x; y == 0 and x not NaN: 1; y == -1: 1/x; a NaN operand: NaN;
// y infinite and |x| == 1: NaN; otherwise the library's pow.
double pow(double aX, double aY);
// y zero: |x|; a NaN operand: NaN (a NaN wins over an infinity); otherwise the library's hypot.
double hypot(double aX, double aY);

// --- exact kernels, double and single ---------------------------------------------------------
double floor(double aX);
float floorf(float aX);
double ceil(double aX);
float ceilf(float aX);
// Nearest integer, halves away from zero; never rounds twice (0.49999997f gives 0).
double round(double aX);
float roundf(float aX);
// Remainder of the division truncated toward zero, with the sign of aX. NaN for a zero aY or a
// non-finite operand (unlike fmod, an infinite divisor gives NaN).
double rem(double aX, double aY);
float remf(float aX, float aY);
// Modulus with the sign of aY: aX for a zero aY, NaN for a non-finite operand.
double mumod(double aX, double aY);
float mumodf(float aX, float aY);
// Mantissa in [0.5, 1) with aX's sign, and the exponent through aExp (0 for zero, inf, NaN).
double frexp(double aX, int* aExp);
float frexpf(float aX, int* aExp);
// aX * 2^aN, exact but for IEEE overflow and gradual underflow.
double scalbn(double aX, int aN);
float scalbnf(float aX, int aN);

// --- single precision: transcendental ---------------------------------------------------------
float sinf(float aX);
float cosf(float aX);
float tanf(float aX);
// Exactly (sinf(aX), cosf(aX)) from one argument reduction.
void sincosf(float aX, float* aSin, float* aCos);
float asinf(float aX);
float acosf(float aX);
float atanf(float aX);
float atan2f(float aY, float aX);
float asinhf(float aX);
float atanhf(float aX);
float expf(float aX);
float expm1f(float aX);
float logf(float aX);
float log10f(float aX);
float log1pf(float aX);
float powf(float aX, float aY);
float sinhf(float aX);
float coshf(float aX);
float tanhf(float aX);
float hypotf(float aX, float aY);

// --- the C runtime's correctly rounded square root and exact fmod -----------------------------
double sqrt(double aX);
float sqrtf(float aX);
double fmod(double aX, double aY);
float fmodf(float aX, float aY);

// --- one name for both precisions, for code written once as a template --------------------------
inline float acos(float aX) {
    return acosf(aX);
}
inline float asin(float aX) {
    return asinf(aX);
}
inline float atan(float aX) {
    return atanf(aX);
}
inline float atan2(float aY, float aX) {
    return atan2f(aY, aX);
}
inline float asinh(float aX) {
    return asinhf(aX);
}
inline float atanh(float aX) {
    return atanhf(aX);
}
inline float sin(float aX) {
    return sinf(aX);
}
inline float cos(float aX) {
    return cosf(aX);
}
inline float tan(float aX) {
    return tanf(aX);
}
inline void sincos(float aX, float* aSin, float* aCos) {
    sincosf(aX, aSin, aCos);
}
inline float sinh(float aX) {
    return sinhf(aX);
}
inline float cosh(float aX) {
    return coshf(aX);
}
inline float tanh(float aX) {
    return tanhf(aX);
}
inline float exp(float aX) {
    return expf(aX);
}
inline float log(float aX) {
    return logf(aX);
}
inline float log10(float aX) {
    return log10f(aX);
}
inline float log1p(float aX) {
    return log1pf(aX);
}
inline float pow(float aX, float aY) {
    return powf(aX, aY);
}
inline float hypot(float aX, float aY) {
    return hypotf(aX, aY);
}
inline float floor(float aX) {
    return floorf(aX);
}
inline float ceil(float aX) {
    return ceilf(aX);
}
inline float round(float aX) {
    return roundf(aX);
}
inline float rem(float aX, float aY) {
    return remf(aX, aY);
}
inline float mumod(float aX, float aY) {
    return mumodf(aX, aY);
}
inline float frexp(float aX, int* aExp) {
    return frexpf(aX, aExp);
}
inline float scalbn(float aX, int aN) {
    return scalbnf(aX, aN);
}
inline float sqrt(float aX) {
    return sqrtf(aX);
}
inline float fmod(float aX, float aY) {
    return fmodf(aX, aY);
}

} // namespace CG::Math
