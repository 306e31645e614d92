#include "voxr/base/intrinsic.hpp"

#include <cstring>

namespace CG {

namespace {

// The table lists the codes in order, so the names can be indexed by code.
constexpr int kCodes[] = {
#define CG_INTRINSIC(aEnum, aCode, aName) aCode,
#include "voxr/base/intrinsic.def"
};
constexpr bool codesAreDense() {
    for (int i = 0; i < Intrinsic::kCount; ++i)
        if (kCodes[i] != i)
            return false;
    return sizeof(kCodes) / sizeof(kCodes[0]) == Intrinsic::kCount;
}
static_assert(codesAreDense(), "intrinsic.def must list the codes 0 .. kCount-1 in order");

const char* const kNames[] = {
#define CG_INTRINSIC(aEnum, aCode, aName) aName,
#include "voxr/base/intrinsic.def"
};

} // namespace

const char* Intrinsic::name(IntrinsicEnum aValue) {
    return aValue >= 0 && aValue < kCount ? kNames[aValue] : nullptr;
}

Intrinsic Intrinsic::fromCode(std::int64_t aCode) {
    return aCode >= 0 && aCode < kCount ? Intrinsic(static_cast<IntrinsicEnum>(aCode)) : Intrinsic();
}

Intrinsic Intrinsic::fromName(const char* aName) {
    if (aName == nullptr)
        return Intrinsic();
    for (int i = 0; i < kCount; ++i)
        if (std::strcmp(kNames[i], aName) == 0)
            return Intrinsic(static_cast<IntrinsicEnum>(i));
    return Intrinsic();
}

} // namespace CG
