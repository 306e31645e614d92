#pragma once
// Bit-level views of IEEE single and double values, shared by the math kernels and the math
// function objects. Everything here is exact: no rounding, no library calls.

#include <bit>
#include <cstdint>

namespace CG::Math {

constexpr std::uint32_t bitsOf(float aX) {
    return std::bit_cast<std::uint32_t>(aX);
}
constexpr std::uint64_t bitsOf(double aX) {
    return std::bit_cast<std::uint64_t>(aX);
}
constexpr float floatFromBits(std::uint32_t aBits) {
    return std::bit_cast<float>(aBits);
}
constexpr double doubleFromBits(std::uint64_t aBits) {
    return std::bit_cast<double>(aBits);
}

// The NaN that the kernels produce themselves: quiet, with the sign bit set.
inline constexpr std::uint32_t kFloatNaNBits = 0xFFC00000u;
inline constexpr std::uint64_t kDoubleNaNBits = 0xFFF8000000000000ull;
inline constexpr float kFloatNaN = floatFromBits(kFloatNaNBits);
inline constexpr double kDoubleNaN = doubleFromBits(kDoubleNaNBits);

// Layout of the two formats, so that exact algorithms can be written once for both.
template <typename T> struct FpFormat;

template <> struct FpFormat<float> {
    using Bits = std::uint32_t;
    using SignedBits = std::int32_t;
    static constexpr int kMantBits = 23;
    static constexpr int kBias = 127;
    static constexpr int kMaxBiased = 255;
    static constexpr Bits kSign = 0x80000000u;
    static constexpr Bits kExpMask = 0x7F800000u;
    static constexpr Bits kFracMask = 0x007FFFFFu;
    static constexpr Bits kImplicit = 0x00800000u;
    static constexpr Bits kNaNBits = kFloatNaNBits;
};

template <> struct FpFormat<double> {
    using Bits = std::uint64_t;
    using SignedBits = std::int64_t;
    static constexpr int kMantBits = 52;
    static constexpr int kBias = 1023;
    static constexpr int kMaxBiased = 2047;
    static constexpr Bits kSign = 0x8000000000000000ull;
    static constexpr Bits kExpMask = 0x7FF0000000000000ull;
    static constexpr Bits kFracMask = 0x000FFFFFFFFFFFFFull;
    static constexpr Bits kImplicit = 0x0010000000000000ull;
    static constexpr Bits kNaNBits = kDoubleNaNBits;
};

template <typename T> constexpr typename FpFormat<T>::Bits bitsOfT(T aX) {
    return std::bit_cast<typename FpFormat<T>::Bits>(aX);
}
template <typename T> constexpr T fromBitsT(typename FpFormat<T>::Bits aBits) {
    return std::bit_cast<T>(aBits);
}

template <typename T> constexpr T canonicalNaN() {
    return fromBitsT<T>(FpFormat<T>::kNaNBits);
}

// Classification on the bits (no floating-point compare, so no trap and no host variance).
template <typename T> constexpr bool isNaNBits(T aX) {
    using F = FpFormat<T>;
    return (bitsOfT(aX) & ~F::kSign) > F::kExpMask;
}
template <typename T> constexpr bool isInfBits(T aX) {
    using F = FpFormat<T>;
    return (bitsOfT(aX) & ~F::kSign) == F::kExpMask;
}
template <typename T> constexpr bool isFiniteBits(T aX) {
    using F = FpFormat<T>;
    return (bitsOfT(aX) & ~F::kSign) < F::kExpMask;
}
template <typename T> constexpr bool isZeroBits(T aX) {
    using F = FpFormat<T>;
    return (bitsOfT(aX) & ~F::kSign) == 0;
}
template <typename T> constexpr bool signBit(T aX) {
    return (bitsOfT(aX) & FpFormat<T>::kSign) != 0;
}
template <typename T> constexpr T absBits(T aX) {
    return fromBitsT<T>(bitsOfT(aX) & ~FpFormat<T>::kSign);
}
// aX with the sign bit of aSign.
template <typename T> constexpr T copySignBits(T aX, T aSign) {
    using F = FpFormat<T>;
    return fromBitsT<T>((bitsOfT(aX) & ~F::kSign) | (bitsOfT(aSign) & F::kSign));
}
// A zero with the sign bit of aSign.
template <typename T> constexpr T signedZero(T aSign) {
    return fromBitsT<T>(bitsOfT(aSign) & FpFormat<T>::kSign);
}

} // namespace CG::Math
