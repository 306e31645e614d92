// Complex math kernels, written once and instantiated for float and double. All arithmetic is in
// the element type; the real functions are the kernels of the same precision.

#include <limits>

#include "voxr/math/complexkernels.hpp"
#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

namespace CG::Math {

namespace {

// Complex numbers travel as separate real and imaginary parts, passed by value, with results
// written through pointers. Most functions settle a zero imaginary part first with the real
// kernel, then apply a general formula with branches that keep intermediate values from
// overflowing or turning into NaN. The harder functions build on the simpler ones: powers use
// multiplication, square root, logarithm and exponential, and the arc functions use square root or
// atanh. Ordering compares moduli first and falls back to a tie-break. No state is kept between
// calls, and the instantiations at the end make the templates available for float and double.
template <typename T> struct Limits;

template <> struct Limits<float> {
    // Above big, complexAtanh drops its squared terms for an asymptotic form. tiny is added to |y|
    // there so that divisors do not reach zero.
    static constexpr float big = floatFromBits(0x5E800000u);  // 2^62
    static constexpr float tiny = floatFromBits(0x20800000u); // 2^-62
    // exp(88) is about 1.65e38 and still fits a float, whose maximum is about 3.40e38. Above this
    // limit expWith applies the exponential in two halves.
    static constexpr float expLimit = 88.0f;
    static constexpr float minNormal = std::numeric_limits<float>::min();
    // scale and backScale must change together: halfModulusRoot needs scale * backScale^2 = 1/2,
    // here 2^23 * 2^-24. The double pair keeps the same rule with 2^51 * 2^-52.
    static constexpr float scale = 8388608.0f;          // 2^23
    static constexpr float backScale = 0.000244140625f; // 2^-12
    static constexpr float pio2 = floatFromBits(0x3FC90FDBu);
    static constexpr float pio4 = floatFromBits(0x3F490FDBu);
    static constexpr float pi = floatFromBits(0x40490FDBu);
    static constexpr float ln2 = floatFromBits(0x3F317218u);
};

template <> struct Limits<double> {
    static constexpr double big = 3.3e153;
    static constexpr double tiny = 3e-154;
    static constexpr double expLimit = 709.0;
    static constexpr double minNormal = std::numeric_limits<double>::min();
    static constexpr double scale = 2251799813685248.0;         // 2^51
    static constexpr double backScale = 1.4901161193847656e-08; // 2^-26
    static constexpr double pio2 = 1.5707963267948966;
    static constexpr double pio4 = 0.7853981633974483;
    static constexpr double pi = 3.141592653589793;
    static constexpr double ln2 = 0.6931471805599453;
};

template <typename T> bool isNaN(T aX) {
    return isNaNBits(aX);
}
template <typename T> bool isInf(T aX) {
    return isInfBits(aX);
}
template <typename T> T fabsT(T aX) {
    return absBits(aX);
}
template <typename T> T nan() {
    return canonicalNaN<T>();
}

// The tie-break of complexLess for equal moduli. Mirror gives that of complexGreater: every decision
// turned around, each comparison with its operands swapped (so NaNs fall the same way in both).
template <bool Mirror, typename T> bool tieBreak(T ar, T ai, T br, T bi, bool aInfinite) {
    auto gt = [](T x, T y) { return Mirror ? y > x : x > y; };
    auto ge = [](T x, T y) { return Mirror ? y >= x : x >= y; };
    // Infinite moduli may only be overflow of finite parts, so they are compared again at half
    // size. Parts that are truly infinite stay infinite and fall through to the tests below.
    if (aInfinite) {
        T ma = hypot(ar / T(2), ai / T(2));
        T mb = hypot(br / T(2), bi / T(2));
        if (gt(ma, mb))
            return false;
        if (gt(mb, ma))
            return true;
    }
    // Sort each operand's magnitudes into a larger and a smaller part, so that the comparison does
    // not depend on which part is real.
    T aHi = fabsT(ar), aLo = fabsT(ai);
    if (aLo > aHi) {
        T t = aHi;
        aHi = aLo;
        aLo = t;
    }
    T bHi = fabsT(br), bLo = fabsT(bi);
    if (bLo > bHi) {
        T t = bHi;
        bHi = bLo;
        bLo = t;
    }
    if (aHi == bHi) {
        if (gt(aLo, bLo))
            return false;
        if (gt(bLo, aLo))
            return true;
        // With the same pair of magnitudes the angle decides: (1, -1) at -pi/4 comes before (1, 1)
        // at pi/4 in complexLess.
        T ta = atan2(ai, ar), tb = atan2(bi, br);
        if (gt(ta, tb))
            return false;
        if (gt(tb, ta))
            return true;
        // Distinct values can still round to one angle, so the parts now decide, in the order the
        // exact angles would have. In the left half-plane that order depends on the sign of ai.
        // The decision uses plain comparisons, so Mirror inverts the outcome instead of swapping
        // operands.
        if (ar < T(0) && br < T(0)) {
            const bool less = br > ar ? !(ai > T(0)) : (ai > T(0));
            return Mirror ? !less : less;
        }
        // Near the positive real axis the imaginary part orders the angles. For doubles (1e300,
        // -1e-300) and (1e300, 1e-300) both angles underflow to zero, and the negative ai makes
        // the first one less.
        if (fabsT(ar) > fabsT(ai))
            return !ge(ai, bi);
        // Near the imaginary axis the angle grows with the real part below the real axis and
        // shrinks with it above, hence the swapped operands in the last return.
        if (!(ai > T(0)))
            return !ge(ar, br);
        return !ge(br, ar);
    }
    if (gt(aHi, bHi) && ge(aLo, bLo))
        return false;
    if (gt(bHi, aHi) && ge(bLo, aLo))
        return true;
    // The moduli rounded to the same value with different parts, so the operand with the larger
    // ratio of smaller to larger part ranks higher. For (3, 4) against (0, 5) the ratios are 0.75
    // and 0, so (3, 4) is not less.
    return !gt(aLo / aHi, bLo / bHi);
}

// exp(aRe + i aIm) given cos and sin of aIm (shared by complexExp and complexPow).
template <typename T> void expWith(T aRe, T aIm, T* aOutRe, T* aOutIm) {
    // A real argument gets a zero imaginary part directly; an infinite exp(aRe) times sin(0) would
    // give NaN.
    if (aIm == T(0)) {
        *aOutRe = exp(aRe);
        *aOutIm = T(0);
        return;
    }
    T s, c;
    sincos(aIm, &s, &c);
    // exp(aRe) may overflow although its product with a small sine or cosine fits. The factor has
    // to stay between the two halves, since e * e alone would overflow just the same.
    if (aRe > Limits<T>::expLimit) {
        T e = exp(aRe / T(2));
        *aOutRe = e * c * e;
        *aOutIm = e * s * e;
        return;
    }
    // exp(-inf) is zero whatever the angle, even an infinite one whose sine is NaN. Only a NaN
    // angle is carried into the result.
    if (isInf(aRe) && aRe < T(0)) {
        if (isNaN(aIm)) {
            *aOutRe = c;
            *aOutIm = s;
        } else {
            *aOutRe = T(0);
            *aOutIm = T(0);
        }
        return;
    }
    T e = exp(aRe);
    *aOutRe = e * c;
    *aOutIm = e * s;
}

} // namespace

// Repairs the NaN parts of a naive product (a + ib)(c + id) and leaves the other part as it is. It
// expects *aRe and *aIm to hold that product already. Each operand is divided by its larger
// magnitude, multiplied in reduced form and scaled back.
template <typename T> void complexMulRecover(T a, T b, T c, T d, T* aRe, T* aIm) {
    const bool reNaN = isNaN(*aRe), imNaN = isNaN(*aIm);
    if (!reNaN && !imNaN)
        return;
    // The larger magnitude of each operand. The isNaN test, and the failed comparison when the
    // first part is NaN, both select the part that is a number.
    const T sa = fabsT(a) >= fabsT(b) || isNaN(b) ? fabsT(a) : fabsT(b);
    const T sb = fabsT(c) >= fabsT(d) || isNaN(d) ? fabsT(c) : fabsT(d);
    // A part equal to the scale becomes exactly 1 with its sign, which avoids inf / inf and 0 / 0.
    // A finite part under an infinite scale becomes zero.
    auto scaled = [](T v, T s) { return fabsT(v) == s ? copySignBits(T(1), v) : v / s; };
    const T a1 = scaled(a, sa), b1 = scaled(b, sa), c1 = scaled(c, sb), d1 = scaled(d, sb);
    // An infinite scale times a zero reduced product is 0 * inf: then the naive terms decide.
    const bool useTerms =
        (isInf(sa) && !(c != T(0) && d != T(0))) || (isInf(sb) && !(a != T(0) && b != T(0)));
    if (reNaN) {
        const T p = c1 * a1, q = d1 * b1, r = p - q;
        // For (inf + i inf)(2 + i) the naive real part is inf - inf. Reduced, p = 1 and q = 0.5,
        // so r = 0.5 and scaling back gives inf. A NaN r also takes this branch, so a genuine NaN
        // survives.
        if (r != T(0)) {
            *aRe = r * sa * sb;
        } else if (!useTerms) {
            *aRe = r;
        } else {
            // For (inf + i)(0 + 2i) the reduced products are both zero. a * c is inf * 0, so it is
            // replaced by a zero, and b * d = 2 leaves a real part of -2.
            T t1 = a * c, t2 = b * d;
            if (isNaN(t1))
                t1 = signedZero(p);
            if (isNaN(t2))
                t2 = signedZero(q);
            *aRe = t1 - t2;
        }
    }
    if (imNaN) {
        const T p = c1 * b1, q = d1 * a1, r = p + q;
        if (r != T(0)) {
            *aIm = r * sa * sb;
        } else if (!useTerms) {
            *aIm = r;
        } else {
            T t = a * d, bc = b * c;
            if (isNaN(t))
                t = signedZero(q);
            if (isNaN(bc))
                bc = signedZero(p);
            *aIm = bc + t;
        }
    }
}

template <typename T> void complexMul(T a, T b, T c, T d, T* aOutRe, T* aOutIm) {
    // The result is built in locals because complexMulRecover reads and rewrites it. Operands are
    // copies, so callers such as complexPow may pass the same variables as input and output.
    T re, im;
    // Two real operands must not form a * d or b * c, where an infinity times the zero imaginary
    // part would give NaN.
    if (b == T(0) && d == T(0)) {
        re = a * c;
        im = T(0);
    } else {
        re = a * c - b * d;
        im = b * c + a * d;
    }
    complexMulRecover(a, b, c, d, &re, &im);
    *aOutRe = re;
    *aOutIm = im;
}

template <typename T> void complexReciprocal(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = T(1) / x;
        *aOutIm = T(0);
    } else if (x == T(0)) {
        *aOutRe = T(0);
        *aOutIm = -(T(1) / y);
    } else if (fabsT(y) < fabsT(x)) {
        // Dividing by the larger part first avoids squaring either one. For 4 + 2i, t = 0.5 and d
        // = 5, giving 0.2 - 0.1i.
        const T t = y / x, d = t * y + x;
        *aOutRe = T(1) / d;
        *aOutIm = -t / d;
    } else if (fabsT(x) == fabsT(y)) {
        // Equal magnitudes need no ratio, which would be NaN when both are infinite. 2 + 2i gives
        // 0.25 - 0.25i, and infinite parts give zeros.
        const T sr = x > T(0) ? T(0.5) : T(-0.5);
        const T si = y > T(0) ? T(0.5) : T(-0.5);
        *aOutRe = sr / fabsT(x);
        *aOutIm = -si / fabsT(x);
    } else {
        const T t = x / y, d = t * x + y;
        *aOutRe = t / d;
        *aOutIm = -(T(1) / d);
    }
}

// Computes sqrt((|z| + |x|) / 2) for inputs where |z| itself overflows or falls into the subnormal
// range. The inputs are scaled by k and the root by back, with k * back^2 = 1/2 in both branches.
template <typename T> T halfModulusRoot(T x, T y) {
    // Below this limit the scaled parts stay under a quarter of the maximum, so neither the hypot
    // nor the sum with kx can overflow.
    const T limit = std::numeric_limits<T>::max() / (T(4) * Limits<T>::scale);
    T k, back;
    if (fabsT(x) > limit || fabsT(y) > limit) {
        k = T(0.125);
        back = T(2);
    } else {
        k = Limits<T>::scale;
        back = Limits<T>::backScale;
    }
    const T kx = fabsT(k * x);
    return sqrt(hypot(kx, k * y) + kx) * back;
}

// Principal root, with a real part that is not negative. The larger part t is found without
// cancellation and the other follows from 2 * re * im = y. For 3 + 4i, r = 5, t = 2 and the
// imaginary part is 4 / 2 / 2 = 1.
template <typename T> void complexSqrt(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0) && x >= T(0)) {
        *aOutRe = sqrt(x);
        *aOutIm = T(0);
        return;
    }
    if (isNaN(x) || isNaN(y)) {
        *aOutRe = nan<T>();
        *aOutIm = y != T(0) ? nan<T>() : T(0);
        return;
    }
    const T r = hypot(x, y);
    T t;
    if (isInf(r) || r < Limits<T>::minNormal)
        t = halfModulusRoot(x, y);
    else
        t = sqrt(fabsT(x) / T(2) + r / T(2));
    if (x > T(0)) {
        *aOutRe = t;
        *aOutIm = isInf(y) ? y * t : (y / t) / T(2);
        return;
    }
    // The imaginary part takes the sign of y, which keeps y / im from being negative. -0 >= 0
    // holds, so a negative real gets a positive imaginary root for either zero: -4 gives 2i.
    const T im = y >= T(0) ? t : -t;
    // An infinite y would make y / im inf / inf, so the product supplies the infinity instead.
    if (x < T(0))
        *aOutRe = isInf(y) ? y * im : (y / im) / T(2);
    else
        *aOutRe = t;
    *aOutIm = im;
}

template <typename T> void complexExp(T x, T y, T* aOutRe, T* aOutIm) {
    expWith(x, y, aOutRe, aOutIm);
}

template <typename T> void complexLog(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = log(fabsT(x));
        // On the negative real axis the sign of the zero y selects the side of the branch cut, +pi
        // or -pi.
        if (x < T(0))
            *aOutIm = signBit(y) ? -Limits<T>::pi : Limits<T>::pi;
        else
            *aOutIm = T(0);
        return;
    }
    const T r = hypot(x, y);
    *aOutRe = isInf(r) ? log(hypot(x / T(2), y / T(2))) + Limits<T>::ln2 : log(r);
    *aOutIm = atan2(y, x);
}

template <typename T> void complexPow(T x, T y, T u, T v, T* aOutRe, T* aOutIm) {
    if (y == T(0) && v == T(0)) {
        // The real pow serves where its result is real. A finite negative base needs an integer or
        // non-finite exponent to qualify.
        if (x >= T(0) || isInf(x) || u == round(u) || !isFiniteBits(u)) {
            *aOutRe = pow(x, u);
            *aOutIm = T(0);
            return;
        }
        // a negative finite base with a non-integer exponent goes the complex way
    }
    if (v == T(0) && isFiniteBits(u)) {
        // A zero exponent gives 1 even for a zero or infinite base, but not for NaN.
        if (u == T(0)) {
            if (isNaN(x) || isNaN(y)) {
                *aOutRe = *aOutIm = nan<T>();
            } else {
                *aOutRe = T(1);
                *aOutIm = T(0);
            }
            return;
        }
        // Split |u| into an integer part, raised by repeated squaring, and a fraction handled by a
        // root or logarithm. For u = -2.5 the result is 1 / (z^2 * sqrt(z)).
        T n = floor(fabsT(u));
        const T f = fabsT(u) - n;
        T re = T(1), im = T(0);
        T bre = x, bim = y;
        // Each pass consumes the lowest binary digit of n. For n = 5 the factors z and z^4 are
        // multiplied in, and the z^2 pass only squares.
        while (n > T(0)) {
            if (rem(n, T(2)) == T(1))
                complexMul(re, im, bre, bim, &re, &im);
            complexMul(bre, bim, bre, bim, &bre, &bim);
            n = floor(n / T(2));
        }
        if (f != T(0)) {
            T fre, fim;
            if (f == T(0.5)) {
                complexSqrt(x, y, &fre, &fim);
            } else {
                T lre, lim;
                complexLog(x, y, &lre, &lim);
                expWith(f * lre, f * lim, &fre, &fim);
            }
            complexMul(re, im, fre, fim, &re, &im);
        }
        // The sign of the exponent is applied last, so the steps above work with |u| only.
        if (u < T(0))
            complexReciprocal(re, im, &re, &im);
        *aOutRe = re;
        *aOutIm = im;
        return;
    }
    T lre, lim;
    complexLog(x, y, &lre, &lim);
    // A zero base has logarithm -inf. With an infinite v, and u not +inf, the power is set to NaN
    // before the product below can produce anything else.
    if (isInf(lre) && lre < T(0) && !(isInf(u) && u > T(0)) && isInf(v)) {
        *aOutRe = *aOutIm = nan<T>();
        return;
    }
    T pre, pim;
    complexMul(lre, lim, u, v, &pre, &pim);
    expWith(pre, pim, aOutRe, aOutIm);
}

// Works from the roots of 1 + z and 1 - z, which avoids forming z * z. For 2 + 0i the roots are
// sqrt(3) and i, giving a real part of 0 and an imaginary part of asinh(sqrt(3)), about 1.317.
template <typename T> void complexAcos(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0) && fabsT(x) <= T(1)) {
        *aOutRe = acos(x);
        *aOutIm = T(0);
        return;
    }
    T s1re, s1im, s2re, s2im;
    complexSqrt(T(1) + x, y, &s1re, &s1im);
    // A zero y is passed on without a sign change, so with y = +0 and x > 1 the root's real part,
    // and with it the result's, stays +0.
    complexSqrt(T(1) - x, y == T(0) ? y : -y, &s2re, &s2im);
    *aOutRe = x == T(0) ? Limits<T>::pio2 : T(2) * atan(s2re / s1re);
    *aOutIm = asinh(s2im * s1re - s2re * s1im);
}

template <typename T> void complexAsin(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0) && fabsT(x) <= T(1)) {
        *aOutRe = asin(x);
        *aOutIm = T(0);
        return;
    }
    T s1re, s1im, s2re, s2im;
    // Adding or subtracting with zero turns either signed zero into +0, so both roots see the same
    // zero on the real axis outside [-1, 1].
    complexSqrt(T(1) + x, y + T(0), &s1re, &s1im);
    complexSqrt(T(1) - x, T(0) - y, &s2re, &s2im);
    T pre, pim, cre, cim;
    // The real part of this product divides x for the real result. The next product uses the
    // conjugate of the second root, and its imaginary part feeds asinh.
    complexMul(s2re, s2im, s1re, s1im, &pre, &pim);
    complexMul(s2re, -s2im, s1re, s1im, &cre, &cim);
    *aOutRe = atan(x / pre);
    *aOutIm = asinh(cim);
}

template <typename T> void complexAtanh(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0) && fabsT(x) <= T(1)) {
        *aOutRe = atanh(x);
        *aOutIm = T(0);
        return;
    }
    // NaN has to be settled before the size tests, or a NaN x with an infinite y would match the
    // big branch and return pi/2 as the imaginary part.
    if (isNaN(x) || isNaN(y)) {
        *aOutRe = *aOutIm = nan<T>();
        return;
    }
    // Work in the first quadrant and restore the signs at the end, since atanh is odd.
    const T ax = fabsT(x), ay = fabsT(y);
    const T tiny = Limits<T>::tiny;
    T re, im;
    if (ax > Limits<T>::big || ay > Limits<T>::big) {
        T rim;
        // For large arguments atanh(z) approaches 1/z plus i pi/2, so only the real part of the
        // reciprocal is needed.
        complexReciprocal(ax, ay, &re, &rim);
        im = Limits<T>::pio2;
    } else if (ax == T(1)) {
        // At |x| = 1 the general denominator is only the square of a possibly tiny y, so the real
        // part uses a form without that square.
        re = log(sqrt(sqrt(y * y + T(4))) / sqrt(ay + tiny));
        im = atan((ay + tiny) / T(2)) / T(2) + Limits<T>::pio4;
    } else {
        const T yt = ay + tiny;
        const T y2 = yt * yt;
        const T omx = T(1) - ax;
        re = log1p(T(4) * ax / (omx * omx + y2)) / T(4);
        // Two-argument atan2 keeps the right quadrant when the second argument is zero or
        // negative. For z = i it is atan2(2, 0) / 2 = pi/4.
        im = atan2(T(2) * ay, (T(1) + ax) * omx - y2) / T(2);
    }
    if (x < T(0))
        re = -re;
    // On the real axis beyond 1 the imaginary part takes the sign of x, which keeps the function
    // odd: 2 gives +pi/2 and -2 gives -pi/2.
    if (y < T(0) || (y == T(0) && x < T(0)))
        im = -im;
    *aOutRe = re;
    *aOutIm = im;
}

template <typename T> void complexAtan(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = atan(x);
        *aOutIm = T(0);
        return;
    }
    T p, q;
    // Uses atan(z) = -i atanh(iz): the argument is rotated to -y + ix, and p + iq is rotated back
    // to q - ip.
    complexAtanh(-y, x, &p, &q);
    *aOutRe = q;
    *aOutIm = -p;
}

// Both axes are handled apart because the general products would multiply a zero sine or sinh by a
// possible infinity and return NaN.
template <typename T> void complexCos(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = cos(x);
        *aOutIm = T(0);
    } else if (x == T(0)) {
        *aOutRe = cosh(y);
        *aOutIm = T(0);
    } else {
        T s, c;
        sincos(x, &s, &c);
        *aOutRe = c * cosh(y);
        *aOutIm = -(s * sinh(y));
    }
}

template <typename T> void complexCosh(T x, T y, T* aOutRe, T* aOutIm) {
    // Without this branch an infinite x would give sinh(x) * sin(0), which is NaN.
    if (y == T(0)) {
        *aOutRe = cosh(x);
        *aOutIm = T(0);
    } else {
        T s, c;
        sincos(y, &s, &c);
        *aOutRe = cosh(x) * c;
        *aOutIm = sinh(x) * s;
    }
}

template <typename T> void complexSin(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = sin(x);
        *aOutIm = T(0);
    } else if (x == T(0)) {
        *aOutRe = T(0);
        *aOutIm = sinh(y);
    } else {
        T s, c;
        sincos(x, &s, &c);
        *aOutRe = s * cosh(y);
        *aOutIm = c * sinh(y);
    }
}

template <typename T> void complexSinh(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = sinh(x);
        *aOutIm = T(0);
    } else {
        T s, c;
        sincos(y, &s, &c);
        *aOutRe = sinh(x) * c;
        *aOutIm = cosh(x) * s;
    }
}

namespace {

// (t + i h) / (1 - i p') in the shared form of complexTan and complexTanh, with p = -(t h) for tan
// and p = t h for tanh.
template <typename T> void tanCore(T t, T h, T p, T* aOutRe, T* aOutIm) {
    // Every branch evaluates ((t + h p) + i (h - t p)) / (1 + p^2), arranged to suit the size of
    // p.
    if (p == T(0)) {
        if (h != T(0)) {
            *aOutRe = t == T(0) ? T(0) : t;
            *aOutIm = h;
        } else {
            *aOutRe = t;
            *aOutIm = T(0);
        }
    } else if (fabsT(p) == T(1)) {
        const T s = p > T(0) ? T(0.5) : T(-0.5);
        *aOutRe = s * h + t / T(2);
        *aOutIm = h / T(2) - s * t;
    } else if (fabsT(p) > T(1)) {
        // Numerator and denominator are divided by p, so p^2, which could overflow near a pole of
        // tan, is not formed. For t = 0.5, h = 4, p = 2 this gives 1.7 + 0.6i.
        const T q = T(1) / p;
        *aOutRe = (q * t + h) / (q + p);
        *aOutIm = (q * h - t) / (q + p);
    } else { // |p| < 1, and a NaN p, which the formula carries through
        const T d = p * p + T(1);
        *aOutRe = (h * p + t) / d;
        *aOutIm = (h - t * p) / d;
    }
}

} // namespace

template <typename T> void complexTan(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = tan(x);
        *aOutIm = T(0);
        return;
    }
    const T t = tan(x), h = tanh(y);
    tanCore(t, h, -(t * h), aOutRe, aOutIm);
}

template <typename T> void complexTanh(T x, T y, T* aOutRe, T* aOutIm) {
    if (y == T(0)) {
        *aOutRe = tanh(x);
        *aOutIm = T(0);
        return;
    }
    const T t = tanh(x), h = tan(y);
    tanCore(t, h, t * h, aOutRe, aOutIm);
}

template <typename T> void complexSign(T x, T y, T* aOutRe, T* aOutIm) {
    // x + 0 turns -0 into +0 and lets NaN through. Past this branch y is not zero, so the modulus
    // is not zero either.
    if (y == T(0)) {
        *aOutRe = x < T(0) ? T(-1) : x > T(0) ? T(1) : x + T(0);
        *aOutIm = T(0);
        return;
    }
    T r = hypot(x, y);
    // Finite parts can overflow the modulus. Halving both leaves the quotient unchanged and brings
    // the modulus back in range.
    if (isInf(r)) {
        x = x / T(2);
        y = y / T(2);
        r = hypot(x, y);
    }
    *aOutRe = x / r;
    *aOutIm = y / r;
}

template <typename T> void complexRound(T x, T y, T* aOutRe, T* aOutIm) {
    *aOutRe = round(x);
    *aOutIm = round(y);
}

namespace {

// complexLess, or with Mirror complexGreater: by modulus, a NaN modulus last, then the tie-break.
template <bool Mirror, typename T> bool complexBefore(T ar, T ai, T br, T bi) {
    auto lt = [](T x, T y) { return Mirror ? y < x : x < y; };
    if (ar == br && ai == bi)
        return false;
    const T ma = hypot(ar, ai), mb = hypot(br, bi);
    // The test order settles NaN: a NaN b answers false, even if a is NaN too, and a NaN a against
    // a number answers true. This holds for both directions, so complexMax and complexMin each
    // return the operand that is not NaN.
    if (lt(mb, ma) || isNaN(mb))
        return false;
    if (lt(ma, mb) || isNaN(ma))
        return true;
    // The moduli are equal here, so one infinity flag describes both.
    return tieBreak<Mirror>(ar, ai, br, bi, isInf(ma));
}

// Takes both parts from one operand. Ties and two NaN moduli keep the first.
template <typename T> void pick(bool aSecond, T ar, T ai, T br, T bi, T* aOutRe, T* aOutIm) {
    *aOutRe = aSecond ? br : ar;
    *aOutIm = aSecond ? bi : ai;
}

} // namespace

template <typename T> bool complexLess(T ar, T ai, T br, T bi) {
    return complexBefore<false>(ar, ai, br, bi);
}

template <typename T> bool complexGreater(T ar, T ai, T br, T bi) {
    return complexBefore<true>(ar, ai, br, bi);
}

template <typename T> void complexMax(T ar, T ai, T br, T bi, T* aOutRe, T* aOutIm) {
    pick(complexLess(ar, ai, br, bi), ar, ai, br, bi, aOutRe, aOutIm);
}

template <typename T> void complexMin(T ar, T ai, T br, T bi, T* aOutRe, T* aOutIm) {
    pick(complexGreater(ar, ai, br, bi), ar, ai, br, bi, aOutRe, aOutIm);
}

// The template bodies are in a source file, so other translation units can link only to what is
// instantiated here. A new public kernel has to be added to this list.
#define CG_MATH_COMPLEX_INSTANTIATE(T)                                                                       \
    template void complexSqrt<T>(T, T, T*, T*);                                                              \
    template void complexExp<T>(T, T, T*, T*);                                                               \
    template void complexLog<T>(T, T, T*, T*);                                                               \
    template void complexPow<T>(T, T, T, T, T*, T*);                                                         \
    template void complexAcos<T>(T, T, T*, T*);                                                              \
    template void complexAsin<T>(T, T, T*, T*);                                                              \
    template void complexAtan<T>(T, T, T*, T*);                                                              \
    template void complexAtanh<T>(T, T, T*, T*);                                                             \
    template void complexCos<T>(T, T, T*, T*);                                                               \
    template void complexCosh<T>(T, T, T*, T*);                                                              \
    template void complexSin<T>(T, T, T*, T*);                                                               \
    template void complexSinh<T>(T, T, T*, T*);                                                              \
    template void complexTan<T>(T, T, T*, T*);                                                               \
    template void complexTanh<T>(T, T, T*, T*);                                                              \
    template void complexSign<T>(T, T, T*, T*);                                                              \
    template void complexRound<T>(T, T, T*, T*);                                                             \
    template void complexMax<T>(T, T, T, T, T*, T*);                                                         \
    template void complexMin<T>(T, T, T, T, T*, T*);                                                         \
    template bool complexLess<T>(T, T, T, T);                                                                \
    template bool complexGreater<T>(T, T, T, T);                                                             \
    template void complexMul<T>(T, T, T, T, T*, T*);                                                         \
    template void complexMulRecover<T>(T, T, T, T, T*, T*);                                                  \
    template void complexReciprocal<T>(T, T, T*, T*);                                                        \
    template T halfModulusRoot<T>(T, T);

CG_MATH_COMPLEX_INSTANTIATE(float)
CG_MATH_COMPLEX_INSTANTIATE(double)

#undef CG_MATH_COMPLEX_INSTANTIATE

} // namespace CG::Math
