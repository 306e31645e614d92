// Exact kernels, written once for both precisions on the bit patterns: floor, ceil, round, the
// truncated remainder behind rem and mumod, frexp and scalbn.

#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

namespace CG::Math {

namespace {

template <typename T> using Fmt = FpFormat<T>;

template <typename T> int biasedExponent(typename Fmt<T>::Bits aBits) {
    return static_cast<int>((aBits & Fmt<T>::kExpMask) >> Fmt<T>::kMantBits);
}

// Truncation toward zero; signed zeros, infinities and NaN pass unchanged.
template <typename T> T truncT(T aX) {
    using F = Fmt<T>;
    typename F::Bits b = bitsOfT(aX);
    int e = biasedExponent<T>(b) - F::kBias;
    if (e >= F::kMantBits) // integral, infinite or NaN
        return aX;
    if (e < 0)
        return signedZero(aX);
    typename F::Bits frac = F::kFracMask >> e;
    return fromBitsT<T>(b & ~frac);
}

template <typename T> T floorT(T aX) {
    T t = truncT(aX);
    // t is integral and below 2^mant in magnitude, so t - 1 is exact. Bits are compared so that a
    // NaN comes back untouched.
    if (signBit(aX) && bitsOfT(t) != bitsOfT(aX))
        return t - T(1);
    return t;
}

template <typename T> T ceilT(T aX) {
    T t = truncT(aX);
    if (!signBit(aX) && bitsOfT(t) != bitsOfT(aX))
        return t + T(1);
    return t;
}

template <typename T> T roundT(T aX) {
    using F = Fmt<T>;
    typename F::Bits b = bitsOfT(aX);
    int e = biasedExponent<T>(b) - F::kBias;
    if (e >= F::kMantBits)
        return aX;
    if (e < -1) // |x| < 0.5
        return signedZero(aX);
    if (e == -1) // 0.5 <= |x| < 1
        return copySignBits(T(1), aX);
    typename F::Bits frac = F::kFracMask >> e;
    if ((b & frac) == 0)
        return aX;
    // Add half a unit at the units position and cut below it; a carry moves into the exponent.
    b += (F::kImplicit >> 1) >> e;
    b &= ~frac;
    return fromBitsT<T>(b);
}

// The significand of a finite non-zero magnitude as an integer with the implicit bit set, and the
// biased exponent that goes with it (0 or below for subnormals).
template <typename T> typename Fmt<T>::Bits unpack(typename Fmt<T>::Bits aMag, int* aExp) {
    using F = Fmt<T>;
    int e = biasedExponent<T>(aMag);
    typename F::Bits m = aMag & F::kFracMask;
    if (e == 0) {
        e = 1;
        while ((m & F::kImplicit) == 0) {
            m <<= 1;
            --e;
        }
    } else {
        m |= F::kImplicit;
    }
    *aExp = e;
    return m;
}

// |aX| mod |aY| with the sign of aX, computed exactly by shift and subtract. Both finite, aY not
// zero, |aX| > |aY|.
template <typename T> T truncatedRemainder(T aX, T aY) {
    using F = Fmt<T>;
    typename F::Bits sx = bitsOfT(aX) & F::kSign;
    int ex, ey;
    typename F::Bits mx = unpack<T>(bitsOfT(aX) & ~F::kSign, &ex);
    typename F::Bits my = unpack<T>(bitsOfT(aY) & ~F::kSign, &ey);
    for (int n = ex - ey; n > 0; --n) {
        if (mx >= my)
            mx -= my;
        mx <<= 1;
    }
    if (mx >= my)
        mx -= my;
    if (mx == 0)
        return fromBitsT<T>(sx);
    // The remainder is a multiple of aY's unit, so it is representable: normalise it back.
    int e = ey;
    while ((mx & F::kImplicit) == 0) {
        mx <<= 1;
        --e;
    }
    if (e >= 1)
        return fromBitsT<T>(sx | (typename F::Bits(e) << F::kMantBits) | (mx & F::kFracMask));
    return fromBitsT<T>(sx | (mx >> (1 - e)));
}

template <typename T> T remT(T aX, T aY) {
    if (isZeroBits(aY) || !isFiniteBits(aX) || !isFiniteBits(aY))
        return canonicalNaN<T>();
    T ax = absBits(aX), ay = absBits(aY);
    if (ax < ay)
        return aX;
    if (ax == ay)
        return signedZero(aX);
    return truncatedRemainder(aX, aY);
}

template <typename T> T mumodT(T aX, T aY) {
    if (isZeroBits(aY))
        return aX;
    if (!isFiniteBits(aX) || !isFiniteBits(aY))
        return canonicalNaN<T>();
    bool sameSign = signBit(aX) == signBit(aY);
    T ax = absBits(aX), ay = absBits(aY);
    if (ax < ay) {
        if (isZeroBits(aX) || sameSign)
            return aX;
        return aX + aY;
    }
    if (ax == ay)
        return signedZero(aY);
    T r = truncatedRemainder(aX, aY);
    if (isZeroBits(r))
        return signedZero(aY);
    if (sameSign)
        return r;
    return r + aY;
}

template <typename T> T frexpT(T aX, int* aExp, int aSubnormalShift, T aSubnormalScale) {
    using F = Fmt<T>;
    *aExp = 0;
    typename F::Bits b = bitsOfT(aX);
    if ((b & ~F::kSign) == 0 || !isFiniteBits(aX))
        return aX;
    if ((b & F::kExpMask) == 0) {
        aX *= aSubnormalScale;
        *aExp = -aSubnormalShift;
        b = bitsOfT(aX);
    }
    int e = biasedExponent<T>(b);
    *aExp += e - (F::kBias - 1);
    return fromBitsT<T>((b & ~F::kExpMask) | (typename F::Bits(F::kBias - 1) << F::kMantBits));
}

template <typename T> T scalbnT(T aX, int aN, int aGuard, T aGuardScale) {
    using F = Fmt<T>;
    typename F::Bits b = bitsOfT(aX);
    if ((b & ~F::kSign) == 0 || !isFiniteBits(aX))
        return aX;
    int k = biasedExponent<T>(b);
    if (k == 0) { // subnormal: normalise first
        aX *= fromBitsT<T>(typename F::Bits(F::kBias + aGuard) << F::kMantBits);
        b = bitsOfT(aX);
        k = biasedExponent<T>(b) - aGuard;
    }
    // Clamp so that k + n cannot overflow an int; anything beyond these is overflow or underflow.
    const int limit = 4 * F::kMaxBiased;
    if (aN > limit)
        aN = limit;
    if (aN < -limit)
        aN = -limit;
    k += aN;
    typename F::Bits keep = b & (F::kSign | F::kFracMask);
    if (k >= F::kMaxBiased)
        return copySignBits(fromBitsT<T>(F::kExpMask), aX);
    if (k > 0)
        return fromBitsT<T>(keep | (typename F::Bits(k) << F::kMantBits));
    if (k <= -aGuard)
        return signedZero(aX);
    // Subnormal result: build it with a larger exponent and let one multiplication round it.
    k += aGuard;
    return fromBitsT<T>(keep | (typename F::Bits(k) << F::kMantBits)) * aGuardScale;
}

} // namespace

double floor(double aX) {
    return floorT(aX);
}
float floorf(float aX) {
    return floorT(aX);
}
double ceil(double aX) {
    return ceilT(aX);
}
float ceilf(float aX) {
    return ceilT(aX);
}
double round(double aX) {
    return roundT(aX);
}
float roundf(float aX) {
    return roundT(aX);
}
double rem(double aX, double aY) {
    return remT(aX, aY);
}
float remf(float aX, float aY) {
    return remT(aX, aY);
}
double mumod(double aX, double aY) {
    return mumodT(aX, aY);
}
float mumodf(float aX, float aY) {
    return mumodT(aX, aY);
}

double frexp(double aX, int* aExp) {
    return frexpT(aX, aExp, 54, doubleFromBits(0x4350000000000000ull));
}
float frexpf(float aX, int* aExp) {
    return frexpT(aX, aExp, 25, floatFromBits(0x4C000000u));
}

double scalbn(double aX, int aN) {
    return scalbnT(aX, aN, 54, doubleFromBits(0x3C90000000000000ull));
}
float scalbnf(float aX, int aN) {
    return scalbnT(aX, aN, 25, floatFromBits(0x33000000u));
}

} // namespace CG::Math
