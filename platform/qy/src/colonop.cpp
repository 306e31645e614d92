#include "qy/colonop.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Counts in T (double or float), so that a single-precision vector has the elements the host's
// single-precision colon gives it.
template <typename T> double colonCount(T a, T d, T b) {
    if (std::isnan(a) || std::isnan(d) || std::isnan(b)) {
        return 1.0;
    }
    if (d == 0 || (d > 0 && b < a) || (d < 0 && b > a)) {
        return 0.0;
    }
    if (std::isinf(a) || std::isinf(b)) {
        return a == b ? 1.0 : std::numeric_limits<double>::infinity();
    }
    if (std::isinf(d)) {
        return 1.0;
    }
    T n;
    if (a == std::floor(a) && d == 1) {
        n = std::floor(b) - a;
    } else if (a == std::floor(a) && d == std::floor(d)) {
        // Integer start and step: count exactly, away from the rounding of (b - a) / d.
        T q = std::floor(a / d);
        T r = a - q * d;
        n = std::floor((b - r) / d) - q;
    } else {
        // Take the nearest count, and drop the last element when it lies beyond end by more than the
        // rounding error of the operands.
        T tol = 2 * std::numeric_limits<T>::epsilon() * std::fmax(std::fabs(a), std::fabs(b));
        n = std::round((b - a) / d);
        T sig = d > 0 ? T(1) : T(-1);
        if (sig * (a + n * d - b) > tol) {
            n = n - 1;
        }
    }
    return static_cast<double>(n) + 1.0;
}

constexpr double kBig = std::numeric_limits<double>::infinity();

struct IntRange {
    double fMin;
    double fMax;
};

bool integerRange(qyClassID aClass, IntRange& aRange) {
    switch (aClass) {
    case qyINT8_CLASS:
        aRange = {-128.0, 127.0};
        return true;
    case qyUINT8_CLASS:
        aRange = {0.0, 255.0};
        return true;
    case qyINT16_CLASS:
        aRange = {-32768.0, 32767.0};
        return true;
    case qyUINT16_CLASS:
        aRange = {0.0, 65535.0};
        return true;
    case qyINT32_CLASS:
        aRange = {-2147483648.0, 2147483647.0};
        return true;
    case qyUINT32_CLASS:
        aRange = {0.0, 4294967295.0};
        return true;
    case qyINT64_CLASS:
        aRange = {-9223372036854775808.0, 9223372036854775807.0};
        return true;
    case qyUINT64_CLASS:
        aRange = {0.0, 18446744073709551615.0};
        return true;
    default:
        return false;
    }
}

double toInteger(double aValue, const IntRange& aRange) {
    if (std::isnan(aValue)) {
        return 0.0; // NaN converts to 0 in the integer classes
    }
    return std::fmin(std::fmax(std::round(aValue), aRange.fMin), aRange.fMax);
}

} // namespace

double qyColonop_size(double aStart, double aStep, double aEnd, qyClassID aClass) {
    if (aClass == qyDOUBLE_CLASS) {
        return colonCount<double>(aStart, aStep, aEnd);
    }
    if (aClass == qySINGLE_CLASS) {
        return colonCount<float>(static_cast<float>(aStart), static_cast<float>(aStep),
                                 static_cast<float>(aEnd));
    }
    IntRange range;
    if (!integerRange(aClass, range)) {
        throw Qy::Error(Qy::MsgId::BadClass,
                        std::string("no colon vector of class ") + Qy::className(aClass));
    }
    // The step may point downwards even for an unsigned class: it is rounded, not saturated.
    IntRange anyStep{-kBig, kBig};
    return colonCount<double>(toInteger(aStart, range), toInteger(aStep, anyStep), toInteger(aEnd, range));
}
