// Single-precision circular and inverse circular kernels, and asinhf/atanhf. Every operation is
// IEEE single precision; the constants are given by their bit patterns so that no decimal
// conversion can move them.

#include <cmath>

#include "float_internal.hpp"
#include "voxr/math/kernels.hpp"

namespace CG::Math {

using namespace detail;

namespace {

// sine kernel
constexpr float S1 = F(0xBE2AAAABu), S2 = F(0x3C088887u), S3 = F(0xB95009C3u), S4 = F(0x3636D9C0u);
// cosine kernel
constexpr float C1 = F(0x3D2AAAABu), C2 = F(0xBAB60B60u), C3 = F(0x37D00AD5u), C4 = F(0xB4928E05u);
// tangent kernel
constexpr float T0 = F(0x3EAAAAAAu), T1 = F(0x3E088913u), T2 = F(0x3D5CD8E8u), T3 = F(0x3CB6D1BCu),
                T4 = F(0x3BE8E61Au), T5 = F(0x3BD7F1BAu);
constexpr float pio4 = F(0x3F490FDBu), pio4lo = F(0xB2BBBD2Eu);
// Each of these pairs is a rounded value plus a negative correction, which is added where the last
// bits of the result depend on it.
constexpr float pio2_hi = F(0x3FC90FDBu), pio2_lo = F(0xB33BBD2Eu);
constexpr float pi = F(0x40490FDBu), pi_lo = F(0xB3BBBD2Eu);
constexpr float pS0 = F(0x3E2AAAABu), pS1 = F(0xBDF4B1CBu), pS2 = F(0x3BB30EBCu), qS1 = F(0xBF955C3Eu),
                qS2 = F(0x3E947AD3u);
constexpr float aT0 = F(0x3EAAAAAAu), aT1 = F(0xBE4CCB05u), aT2 = F(0x3E11FCE2u), aT3 = F(0xBDDA7B04u),
                aT4 = F(0x3D7E7ADEu);
// Angles whose tangents are 0.5, 1, 1.5 and infinity, indexed by id in atanf; atanlo holds the
// bits that atanhi drops.
constexpr float atanhi[4] = {F(0x3EED6000u), F(0x3F490000u), F(0x3F7B9000u), F(0x3FC90000u)};
constexpr float atanlo[4] = {F(0x37CE0AC3u), F(0x397DAA22u), F(0x3905E941u), F(0x39FDAA22u)};
constexpr float ln2 = F(0x3F317218u);
constexpr float threePio4 = F(0x4016CBE4u);

// reduction
constexpr float invpio2 = F(0x3F22F984u);
// pio2_1 has seven zero low bits, so its product with n up to 128 is exact. Each following piece
// covers the head of the previous tail, and each name ending in t is the tail still left after its
// piece.
constexpr float pio2_1 = F(0x3FC90F80u), pio2_1t = F(0x37354443u);
constexpr float pio2_2 = F(0x37354400u), pio2_2t = F(0x2E85A308u);
constexpr float pio2_3 = F(0x2E85A300u), pio2_3t = F(0x248D3132u);

// n*pi/2 for n = 1 .. 32, low 8 bits cleared: a quick test for cancellation.
constexpr std::int32_t npio2_hw[32] = {
    0x3FC90F00, 0x40490F00, 0x4096CB00, 0x40C90F00, 0x40FB5300, 0x4116CB00, 0x412FED00, 0x41490F00,
    0x41623100, 0x417B5300, 0x418A3A00, 0x4196CB00, 0x41A35C00, 0x41AFED00, 0x41BC7E00, 0x41C90F00,
    0x41D5A000, 0x41E23100, 0x41EEC200, 0x41FB5300, 0x4203F200, 0x420A3A00, 0x42108300, 0x4216CB00,
    0x421D1400, 0x42235C00, 0x4229A500, 0x422FED00, 0x42363600, 0x423C7E00, 0x4242C700, 0x42490F00,
};

// The bits of 2/pi, eight at a time.
constexpr std::int32_t two_over_pi[198] = {
    0xA2, 0xF9, 0x83, 0x6E, 0x4E, 0x44, 0x15, 0x29, 0xFC, 0x27, 0x57, 0xD1, 0xF5, 0x34, 0xDD, 0xC0, 0xDB,
    0x62, 0x95, 0x99, 0x3C, 0x43, 0x90, 0x41, 0xFE, 0x51, 0x63, 0xAB, 0xDE, 0xBB, 0xC5, 0x61, 0xB7, 0x24,
    0x6E, 0x3A, 0x42, 0x4D, 0xD2, 0xE0, 0x06, 0x49, 0x2E, 0xEA, 0x09, 0xD1, 0x92, 0x1C, 0xFE, 0x1D, 0xEB,
    0x1C, 0xB1, 0x29, 0xA7, 0x3E, 0xE8, 0x82, 0x35, 0xF5, 0x2E, 0xBB, 0x44, 0x84, 0xE9, 0x9C, 0x70, 0x26,
    0xB4, 0x5F, 0x7E, 0x41, 0x39, 0x91, 0xD6, 0x39, 0x83, 0x53, 0x39, 0xF4, 0x9C, 0x84, 0x5F, 0x8B, 0xBD,
    0xF9, 0x28, 0x3B, 0x1F, 0xF8, 0x97, 0xFF, 0xDE, 0x05, 0x98, 0x0F, 0xEF, 0x2F, 0x11, 0x8B, 0x5A, 0x0A,
    0x6D, 0x1F, 0x6D, 0x36, 0x7E, 0xCF, 0x27, 0xCB, 0x09, 0xB7, 0x4F, 0x46, 0x3F, 0x66, 0x9E, 0x5F, 0xEA,
    0x2D, 0x75, 0x27, 0xBA, 0xC7, 0xEB, 0xE5, 0xF1, 0x7B, 0x3D, 0x07, 0x39, 0xF7, 0x8A, 0x52, 0x92, 0xEA,
    0x6B, 0xFB, 0x5F, 0xB1, 0x1F, 0x8D, 0x5D, 0x08, 0x56, 0x03, 0x30, 0x46, 0xFC, 0x7B, 0x6B, 0xAB, 0xF0,
    0xCF, 0xBC, 0x20, 0x9A, 0xF4, 0x36, 0x1D, 0xA9, 0xE3, 0x91, 0x61, 0x5E, 0xE6, 0x1B, 0x08, 0x65, 0x99,
    0x85, 0x5F, 0x14, 0xA0, 0x68, 0x40, 0x8D, 0xFF, 0xD8, 0x80, 0x4D, 0x73, 0x27, 0x31, 0x06, 0x06, 0x15,
    0x56, 0xCA, 0x73, 0xA8, 0xC9, 0x60, 0xE2, 0x7B, 0xC0, 0x8C, 0x6B,
};

// pi/2 in pieces of 8 bits.
constexpr float PIo2[11] = {F(0x3FC90000u), F(0x39F00000u), F(0x37DA0000u), F(0x33A20000u),
                            F(0x2E840000u), F(0x2B500000u), F(0x27C20000u), F(0x22D00000u),
                            F(0x1FC40000u), F(0x1BC60000u), F(0x17440000u)};

constexpr float two8 = 256.0f, twon8 = 0.00390625f;

// Multi-word reduction of a huge argument, 8-bit digits, with precision index 2 (10 terms of the
// digit product). x[] are the digits of |x| scaled by 2^-e0; returns n mod 8 and y[0] + y[1].
int kernelRemPio2f(const float* x, float* y, int e0, int nx) {
    constexpr int jk = 9; // precision index 2
    const int jp = jk;
    std::int32_t iq[20];
    float f[20], fq[20], q[20];

    const int jx = nx - 1;
    // Digits of 2/pi before jv - jx contribute only multiples of 8 to the product, so they are
    // skipped, however large e0 is.
    int jv = (e0 - 3) / 8;
    if (jv < 0)
        jv = 0;
    // q0 is the binary exponent of the leading digit. With e0 from 0 to 120, as rem_pio2f passes
    // it, q0 lies between -8 and 2, which is why only 1 and 2 are handled as positive cases below.
    // For e0 = 20, jv = 2 and q0 = -4.
    int q0 = e0 - 8 * (jv + 1);

    int j = jv - jx;
    const int m = jx + jk;
    for (int i = 0; i <= m; i++, j++)
        f[i] = j < 0 ? 0.0f : static_cast<float>(two_over_pi[j]);

    // Each q[i] sums at most three products of two 8-bit digits, which fits exactly in a float.
    for (int i = 0; i <= jk; i++) {
        float fw = 0.0f;
        for (j = 0; j <= jx; j++)
            fw += x[j] * f[jx + i - j];
        q[i] = fw;
    }

    int jz = jk;
    float z;
    int n, ih;
    for (;;) {
        // distill q[] into iq[] in reverse
        int i;
        z = q[jz];
        // Carries run from the least significant term upward, so iq[0] is the lowest digit and
        // iq[jz - 1] the highest one below z.
        for (i = 0, j = jz; j > 0; i++, j--) {
            float fw = static_cast<float>(static_cast<std::int32_t>(twon8 * z));
            iq[i] = static_cast<std::int32_t>(z - two8 * fw);
            z = q[j - 1] + fw;
        }

        z = scalbnf(z, q0);
        // Only the position within eight quarter turns is kept: 13.25 becomes 5.25, so n = 5 and
        // the fraction is 0.25.
        z -= 8.0f * floorf(z * 0.125f); // trim off the integer part >= 8
        n = static_cast<std::int32_t>(z);
        z -= static_cast<float>(n);
        ih = 0;
        // With q0 positive, the top q0 bits of the highest digit still belong to the integer part;
        // they move to n, and the next bit tells whether the fraction is at least a half.
        if (q0 > 0) { // iq[jz-1] is needed to determine n
            i = iq[jz - 1] >> (8 - q0);
            n += i;
            iq[jz - 1] -= i << (8 - q0);
            ih = iq[jz - 1] >> (7 - q0);
        } else if (q0 == 0) {
            ih = iq[jz - 1] >> 7;
        } else if (z >= 0.5f) {
            ih = 2;
        }

        // Rounding n up and keeping the complement holds the reduced angle within pi/4; the sign
        // of y is flipped at the end to match.
        if (ih > 0) { // q > 0.5: take 1 - q
            n += 1;
            int carry = 0;
            // Subtracts the digits from one, lowest first: zeros stay, the first nonzero digit is
            // taken from 0x100 and the later ones from 0xFF. Digits 0, 0x30, 0x80 become 0, 0xD0,
            // 0x7F.
            for (i = 0; i < jz; i++) {
                j = iq[i];
                if (carry == 0) {
                    if (j != 0) {
                        carry = 1;
                        iq[i] = 0x100 - j;
                    }
                } else {
                    iq[i] = 0xFF - j;
                }
            }
            // Complementing also set the top bits that had already gone to n, so they are masked
            // off again.
            if (q0 > 0) {
                if (q0 == 1)
                    iq[jz - 1] &= 0x7F;
                else if (q0 == 2)
                    iq[jz - 1] &= 0x3F;
            }
            // Here the half was found in z itself, so z is complemented as well and gives up one
            // unit if the lower digits borrowed.
            if (ih == 2) {
                z = 1.0f - z;
                if (carry != 0)
                    z -= scalbnf(1.0f, q0);
            }
        }

        // recompute with more terms when the digits so far cancel completely
        if (z == 0.0f) {
            j = 0;
            for (i = jz - 1; i >= jk; i--)
                j |= iq[i];
            if (j == 0) {
                // k grows with the number of zero digits at the high end, so that many fresh terms
                // replace the cancelled ones before the digits are formed again.
                int k = 1;
                while (iq[jk - k] == 0)
                    k++;
                for (i = jz + 1; i <= jz + k; i++) {
                    f[jx + i] = static_cast<float>(two_over_pi[jv + i]);
                    float fw = 0.0f;
                    for (j = 0; j <= jx; j++)
                        fw += x[j] * f[jx + i - j];
                    q[i] = fw;
                }
                jz += k;
                continue;
            }
        }
        break;
    }

    // chop off zero terms
    if (z == 0.0f) {
        // Leading zero digits carry no information; each one dropped lowers the exponent of the
        // leading digit by 8.
        jz -= 1;
        q0 -= 8;
        while (iq[jz] == 0) {
            jz--;
            q0 -= 8;
        }
    } else { // break z into 8-bit pieces if necessary
        // Undoes the scaling so that z is an integer again, which takes two digits if it is 256 or
        // more.
        z = scalbnf(z, -q0);
        if (z >= two8) {
            float fw = static_cast<float>(static_cast<std::int32_t>(twon8 * z));
            iq[jz] = static_cast<std::int32_t>(z - two8 * fw);
            jz += 1;
            q0 += 8;
            iq[jz] = static_cast<std::int32_t>(fw);
        } else {
            iq[jz] = static_cast<std::int32_t>(z);
        }
    }

    // the integer digits as floating-point values
    float fw = scalbnf(1.0f, q0);
    // The top digit has weight 2^q0, and each lower one a 256th of the weight before it.
    for (int i = jz; i >= 0; i--) {
        q[i] = fw * static_cast<float>(iq[i]);
        fw *= twon8;
    }

    // PIo2[0 .. jp] * q[jz .. 0]
    for (int i = jz; i >= 0; i--) {
        fw = 0.0f;
        for (int k = 0; k <= jp && k <= jz - i; k++)
            fw += PIo2[k] * q[i + k];
        fq[jz - i] = fw;
    }

    // compress fq[] into y[]
    fw = 0.0f;
    // Adding from the smallest entry up limits rounding error in y[0].
    for (int i = jz; i >= 0; i--)
        fw += fq[i];
    y[0] = ih == 0 ? fw : -fw;
    // Subtracting the rounded sum from the largest entry and then adding the others recovers what
    // y[0] lost; that becomes the tail y[1].
    fw = fq[0] - fw;
    for (int i = 1; i <= jz; i++)
        fw += fq[i];
    y[1] = ih == 0 ? fw : -fw;
    return n & 7;
}

} // namespace

namespace detail {

// Chooses the cheapest reduction that is still accurate for the size of the argument: none, one
// subtraction, up to three subtractions, or the multi-word product. The tail aY[1] lets the
// kernels work beyond single precision.
int rem_pio2f(float aX, float* aY) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix <= 0x3F490FDB) { // |x| <= pi/4
        aY[0] = aX;
        aY[1] = 0.0f;
        return 0;
    }
    if (ix < 0x4016CBE3) { // |x| < 3pi/4: n = +-1
        // Within a few units of pi/2 the first subtraction cancels nearly all bits, so a second
        // piece of pi/2 is needed for an accurate remainder.
        const bool nearPio2 = (ix & 0xFFFFFFF0) == 0x3FC90FD0;
        if (hx > 0) {
            float z = aX - pio2_1;
            if (!nearPio2) {
                aY[0] = z - pio2_1t;
                aY[1] = (z - aY[0]) - pio2_1t;
            } else {
                z -= pio2_2;
                aY[0] = z - pio2_2t;
                aY[1] = (z - aY[0]) - pio2_2t;
            }
            // For aX = 2 this path gives n = 1 and a remainder near 0.429.
            return 1;
        }
        float z = aX + pio2_1;
        if (!nearPio2) {
            aY[0] = z + pio2_1t;
            aY[1] = (z - aY[0]) + pio2_1t;
        } else {
            z += pio2_2;
            aY[0] = z + pio2_2t;
            aY[1] = (z - aY[0]) + pio2_2t;
        }
        return -1;
    }
    if (ix <= 0x43490F80) { // |x| <= 2^7 * pi/2
        float t = absBits(aX);
        // Adding a half before the cast rounds to nearest, as t is positive. For t = 100, n = 64
        // and the remainder is about -0.531.
        const std::int32_t n = static_cast<std::int32_t>(t * invpio2 + 0.5f);
        const float fn = static_cast<float>(n);
        float r = t - fn * pio2_1;
        float w = fn * pio2_1t;
        // The n < 32 test must come first to keep the table index in range. A differing pattern
        // means t is not close to a multiple of pi/2, so one step is accurate enough.
        if (n < 32 && (ix & static_cast<std::int32_t>(0xFFFFFF00u)) != npio2_hw[n - 1]) {
            aY[0] = r - w;
        } else {
            const std::int32_t j = ix >> 23;
            aY[0] = r - w;
            // i is the drop in exponent from the argument to the remainder, which measures how
            // many leading bits cancelled and whether another piece of pi/2 is required.
            std::int32_t i = j - ((wordOf(aY[0]) >> 23) & 0xFF);
            if (i > 8) { // second iteration
                t = r;
                w = fn * pio2_2;
                r = t - w;
                // (t - r) - w is the rounding error of the last subtraction, which is merged into
                // the next tail.
                w = fn * pio2_2t - ((t - r) - w);
                aY[0] = r - w;
                i = j - ((wordOf(aY[0]) >> 23) & 0xFF);
                if (i > 25) { // third iteration
                    t = r;
                    w = fn * pio2_3;
                    r = t - w;
                    w = fn * pio2_3t - ((t - r) - w);
                    aY[0] = r - w;
                }
            }
        }
        aY[1] = (r - aY[0]) - w;
        // Negative arguments are reduced by magnitude and mirrored. The negative n still selects
        // the right quadrant in callers, since -1 & 3 is 3.
        if (hx < 0) {
            aY[0] = -aY[0];
            aY[1] = -aY[1];
            return -n;
        }
        return n;
    }
    if (ix >= 0x7F800000) {
        aY[0] = aY[1] = kNaN;
        return 0;
    }
    // huge: z = |x| scaled to [2^7, 2^8), cut into three 8-bit digits
    const std::int32_t e0 = (ix >> 23) - 134;
    float z = fromWord(ix - (e0 << 23));
    float tx[3];
    // Three 8-bit digits hold all 24 significant bits, so nothing is lost. For 1000, e0 = 2 and z
    // = 250, giving digits 250, 0, 0.
    for (int i = 0; i < 3; i++) {
        tx[i] = static_cast<float>(static_cast<std::int32_t>(z));
        z = (z - tx[i]) * two8;
    }
    int nx = 3;
    // Fewer digits mean a shorter product. The first digit is at least 128, so the loop stops
    // there at the latest.
    while (tx[nx - 1] == 0.0f)
        nx--;
    const int n = kernelRemPio2f(tx, aY, e0, nx);
    if (hx < 0) {
        aY[0] = -aY[0];
        aY[1] = -aY[1];
        return -n;
    }
    return n;
}

// Sine of aX + aY for an angle already reduced to about pi/4. aIy = 0 says the tail is zero and
// allows the shorter formula.
float ksinf(float aX, float aY, int aIy) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix < 0x32000000)
        return aX;
    const float z = aX * aX;
    const float v = z * aX;
    const float r = S2 + z * (S3 + z * S4);
    if (aIy == 0)
        return aX + v * (S1 + z * r);
    // To first order the tail adds aY (1 - z/2), which this grouping joins to the polynomial
    // before the large term aX.
    return aX - ((z * (0.5f * aY - v * r) - aY) - v * S1);
}

float kcosf(float aX, float aY) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix < 0x32000000)
        return 1.0f;
    const float z = aX * aX;
    const float r = z * (C1 + z * (C2 + z * (C3 + z * C4)));
    if (ix < 0x3E99999A)
        return 1.0f - (0.5f * z - (z * r - aX * aY));
    // qx is roughly a quarter of |x|. Taking it out of both 1 and z/2 makes a exact and hz small,
    // so less is lost in the last subtraction. For x = 0.5, qx = 0.125, a = 0.875 and hz = 0.
    const float qx =
        ix > 0x3F480000 ? 0.28125f : fromWord((ix & static_cast<std::int32_t>(0xFFFFF000u)) - 0x01000000);
    const float hz = 0.5f * z - qx;
    const float a = 1.0f - qx;
    return a - (hz - (z * r - aX * aY));
}

// Gives tan(aX + aY) for aK = 1 and -1/tan(aX + aY) for aK = -1; tanf passes no other values.
float ktanf(float aX, float aY, int aK) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix < 0x31800016) {
        // Either signed zero gives positive infinity here; the general quotient below would give
        // plus or minus infinity according to the sign.
        if (ix == 0 && aK == -1)
            return 1.0f / absBits(aX);
        if (aK == 1)
            return aX;
        return -1.0f / aX;
    }
    const bool big = ix >= 0x3F2CA57A;
    if (big) {
        if (hx < 0) {
            aX = -aX;
            aY = -aY;
        }
        // Near pi/4 the polynomial converges slowly, so it is applied to pi/4 - |x| and the tail
        // is folded in at once.
        aX = (pio4lo - aY) + (pio4 - aX);
        aY = 0.0f;
    }
    float z = aX * aX;
    float w = z * z;
    float r = T1 + w * (T3 + w * T5);
    float v = z * (T2 + w * T4);
    float s = z * aX;
    r = aY + z * (s * (r + v) + aY);
    r = r + T0 * s;
    w = aX + r;
    if (big) {
        const float vk = static_cast<float>(aK);
        const float sign = hx < 0 ? -1.0f : 1.0f;
        // With w the tangent of the complement, this is (1 - w) / (1 + w) for aK = 1, written as a
        // correction to vk; the sign taken from hx restores oddness.
        return sign * (vk - 2.0f * (aX - (w * w / (w + vk) - r)));
    }
    if (aK == 1)
        return w;
    // -1/(x+r) without cancellation
    z = hiPart(w);
    v = r - (z - aX);
    const float a = -1.0f / w;
    const float t = hiPart(a);
    s = 1.0f + t * z;
    return t + a * (s + t * v);
}

} // namespace detail

float sinf(float aX) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix <= 0x3F490FDB)
        return ksinf(aX, 0.0f, 0);
    if (ix >= 0x7F800000)
        return kNaN;
    float y[2];
    const int n = rem_pio2f(aX, y);
    // The argument is y plus n quarter turns, so odd n swaps sine for cosine and the upper half
    // turn negates. For 2, n = 1 and the result is cos(0.429), about 0.909.
    switch (n & 3) {
    case 0:
        return ksinf(y[0], y[1], 1);
    case 1:
        return kcosf(y[0], y[1]);
    case 2:
        return -ksinf(y[0], y[1], 1);
    default:
        return -kcosf(y[0], y[1]);
    }
}

float cosf(float aX) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix <= 0x3F490FDB)
        return kcosf(aX, 0.0f);
    if (ix >= 0x7F800000)
        return kNaN;
    float y[2];
    const int n = rem_pio2f(aX, y);
    // The same quadrants as in sinf, shifted by one: cosine becomes minus sine after one quarter
    // turn.
    switch (n & 3) {
    case 0:
        return kcosf(y[0], y[1]);
    case 1:
        return -ksinf(y[0], y[1], 1);
    case 2:
        return -kcosf(y[0], y[1]);
    default:
        return ksinf(y[0], y[1], 1);
    }
}

// Shares one reduction between both results and uses the same kernels as sinf and cosf, so it has
// to stay in step with their quadrant tables. Both pointers are written without a check.
void sincosf(float aX, float* aSin, float* aCos) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix <= 0x3F490FDB) {
        *aSin = ksinf(aX, 0.0f, 0);
        *aCos = kcosf(aX, 0.0f);
        return;
    }
    if (ix >= 0x7F800000) {
        *aSin = *aCos = kNaN;
        return;
    }
    float y[2];
    const int n = rem_pio2f(aX, y);
    const float s = ksinf(y[0], y[1], 1);
    const float c = kcosf(y[0], y[1]);
    switch (n & 3) {
    case 0:
        *aSin = s;
        *aCos = c;
        break;
    case 1:
        *aSin = c;
        *aCos = -s;
        break;
    case 2:
        *aSin = -s;
        *aCos = -c;
        break;
    default:
        *aSin = -c;
        *aCos = s;
        break;
    }
}

float tanf(float aX) {
    const std::int32_t ix = wordOf(aX) & 0x7FFFFFFF;
    if (ix <= 0x3F490FDB)
        return ktanf(aX, 0.0f, 1);
    if (ix >= 0x7F800000)
        return kNaN;
    float y[2];
    const int n = rem_pio2f(aX, y);
    // Adding an odd number of quarter turns turns tan into -1/tan, so odd n passes -1 and even n
    // passes 1.
    return ktanf(y[0], y[1], 1 - ((n & 1) << 1));
}

namespace {

// The rational core of asinf and acosf.
float rationalR(float aZ, float* aP = nullptr, float* aQ = nullptr) {
    // For aZ = x^2 the quotient approximates (asin(x) - x) / x. It is meant for aZ up to 0.25, and
    // the callers halve 1 - |x| to stay there.
    const float p = aZ * (pS0 + aZ * (pS1 + aZ * pS2));
    const float q = 1.0f + aZ * (qS1 + aZ * qS2);
    if (aP)
        *aP = p;
    if (aQ)
        *aQ = q;
    return p / q;
}

} // namespace

float asinf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    // The product with aX gives the sign, and the low part of pi/2 is included before the final
    // rounding.
    if (ix == 0x3F800000)
        return aX * pio2_hi + aX * pio2_lo;
    if (ix > 0x3F800000)
        return kNaN;
    if (ix < 0x3F000000) {
        if (ix < 0x32000000)
            return aX;
        return aX + aX * rationalR(aX * aX);
    }
    // From 0.5 upward asin(x) is pi/2 - 2 asin(sqrt((1 - x) / 2)), which brings the argument back
    // to the small range. For x = 0.5, t = 0.25 and the result is 1.5708 - 1.0472 = 0.5236.
    float w = 1.0f - absBits(aX);
    float t = 0.5f * w;
    const float s = std::sqrt(t);
    const float r = rationalR(t);
    if (ix >= 0x3F79999A) {
        t = pio2_hi - (2.0f * (s + s * r) - pio2_lo);
    } else {
        w = hiPart(s);
        // c equals sqrt(t) - w, restoring the bits that truncation and the rounded root dropped; w
        // * w itself is exact.
        const float c = (t - w * w) / (s + w);
        const float p = 2.0f * s * r - (pio2_lo - 2.0f * c);
        const float q = pio4 - 2.0f * w;
        t = pio4 - (p - q);
    }
    return hx > 0 ? t : -t;
}

float acosf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix == 0x3F800000)
        return hx > 0 ? 0.0f : pi;
    if (ix > 0x3F800000)
        return kNaN;
    if (ix < 0x3F000000) {
        if (ix <= 0x23000000)
            return pio2_hi;
        // pi/2 - asin(x), with the low part of pi/2 combined with the small correction before the
        // large terms.
        return pio2_hi - (aX - (pio2_lo - aX * rationalR(aX * aX)));
    }
    if (hx < 0) { // x <= -0.5
        // Uses pi - 2 asin(sqrt((1 + x) / 2)), so the root's argument stays at or below 0.25.
        const float z = (1.0f + aX) * 0.5f;
        const float s = std::sqrt(z);
        return pi - 2.0f * (s + (rationalR(z) * s - pio2_lo));
    }
    // Here acos(x) is 2 asin(sqrt((1 - x) / 2)). No large constant is involved, so results close
    // to zero keep their relative accuracy, helped by the correction c to the root.
    const float z = (1.0f - aX) * 0.5f;
    const float s = std::sqrt(z);
    const float df = hiPart(s);
    const float c = (z - df * df) / (s + df);
    return 2.0f * (df + (rationalR(z) * s + c));
}

float atanf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x60800000) {
        if (ix > 0x7F800000)
            return kNaN;
        return hx > 0 ? pio2_hi : -pio2_hi;
    }
    // id selects the reference angle added back at the end; -1 means the argument was small enough
    // to use directly.
    int id;
    float t = aX;
    if (ix < 0x3EE00000) {
        if (ix < 0x31000000)
            return aX;
        id = -1;
    } else {
        t = absBits(aX);
        if (ix < 0x3F300000) {
            id = 0;
            // Each branch uses atan(t) = atan(c) + atan((t - c) / (1 + c t)), here with c = 0.5
            // and both sides doubled. For t = 2 the third case gives 0.125, and 0.9828 + 0.1244 =
            // 1.1071.
            t = (2.0f * t - 1.0f) / (2.0f + t);
        } else if (ix < 0x3F980000) {
            id = 1;
            t = (t - 1.0f) / (t + 1.0f);
        } else if (ix < 0x401C0000) {
            id = 2;
            t = (t - 1.5f) / (1.0f + 1.5f * t);
        } else {
            id = 3;
            t = -1.0f / t;
        }
    }
    const float z = t * t;
    const float w = z * z;
    const float s1 = z * (aT0 + w * (aT2 + w * aT4));
    const float s2 = w * (aT1 + w * aT3);
    if (id < 0)
        return t - t * (s1 + s2);
    // The low part of the reference joins the small polynomial term first, so that it survives the
    // final addition.
    const float r = atanhi[id] - ((t * (s1 + s2) - atanlo[id]) - t);
    return hx < 0 ? -r : r;
}

float atan2f(float aY, float aX) {
    const std::int32_t hx = wordOf(aX), hy = wordOf(aY);
    const std::int32_t ix = hx & 0x7FFFFFFF, iy = hy & 0x7FFFFFFF;
    if (ix > 0x7F800000 || iy > 0x7F800000)
        return aX + aY;
    if (hx == 0x3F800000)
        return atanf(aY);
    // Bit 0 is the sign of aY and bit 1 the sign of aX, so m numbers the quadrants used by every
    // switch below.
    const int m = ((hy >> 31) & 1) | ((hx >> 30) & 2);

    if (iy == 0) {
        // Two zeros give +0 whatever their signs. With a positive aX, a zero aY is returned as it
        // is and keeps its sign.
        if (ix == 0)
            return 0.0f;
        switch (m) {
        case 0:
        case 1:
            return aY;
        case 2:
            return pi;
        default:
            return -pi;
        }
    }
    if (ix == 0)
        return hy < 0 ? -pio2_hi : pio2_hi;
    if (ix == 0x7F800000) {
        if (iy == 0x7F800000) {
            switch (m) {
            case 0:
                return pio4;
            case 1:
                return -pio4;
            case 2:
                return threePio4;
            default:
                return -threePio4;
            }
        }
        switch (m) {
        case 0:
            return 0.0f;
        case 1:
            return -0.0f;
        case 2:
            return pi;
        default:
            return -pi;
        }
    }
    if (iy == 0x7F800000)
        return hy < 0 ? -pio2_hi : pio2_hi;

    // k is about the difference of the binary exponents. An extreme ratio is replaced by its
    // limit, so a huge quotient is never formed; a tiny one is replaced by zero only for negative
    // aX, where it would vanish beside pi.
    const std::int32_t k = (iy - ix) >> 23;
    float z;
    if (k >= 61)
        z = pio2_hi;
    else if (hx < 0 && k < -60)
        z = 0.0f;
    else
        z = atanf(absBits(aY / aX));
    switch (m) {
    case 0:
        return z;
    case 1:
        return -z;
    case 2:
        // z is measured from the positive axis and has to be reflected, with pi_lo supplying the
        // low bits of pi. For y = 1 and x = -1, z = pi/4 becomes 3 pi/4.
        return pi - (z - pi_lo);
    default:
        return (z - pi_lo) - pi;
    }
}

float asinhf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x7F800000)
        return aX + aX;
    if (ix < 0x38000000)
        return aX;
    const float t = absBits(aX);
    float w;
    // Above 2^15 the 1 under the root no longer matters, and log(t) + ln2 avoids squaring a value
    // that could overflow.
    if (ix > 0x47000000)
        w = logf(t) + ln2;
    else if (ix > 0x40000000)
        w = logf(2.0f * t + 1.0f / (std::sqrt(aX * aX + 1.0f) + t));
    else
        w = log1pf(t + aX * aX / (1.0f + std::sqrt(1.0f + aX * aX)));
    return hx > 0 ? w : -w;
}

float atanhf(float aX) {
    const std::int32_t hx = wordOf(aX);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    // The pattern test covers NaN as well as magnitudes above 1.
    if (ix > 0x3F800000)
        return kNaN;
    if (ix == 0x3F800000)
        return copySignBits(floatFromBits(0x7F800000u), aX);
    if (ix < 0x31800016)
        return aX;
    const float t = absBits(aX);
    float r;
    // Both forms equal log1p(2t / (1 - t)) / 2; below 0.5 the leading 2t is kept apart, so the
    // rounded quotient affects only a smaller term.
    if (t < 0.5f)
        r = 0.5f * log1pf(2.0f * t + 2.0f * t * t / (1.0f - t));
    else
        r = 0.5f * log1pf(2.0f * t / (1.0f - t));
    return hx >= 0 ? r : -r;
}

} // namespace CG::Math
