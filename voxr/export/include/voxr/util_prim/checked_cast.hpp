#pragma once
// Conversions between arithmetic types that must not lose information: sizes narrowed to int, signed
// indexes used as sizes, constant values turned into native ones. The result is always the plain
// conversion; a value the conversion would change is reported first.

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "voxr/base/assert.hpp"

namespace CG {

namespace CheckedCastDetail {

inline constexpr const char* kPath = "voxr/export/include/voxr/util_prim/checked_cast";
inline constexpr int kNanLine = 72;
inline constexpr int kRoundTripLine = 77;
inline constexpr int kSignedMaxLine = 90;
inline constexpr int kUnsignedLine = 96;

template <class F> inline bool isNaN(F aX) {
    if constexpr (std::is_same_v<F, float>) {
        const auto bits = std::bit_cast<std::uint32_t>(aX);
        return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0;
    } else if constexpr (std::is_same_v<F, double>) {
        const auto bits = std::bit_cast<std::uint64_t>(aX);
        return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (bits & 0x000fffffffffffffull) != 0;
    } else {
        return aX != aX;
    }
}

template <class F> constexpr F powerOfTwo(int aN) {
    F r = 1;
    while (aN-- > 0)
        r *= 2;
    return r;
}

// Whether the floating aX truncates to a value of the integer type I, so that converting it is defined.
template <class I, class F> inline bool truncatesIntoRange(F aX) {
    if constexpr (std::is_same_v<I, bool>) {
        return true; // any value converts to bool
    } else {
        // Both bounds are powers of two (or zero), so they are exact. Where low - 1 is not exact, no
        // floating value lies strictly between it and low, and aX >= low decides alone.
        constexpr F high = powerOfTwo<F>(std::numeric_limits<I>::digits);
        constexpr F low = std::is_signed_v<I> ? -high : F(0);
        return (aX >= low || aX > low - F(1)) && aX < high;
    }
}

// Floating to integer: a NaN or out-of-range input yields 0, after its report.
template <class Tout, class Tin> inline Tout floatToInt(Tin aX) {
    return truncatesIntoRange<Tout>(aX) ? static_cast<Tout>(aX) : Tout(0);
}

// Whether the floating r converts back to exactly the integer aX.
template <class Tin, class F> inline bool floatEqualsInt(F aR, Tin aX) {
    return !isNaN(aR) && truncatesIntoRange<Tin>(aR) && static_cast<Tin>(aR) == aX;
}

template <class T> inline constexpr bool kIsInt = std::is_integral_v<T>;

inline void report(int aLine, const char* aText) {
    client_assertion_failed(kPath, aLine, aText);
}

} // namespace CheckedCastDetail

template <class Tout, class Tin> inline Tout checked_cast(Tin aX) {
    static_assert(std::is_arithmetic_v<Tout> && std::is_arithmetic_v<Tin>, "checked_cast converts numbers");
    namespace D = CheckedCastDetail;
    constexpr const char* kRoundTrip = "static_cast<Tin>(r) == aX";

    if constexpr (std::is_floating_point_v<Tin> && D::kIsInt<Tout>) {
        const Tout r = D::floatToInt<Tout>(aX);
        if (D::isNaN(aX))
            D::report(D::kNanLine, "CG::checked_cast - NaN input and cast to integer requested");
        else if (!D::truncatesIntoRange<Tout>(aX) || static_cast<Tin>(r) != aX)
            D::report(D::kRoundTripLine, kRoundTrip);
        return r;
    } else if constexpr (std::is_floating_point_v<Tout>) {
        Tout r;
        if constexpr (std::is_floating_point_v<Tin> && sizeof(Tin) > sizeof(Tout)) {
            // A finite value beyond the target's range becomes the infinity of its sign.
            const Tin big = static_cast<Tin>(std::numeric_limits<Tout>::max());
            if (aX > big)
                r = std::numeric_limits<Tout>::infinity();
            else if (aX < -big)
                r = -std::numeric_limits<Tout>::infinity();
            else
                r = static_cast<Tout>(aX);
        } else {
            r = static_cast<Tout>(aX);
        }
        if constexpr (std::is_floating_point_v<Tin>) {
            if constexpr (sizeof(Tin) > sizeof(Tout))
                if (!D::isNaN(aX) && static_cast<Tin>(r) != aX)
                    D::report(D::kRoundTripLine, kRoundTrip);
        } else if constexpr (std::numeric_limits<Tin>::digits > std::numeric_limits<Tout>::digits) {
            if (!D::floatEqualsInt(r, aX))
                D::report(D::kRoundTripLine, kRoundTrip);
        }
        return r;
    } else {
        const Tout r = static_cast<Tout>(aX);
        constexpr bool inSigned = std::is_signed_v<Tin>;
        constexpr bool outSigned = std::is_signed_v<Tout>;
        constexpr int inDigits = std::numeric_limits<Tin>::digits;
        constexpr int outDigits = std::numeric_limits<Tout>::digits;
        if constexpr (!inSigned && outSigned) {
            if constexpr (inDigits > outDigits)
                if (aX > static_cast<Tin>(std::numeric_limits<Tout>::max()))
                    D::report(D::kSignedMaxLine, "aX <= static_cast<Tin>(std::numeric_limits<Tout>::max())");
        } else if constexpr (inSigned && !outSigned) {
            const Tin zero = Tin(0);
            if (aX < zero || aX != static_cast<Tin>(r))
                D::report(D::kUnsignedLine, "aX>=zero && aX==static_cast<Tin>(r)");
        } else if constexpr (inDigits > outDigits) {
            if (static_cast<Tin>(r) != aX)
                D::report(D::kRoundTripLine, kRoundTrip);
        }
        return r;
    }
}

} // namespace CG
