#pragma once
// CG::Intrinsic: the IR's identifier of an intrinsic function, a 32-bit code from the table in
// intrinsic.def. NoIntrinsic (44) is the value of an identifier that names no intrinsic.

#include <cstdint>

#include "voxr/util_prim/comparator.hpp"

namespace CG {

class Intrinsic {
  public:
    enum IntrinsicEnum : std::int32_t {
#define CG_INTRINSIC(aEnum, aCode, aName) aEnum = aCode,
#include "voxr/base/intrinsic.def"
        NoIntrinsic = 44,
    };
    static constexpr int kCount = 44; // codes 0 .. kCount-1 name intrinsics

    constexpr Intrinsic() : fCode(NoIntrinsic) {}
    constexpr Intrinsic(IntrinsicEnum aValue) : fCode(aValue) {}

    constexpr IntrinsicEnum value() const {
        return fCode;
    }
    constexpr std::uint32_t code() const {
        return static_cast<std::uint32_t>(fCode);
    }
    constexpr bool isValid() const {
        return fCode >= 0 && fCode < kCount;
    }

    constexpr bool operator==(const Intrinsic& aOther) const {
        return fCode == aOther.fCode;
    }
    constexpr bool operator==(IntrinsicEnum aValue) const {
        return fCode == aValue;
    }

    // The intrinsic's name ("acos", "mod", ...); null for NoIntrinsic and any code outside the table.
    const char* name() const {
        return name(fCode);
    }
    static const char* name(IntrinsicEnum aValue);
    // The intrinsic of a code; NoIntrinsic for a code outside the table.
    static Intrinsic fromCode(std::int64_t aCode);
    // The intrinsic with this name; NoIntrinsic when no intrinsic has it (or aName is null).
    static Intrinsic fromName(const char* aName);

  private:
    IntrinsicEnum fCode;
};

// Maps keyed by intrinsic hash its 32-bit code.
template <> struct IdComparator<Intrinsic> {
    static unsigned int hash(const Intrinsic& aKey) { return aKey.code(); }
    static bool equals(const Intrinsic& aA, const Intrinsic& aB) { return aA == aB; }
};

} // namespace CG
