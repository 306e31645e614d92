#pragma once
// The library's feature flags and testing hooks (table: krav_xform/featureflags.def). Each switch is
// registered with the feature-flag service when the library is loaded and stays until it is unloaded;
// read one with kqGetFeatureValueFcn(KQFEAT_<Key>), which counts the read. Hosts and tests find them by
// key too (kq::findSwitch, kq::ScopedValue in kq/registry.hpp).

#include <cstdint>
#include <span>

#include "kq/feature.hpp"

// The exported switches. The pointers are fixed from load on.
#define KRAV_FEATURE_FLAG_DECLARE_yes(Key, Kind) extern Kq##Kind* const KQFEAT_##Key;
#define KRAV_FEATURE_FLAG_DECLARE_no(Key, Kind)
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    KRAV_FEATURE_FLAG_DECLARE_##Exported(Key, Kind)
#include "krav_xform/featureflags.def"
#undef KRAV_FEATURE_FLAG_DECLARE_yes
#undef KRAV_FEATURE_FLAG_DECLARE_no

namespace krav_xform {

// One row of the table, with the object registered for it.
struct FeatureFlagRow {
    const char* key;
    KqSwitchKind kind;
    const char* group;
    int identifier; // 0 for a testing hook
    std::int32_t defaultValue;
    bool exported;
    const char* description;
    const char* sourceFile;
    KqSwitch* object;
};

// Every row, in registration order.
std::span<const FeatureFlagRow> featureFlags();

} // namespace krav_xform
