// Single-precision exponential, logarithm, power and hyperbolic kernels, and hypotf. Every
// operation is IEEE single precision; the constants are given by their bit patterns.

#include <cmath>

#include "float_internal.hpp"
#include "voxr/math/kernels.hpp"

namespace CG::Math {

using namespace detail;

namespace {

constexpr float kInf = F(0x7F800000u);

// exp family
constexpr float ln2_hi_e = F(0x3F317000u), ln2_lo_e = F(0x3805FDF4u);
constexpr float invln2 = F(0x3FB8AA3Bu);
constexpr float P1 = F(0x3E2AAAABu), P2 = F(0xBB360B70u), P3 = F(0x388A4F5Fu);
constexpr float Q1 = F(0xBD088889u), Q2 = F(0x3AD00CB9u), Q3 = F(0xB8A5ACB7u);
// The upper bound is the float just below 128 times lg2, beyond which the result no longer fits in
// single precision.
constexpr float o_threshold = F(0x42B17217u), u_threshold = F(0xC2CE8ED0u);
// This is 2^-100, the last factor expf applies when its result may be subnormal.
constexpr float twom100 = F(0x0D800000u);

// log family
constexpr float ln2_hi_l = F(0x3F317200u), ln2_lo_l = F(0x35BFBE8Eu);
constexpr float Lg1 = F(0x3F2AAAABu), Lg2 = F(0x3ECCCCCAu), Lg3 = F(0x3E92392Du), Lg4 = F(0x3E6D49B7u);
// The low thirteen bits of log10_2hi are zero, so its product with a binary exponent of up to
// eight bits is exact; log10_2lo holds the rest.
constexpr float ivln10 = F(0x3EDE5BD9u), log10_2hi = F(0x3E9A2000u), log10_2lo = F(0x369A84FCu);
constexpr float two25 = F(0x4C000000u);
constexpr float oneThird = F(0x3EAAAAABu);  // 0.33333334
constexpr float twoThirds = F(0x3F2AAAABu); // 0.6666667

// pow
constexpr float bp[2] = {1.0f, 1.5f};
// dp_h and dp_l are log2 of bp[k] in two parts: zero for 1, about 0.585 for 1.5.
constexpr float dp_h[2] = {0.0f, F(0x3F15C000u)};
constexpr float dp_l[2] = {0.0f, F(0x35D1CFDCu)};
constexpr float L1 = F(0x3F19999Au), L2 = F(0x3EDB6B88u), L3 = F(0x3EACDAD6u);
constexpr float lg2 = F(0x3F317218u), lg2_h = F(0x3F317200u), lg2_l = F(0x35BFBE8Cu);
constexpr float cp = F(0x3F76384Fu), cp_h = F(0x3F763800u), cp_l = F(0x369DC3A0u);
constexpr float ivln2_h = F(0x3FB8A000u), ivln2_l = F(0x39A3B296u);
constexpr float ovt = F(0x3338AA3Cu);
constexpr float two24 = F(0x4B800000u);

// y with aK added to the exponent field of its pattern.
float addExponent(float aY, std::int32_t aK) {
    // There is no range check, so the resulting exponent field must stay between 1 and 254. With
    // aY = 1.5 and aK = 3 the result is 12.
    return fromWord(wordOf(aY) + (aK << 23));
}

float signOf(std::int32_t aHx, float aMag) {
    return aHx < 0 ? -aMag : aMag;
}

// The argument reduction of expf and expm1f: aX = k ln2 + (*aHi - *aLo), with ln2 split in two so
// that *aHi is exact; gives k. aIx is the pattern of |aX|, aNeg its sign.
std::int32_t reduceLn2(float aX, std::int32_t aIx, bool aNeg, float* aHi, float* aLo) {
    // Callers come here only above half of ln2, so below about 1.5 ln2 the nearest multiple must
    // be one and the multiplications can be skipped.
    if (aIx < 0x3F851592) {
        *aHi = aNeg ? aX + ln2_hi_e : aX - ln2_hi_e;
        *aLo = aNeg ? -ln2_lo_e : ln2_lo_e;
        return aNeg ? -1 : 1;
    }
    // The cast truncates toward zero, so adding a half with the argument's sign rounds to nearest.
    // For aX = 10, 14.43 + 0.5 gives k = 14 and a remainder near 0.296; for -10 it gives -14.
    const std::int32_t k = static_cast<std::int32_t>(aX * invln2 + (aNeg ? -0.5f : 0.5f));
    // ln2_hi_e has twelve zero low bits and k at most eight significant bits, so their product
    // needs no rounding.
    const float t = static_cast<float>(k);
    *aHi = aX - t * ln2_hi_e;
    *aLo = t * ln2_lo_e;
    return k;
}

// The first step of logf and log10f. Zero, negative, infinite and NaN arguments give their result in
// *aOut (and true). Otherwise *aHx is the argument's pattern, a subnormal's scaled by 2^25 first, and
// *aK its unbiased exponent less that scaling.
bool logSpecial(float aX, std::int32_t* aHx, std::int32_t* aK, float* aOut) {
    std::int32_t hx = wordOf(aX);
    std::int32_t k = 0;
    // The signed comparison catches zeros, subnormals and every pattern with the sign bit set in
    // one test. Both zeros give minus infinity, and the rest of the negative patterns give NaN.
    if (hx < 0x00800000) {
        if ((hx & 0x7FFFFFFF) == 0) {
            *aOut = -kInf;
            return true;
        }
        if (hx < 0) {
            *aOut = kNaN;
            return true;
        }
        // The smallest subnormal, 2^-149, becomes 2^-124, whose exponent field is 3; the final k
        // is then -25 + 3 - 127 = -149.
        k = -25;
        hx = wordOf(aX * two25);
    }
    if (hx >= 0x7F800000) {
        *aOut = aX;
        return true;
    }
    *aHx = hx;
    *aK = k + (hx >> 23) - 127;
    return false;
}

} // namespace

// Writes e^x as 2^k e^r with |r| at most about half of ln2, evaluates e^r with a rational form
// built on an even polynomial, then puts k into the exponent bits.
float expf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    const bool neg = hx < 0;
    // The gate looks at magnitude only. Negative arguments between it and u_threshold pass through
    // to the general path, because their results are still representable as subnormals.
    if (ix >= 0x42B17218) {
        if (ix > 0x7F800000)
            return kNaN;
        if (ix == 0x7F800000)
            return neg ? 0.0f : kInf;
        if (aX > o_threshold)
            return kInf;
        if (aX < u_threshold)
            return 0.0f;
    }
    float hi = 0.0f, lo = 0.0f, x = aX;
    std::int32_t k = 0;
    if (ix < 0x3EB17218) {
        if (ix < 0x31800016)
            return 1.0f + aX;
    } else {
        k = reduceLn2(aX, ix, neg, &hi, &lo);
        x = hi - lo;
    }
    const float t = x * x;
    // With this c, e^x on the reduced range is 1 + x + x c / (2 - c); the two returns below are
    // arrangements of that formula.
    const float c = x - t * (P1 + t * (P2 + t * P3));
    if (k == 0)
        return 1.0f - ((x * c) / (c - 2.0f) - x);
    // hi and lo enter separately, so the bits lost when x = hi - lo was rounded still count.
    const float y = 1.0f - ((lo - (x * c) / (2.0f - c)) - hi);
    // y lies near 1 with an exponent field of at least 126, so k = -125 is the lowest value that
    // surely leaves a normal number.
    if (k >= -125)
        return addExponent(y, k);
    // Adding k directly would run the exponent field to zero or below. For k = -140 the field
    // moves by only -40, and the multiplication by 2^-100 does the single rounding into the
    // subnormal range.
    return addExponent(y, k + 100) * twom100;
}

// Computes e^x - 1 without forming e^x first, since subtracting 1 afterwards would cancel the
// leading digits for small x. sinhf, coshf and tanhf rely on that accuracy.
float expm1f(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    const bool neg = hx < 0;
    if (ix >= 0x4195B844) {
        // NaN has to be tested before the sign check that follows, or a NaN with its sign bit set
        // would return -1.
        if (ix >= 0x42B17218) {
            if (ix > 0x7F800000)
                return aX;
            if (ix == 0x7F800000)
                return neg ? -1.0f : kInf;
            if (aX > o_threshold)
                return kInf;
        }
        if (neg)
            return -1.0f;
    }
    float x = aX, c = 0.0f;
    std::int32_t k = 0;
    if (ix > 0x3EB17217) {
        float hi, lo;
        k = reduceLn2(aX, ix, neg, &hi, &lo);
        x = hi - lo;
        // c is the rounding error of hi - lo, and it is fed back into e once k is known to be
        // nonzero.
        c = (hi - x) - lo;
    } else if (ix < 0x33000000) { // |x| < 2^-25
        return aX;
    }
    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (Q1 + hxs * (Q2 + hxs * Q3));
    float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);
    // From here x - e is e^r - 1 for the reduced argument, so each branch below evaluates 2^k (1 +
    // (x - e)) - 1, ordered to keep the most bits for its range of k.
    e = (x * (e - c) - c) - hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;
    if (k == 1) {
        if (x < -0.25f)
            return -2.0f * (e - (x + 0.5f));
        return 1.0f + 2.0f * (x - e);
    }
    // For these k the final 1 is either far larger or far smaller than the scaled term, so a plain
    // subtraction at the end costs nothing that matters.
    if (k <= -2 || k > 56) {
        const float y = addExponent(1.0f - (e - x), k);
        return y - 1.0f;
    }
    if (k < 23) {
        // Taking the 1 inside the scaling keeps the subtraction accurate. For k = 2 the pattern is
        // 0x3F400000, which is 0.75, and 4 times 0.75 is 4 - 1.
        t = fromWord(0x3F800000 - (0x1000000 >> k)); // 1 - 2^-k
        return addExponent(t - (e - x), k);
    }
    // From k = 23 on, 1 - 2^-k no longer fits comfortably in a float, so the tiny 2^-k joins e
    // first and the 1 is added last.
    t = fromWord((0x7F - k) << 23); // 2^-k
    return addExponent((x - (e + t)) + 1.0f, k);
}

float logf(float aX) {
    std::int32_t hx = 0, k = 0;
    float special = 0.0f;
    if (logSpecial(aX, &hx, &k, &special))
        return special;
    const std::int32_t m = hx & 0x007FFFFF;
    // Adding the constant carries into bit 23 when the mantissa reaches that of sqrt(2). The
    // exponent of x then drops by one and k rises by one, keeping x between about 0.707 and 1.414.
    // For aX = 3, x = 0.75 and k = 2.
    const std::int32_t i = (m + 0x4AFB0D) & 0x800000;
    const float x = fromWord(m | (i ^ 0x3F800000));
    k += i >> 23;
    const float f = x - 1.0f;
    const float dk = static_cast<float>(k);
    // True when the mantissa is zero or within 15 units of wrapping, which means x is 1 or just
    // below it. Two series terms are then enough, and log of 1 comes out as exactly zero.
    if (((m + 15) & 0x7FFFFF) < 16) {
        if (f == 0.0f)
            return k == 0 ? 0.0f : dk * ln2_hi_l + dk * ln2_lo_l;
        const float R = f * f * (0.5f - oneThird * f);
        if (k == 0)
            return f - R;
        return dk * ln2_hi_l - ((R - dk * ln2_lo_l) - f);
    }
    // With s = f / (2 + f), log(1 + f) equals 2s + sR, and 2s equals f - s f; this gives the form
    // f - s (f - R), whose leading term f is exact.
    const float s = f / (2.0f + f);
    const float z = s * s;
    const float w = z * z;
    const float R = w * (Lg2 + w * Lg4) + z * (Lg1 + w * Lg3);
    if (k == 0)
        return f - s * (f - R);
    return dk * ln2_hi_l - ((s * (f - R) - dk * ln2_lo_l) - f);
}

float log10f(float aX) {
    std::int32_t hx = 0, k = 0;
    float special = 0.0f;
    if (logSpecial(aX, &hx, &k, &special))
        return special;
    // For arguments below 1 the mantissa is moved to [0.5, 1) and the exponent raised by one, so
    // that both terms of the sum have the same sign and cannot cancel. For 0.125, y = -2 and x =
    // 0.5.
    const std::int32_t i = k < 0 ? 1 : 0;
    const float y = static_cast<float>(k + i);
    const float x = fromWord((hx & 0x007FFFFF) | ((0x7F - i) << 23));
    // The small terms are added first, and the large exact product last.
    return (logf(x) * ivln10 + y * log10_2lo) + y * log10_2hi;
}

float log1pf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ax = hx & 0x7FFFFFFF;
    // k = 1 only marks that a reduction is needed; the reduction overwrites it with the real
    // exponent.
    std::int32_t k = 1, hu = 0;
    float f = 0.0f, c = 0.0f;
    // Being signed, this test admits all negative patterns as well as positives below about 0.414.
    // Inside it, a magnitude of 1 or more can therefore only belong to a negative argument.
    if (hx < 0x3ED413D0) {
        if (ax >= 0x3F800000) {
            if (aX == -1.0f)
                return -kInf;
            return kNaN;
        }
        if (ax < 0x31000000) {
            if (ax < 0x24800000)
                return aX;
            return aX - 0.5f * aX * aX;
        }
        // Here 1 + x already lies between about 0.707 and 1.414, so f is the argument itself, with
        // no rounding. hu = 1 merely keeps the code out of the hu == 0 shortcut.
        if (aX > F(0xBE95F619u)) {
            k = 0;
            f = aX;
            hu = 1;
        }
    }
    if (hx >= 0x7F800000)
        return aX;
    if (k != 0) {
        float u;
        if (hx < 0x4B800000) {
            u = 1.0f + aX;
            hu = wordOf(u);
            k = (hu >> 23) - 127;
            // Recovers what rounding 1 + aX lost, relative to u. The larger addend is subtracted
            // from u first, which is aX when k > 0 and 1 otherwise.
            c = (k > 0 ? 1.0f - (u - aX) : aX - (u - 1.0f)) / u;
        } else {
            u = aX;
            hu = wordOf(u);
            k = (hu >> 23) - 127;
            c = 0.0f;
        }
        hu &= 0x007FFFFF;
        if (hu < 0x3504F7) {
            u = fromWord(hu | 0x3F800000);
        } else {
            k += 1;
            u = fromWord(hu | 0x3F000000);
            // hu now measures the distance below 1, so it becomes zero only when u is within three
            // units of the next power of two and f is tiny.
            hu = (0x00800000 - hu) >> 2;
        }
        f = u - 1.0f;
    }
    const float hfsq = 0.5f * f * f;
    const float dk = static_cast<float>(k);
    if (hu == 0) {
        if (f == 0.0f)
            return k == 0 ? 0.0f : dk * ln2_hi_l + (dk * ln2_lo_l + c);
        const float R = hfsq * (1.0f - twoThirds * f);
        if (k == 0)
            return f - R;
        return dk * ln2_hi_l - ((R - (dk * ln2_lo_l + c)) - f);
    }
    const float s = f / (2.0f + f);
    const float z = s * s;
    const float R = z * (Lg1 + z * (Lg2 + z * (Lg3 + z * Lg4)));
    if (k == 0)
        return f - (hfsq - s * (hfsq + R));
    return dk * ln2_hi_l - ((hfsq - (s * (hfsq + R) + (dk * ln2_lo_l + c))) - f);
}

// Uses e = e^t - 1 where e^-t still matters, and half of e^t beyond 22. h carries both the factor
// one half and the sign.
float sinhf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x7F800000)
        return aX;
    const float h = hx < 0 ? -0.5f : 0.5f;
    const float t = absBits(aX);
    if (ix < 0x41B00000) {
        if (ix < 0x31800016)
            return aX;
        const float e = expm1f(t);
        // Equal in exact arithmetic to the form used from 1 upward, but arranged around 2e for
        // small arguments.
        if (ix < 0x3F800000)
            return h * (2.0f * e - e * e / (e + 1.0f));
        return h * (e + e / (e + 1.0f));
    }
    if (ix < 0x42B17218)
        return h * expf(t);
    if (ix <= 0x42B2D4FC) {
        // e^t overflows here although half of it may fit. For t = 89, e^t is about 4.5e38 but the
        // result is about 2.2e38. h has to multiply w first, because w * w would overflow.
        const float w = expf(0.5f * t);
        return (h * w) * w;
    }
    return signOf(hx, kInf);
}

float coshf(float aX) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix >= 0x7F800000)
        return aX * aX;
    const float t = absBits(aX);
    if (ix < 0x3EB17217) {
        const float e = expm1f(t);
        const float w = 1.0f + e;
        if (ix < 0x0DA24260)
            return w;
        // This is 1 + e^2 / (2 (1 + e)), which keeps the small excess over 1 that averaging two
        // exponentials would round away.
        return 1.0f + (e * e) / (w + w);
    }
    if (ix < 0x41B00000) {
        const float e = expf(t);
        return 0.5f / e + 0.5f * e;
    }
    if (ix < 0x42B17218)
        return 0.5f * expf(t);
    if (ix <= 0x42B2D4FC) {
        const float w = expf(0.5f * t);
        return (0.5f * w) * w;
    }
    return kInf;
}

float tanhf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x7F800000)
        return hx >= 0 ? 1.0f / aX + 1.0f : 1.0f / aX - 1.0f;
    const float t = absBits(aX);
    float z;
    if (ix < 0x41B00000) {
        if (ix < 0x24000080)
            return aX * (1.0f + aX);
        if (ix < 0x3F800000) {
            // Both branches compute tanh from e^(±2t) - 1. The negative exponent avoids
            // cancellation below 1; above it, t = 1 gives e = 6.389 and z = 1 - 2/8.389 = 0.7616.
            const float e = expm1f(-2.0f * t);
            z = -e / (e + 2.0f);
        } else {
            const float e = expm1f(2.0f * t);
            z = 1.0f - 2.0f / (e + 2.0f);
        }
    } else {
        z = 1.0f;
    }
    return signOf(hx, z);
}

float hypotf(float aX, float aY) {
    std::int32_t ha = wordOf(aX) & 0x7FFFFFFF;
    std::int32_t hb = wordOf(aY) & 0x7FFFFFFF;
    if (hb > ha) {
        const std::int32_t j = ha;
        ha = hb;
        hb = j;
    }
    float a = fromWord(ha);
    float b = fromWord(hb);
    // The difference means the exponents are more than about 30 apart, so the smaller square
    // cannot affect the rounded root.
    if (ha - hb > 0x0F000000)
        return a + b;
    std::int32_t k = 0;
    // Squares of larger values could overflow. The ratio test above keeps the scaled b over the
    // lower limit checked next, so only one of the two rescalings ever runs.
    if (ha > 0x5D800000) {
        if (ha >= 0x7F800000)
            return a + b;
        ha -= 0x2D000000; // scale both by 2^-90
        hb -= 0x2D000000;
        k += 90;
        a = fromWord(ha);
        b = fromWord(hb);
    }
    if (hb < 0x21800000) {
        if (hb < 0x00800000) {
            if (hb == 0)
                return a;
            // A subnormal has no implicit leading bit, so adding to its exponent field would not
            // scale it; it needs a real multiplication.
            const float t1 = F(0x7E800000u); // 2^126
            b *= t1;
            a *= t1;
            k -= 126;
            // The splits below work on the scaled values.
            ha = wordOf(a);
            hb = wordOf(b);
        } else {
            ha += 0x2D000000; // scale both by 2^90
            hb += 0x2D000000;
            k -= 90;
            a = fromWord(ha);
            b = fromWord(hb);
        }
    }
    float w = a - b;
    if (w > b) {
        // t1 keeps 12 significant bits, so t1 * t1 is exact; the rest of a^2 is t2 (a + t1).
        const float t1 = hiPart(a);
        const float t2 = a - t1;
        w = std::sqrt(t1 * t1 - (b * (-b) - t2 * (a + t1)));
    } else {
        // When a is at most 2b the sum is taken as (a - b)^2 + 2ab, with 2a split into t1 + t2 and
        // b into y1 + y2. For 4 and 3, 1 + 8 * 3 = 25 gives 5.
        a = a + a;
        const float y1 = hiPart(b);
        const float y2 = b - y1;
        const float t1 = fromWord((ha + 0x00800000) & static_cast<std::int32_t>(0xFFFFF000u));
        const float t2 = a - t1;
        w = std::sqrt(t1 * y1 - (w * (-w) - (t2 * b + y2 * t1)));
    }
    if (k != 0)
        return w * fromWord(0x3F800000 + (k << 23));
    return w;
}

float powf(float aX, float aY) {
    // Prologue, shared with the double kernel.
    if (aY == 2.0f)
        return aX * aX;
    if (aY == 1.0f)
        return aX;
    // A zero exponent gives 1 except for a NaN base, which falls through to the NaN return below.
    if (aY == 0.0f && !isNaNBits(aX))
        return 1.0f;
    if (aY == -1.0f)
        return 1.0f / aX;
    if (isNaNBits(aX) || isNaNBits(aY))
        return kNaN;

    const std::int32_t hx = wordOf(aX), hy = wordOf(aY);
    std::int32_t ix = hx & 0x7FFFFFFF;
    const std::int32_t iy = hy & 0x7FFFFFFF;

    int yisint = 0; // 0: not an integer, 1: odd, 2: even
    if (hx < 0) {
        if (iy >= 0x4B800000) {
            yisint = 2;
        } else if (iy >= 0x3F800000) {
            // sh is the number of fraction bits under the units bit. For y = 3, sh = 22 and j =
            // 257; shifting back restores the pattern, so y is an integer, and the low bit says
            // odd.
            const int sh = 150 - (iy >> 23);
            const std::int32_t j = iy >> sh;
            if ((j << sh) == iy)
                yisint = 2 - (j & 1);
        }
    }

    if (iy == 0x7F800000) {
        if (ix == 0x3F800000)
            return kNaN;
        if (ix > 0x3F800000)
            return hy > 0 ? kInf : 0.0f;
        return hy < 0 ? kInf : 0.0f;
    }
    if (hy == 0x3F000000 && hx >= 0)
        return std::sqrt(aX);

    float ax = absBits(aX);
    if (ix == 0x7F800000 || ix == 0 || ix == 0x3F800000) {
        float z = ax;
        if (hy < 0)
            z = 1.0f / z;
        if (hx >= 0)
            return z;
        if (ix == 0x3F800000 && yisint == 0)
            return kNaN;
        if (yisint == 1)
            return -z;
        return z;
    }

    if (hx < 0 && yisint == 0)
        return kNaN;
    // The sign is settled here and the rest works on |x|; the overflow and underflow returns in
    // the product step carry it too.
    const float sn = hx < 0 && yisint == 1 ? -1.0f : 1.0f;

    float t1, t2;
    // Such an exponent is an even integer, so sn is 1. Unless |x| is within a few units of 1 the
    // result overflows or vanishes, and for the remainder a short series for log2(1 + t) suffices.
    if (iy > 0x4D000000) { // |y| > 2^27
        if (ix < 0x3F7FFFF0)
            return hy > 0 ? 0.0f : kInf;
        if (ix >= 0x3F800009)
            return hy < 0 ? 0.0f : kInf;
        const float t = ax - 1.0f;
        const float w = t * t * (0.5f - t * (oneThird - 0.25f * t));
        const float u = ivln2_h * t;
        const float v = t * ivln2_l - w * invln2;
        t1 = hiPart(u + v);
        t2 = v - (t1 - u);
    } else {
        std::int32_t n = 0;
        if (ix < 0x00800000) {
            ax *= two24;
            n -= 24;
            ix = wordOf(ax);
        }
        n += (ix >> 23) - 127;
        const std::int32_t j = ix & 0x007FFFFF;
        ix = j | 0x3F800000;
        int k;
        // Picks the nearer of 1 and 1.5 as reference, halving ax when it is close to 2. With ax =
        // 1.9 it becomes 0.95, n rises by one, and the reference is 1.
        if (j <= 0x1CC471) {
            k = 0;
        } else if (j < 0x5DB3D7) {
            k = 1;
        } else {
            k = 0;
            n += 1;
            ix -= 0x00800000;
        }
        ax = fromWord(ix);

        float u = ax - bp[k];
        float v = 1.0f / (ax + bp[k]);
        const float s = u * v;
        const float s_h = hiPart(s);
        float t_h = fromWord((((ix | 0x40000000) >> 1) + 0x40000 + (k << 21)) &
                             static_cast<std::int32_t>(0xFFFFF000u));
        float t_l = ax - (t_h - bp[k]);
        // s_l is the part of the quotient that s_h misses. s_h * t_h is exact, since each factor
        // has twelve clear low bits, and t_h + t_l stands for ax + bp[k].
        const float s_l = v * ((u - s_h * t_h) - s_h * t_l);
        float s2 = s * s;
        float r = s2 * s2 * (L1 + s2 * (L2 + s2 * L3)) + s_l * (s_h + s);
        s2 = s_h * s_h;
        t_h = hiPart(3.0f + s2 + r);
        t_l = r - ((t_h - 3.0f) - s2);
        u = s_h * t_h;
        v = s_l * t_h + t_l * s;
        const float p_h = hiPart(u + v);
        const float p_l = v - (p_h - u);
        const float z_h = cp_h * p_h;
        const float z_l = cp_l * p_h + p_l * cp + dp_l[k];
        const float t = static_cast<float>(n);
        // Adds log2 of the reference and the exponent n. t1 + t2 is then log2|x|; for x = 8 that
        // is 3 + 0.
        t1 = hiPart(((z_h + z_l) + dp_h[k]) + t);
        t2 = z_l - (((t1 - t) - dp_h[k]) - z_h);
    }

    // (y1 + y2) * (t1 + t2)
    const float y1 = hiPart(aY);
    // y1 * t1 is exact because both are truncated; everything else of y log2|x| goes into p_l.
    float p_l = (aY - y1) * t1 + aY * t2;
    float p_h = y1 * t1;
    float z = p_l + p_h;
    std::int32_t j = wordOf(z);
    // At 128 or more 2^z overflows. At exactly 128 the low part decides whether the true product
    // lies on the overflowing side.
    if (j > 0x43000000 || (j == 0x43000000 && p_l + ovt > z - p_h))
        return sn * kInf;
    if ((j & 0x7FFFFFFF) > 0x43160000 || (j == static_cast<std::int32_t>(0xC3160000u) && p_l <= z - p_h))
        return sn * 0.0f;

    // 2^(p_h + p_l)
    const std::int32_t i = j & 0x7FFFFFFF;
    std::int32_t n = 0;
    if (i > 0x3F000000) {
        // Adds a half at the position of z's units bit and cuts off the fraction. For 8^3, z = 9:
        // the sum is the pattern of 9.5, t becomes 9, n = 9 and p_h is left at 0, giving 512.
        n = j + (0x00800000 >> ((i >> 23) - 126));
        const std::int32_t e = ((n & 0x7FFFFFFF) >> 23) - 127;
        const float t = fromWord(n & ~(0x007FFFFF >> e));
        n = ((n & 0x007FFFFF) | 0x00800000) >> (23 - e);
        if (j < 0)
            n = -n;
        p_h -= t;
    }
    float t = hiPart(p_l + p_h);
    const float u = t * lg2_h;
    const float v = (p_l - (t - p_h)) * lg2 + t * lg2_l;
    z = u + v;
    const float w = v - (z - u);
    t = z * z;
    t1 = z - t * (P1 + t * (P2 + t * P3));
    const float r = (z * t1) / (t1 - 2.0f) - (w + z * w);
    z = 1.0f - (r - z);
    j = wordOf(z) + (n << 23);
    // A field of zero or less means the result is below the normal range, where bit arithmetic
    // fails, so scalbnf does the scaling.
    if ((j >> 23) <= 0)
        z = scalbnf(z, n);
    else
        z = fromWord(j);
    return sn * z;
}

} // namespace CG::Math
