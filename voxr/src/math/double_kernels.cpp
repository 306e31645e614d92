// Double-precision transcendental kernels: the C library's routines behind the special-value
// rules that constant folding relies on (those rules must not depend on the library).

#include <cmath>

#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

namespace CG::Math {

double acos(double aX) {
    return std::acos(aX);
}
double asin(double aX) {
    return std::asin(aX);
}
double atan(double aX) {
    return std::atan(aX);
}

double atan2(double aY, double aX) {
    // Libraries disagree on the signed zeros; folding always gives +0 here.
    if (isZeroBits(aY) && isZeroBits(aX))
        return 0.0;
    return std::atan2(aY, aX);
}

double asinh(double aX) {
    return std::asinh(aX);
}
double atanh(double aX) {
    return std::atanh(aX);
}
double sin(double aX) {
    return std::sin(aX);
}
double cos(double aX) {
    return std::cos(aX);
}
double tan(double aX) {
    return std::tan(aX);
}

void sincos(double aX, double* aSin, double* aCos) {
    // Separate calls, so the pair is bit for bit what sin and cos give.
    *aSin = std::sin(aX);
    *aCos = std::cos(aX);
}

double sinh(double aX) {
    return std::sinh(aX);
}
double cosh(double aX) {
    return std::cosh(aX);
}
double tanh(double aX) {
    return std::tanh(aX);
}
double exp(double aX) {
    return std::exp(aX);
}
double log(double aX) {
    return std::log(aX);
}
double log10(double aX) {
    return std::log10(aX);
}
double log1p(double aX) {
    return std::log1p(aX);
}

double pow(double aX, double aY) {
    if (aY == 2.0)
        return aX * aX;
    if (aY == 1.0)
        return aX;
    if (aY == 0.0 && !isNaNBits(aX))
        return 1.0;
    if (aY == -1.0)
        return 1.0 / aX;
    if (isNaNBits(aX) || isNaNBits(aY))
        return kDoubleNaN;
    if (isInfBits(aY) && absBits(aX) == 1.0)
        return kDoubleNaN;
    return std::pow(aX, aY);
}

double hypot(double aX, double aY) {
    if (aY == 0.0)
        return absBits(aX);
    if (isNaNBits(aX) || isNaNBits(aY))
        return kDoubleNaN;
    return std::hypot(aX, aY);
}

double sqrt(double aX) {
    return std::sqrt(aX);
}
float sqrtf(float aX) {
    return std::sqrt(aX);
}
double fmod(double aX, double aY) {
    return std::fmod(aX, aY);
}
float fmodf(float aX, float aY) {
    return std::fmod(aX, aY);
}

} // namespace CG::Math
