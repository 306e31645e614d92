// Registers the library's switches with the feature-flag service, in table order, at load; they are
// destroyed, and leave the registry, in the reverse order at unload.
//
// The library is a static archive, and the linker keeps an archive member only when something refers to
// it. A host that only looks switches up by key refers to nothing here, so the library's link interface
// asks for krav_xform_featureflags_anchor (see krav_xform/CMakeLists.txt), which keeps this file, and with
// it the registrations, in every program that links the library.

#include "krav_xform/driver/featureflags_internal.hpp"

extern "C" void krav_xform_featureflags_anchor() {}

namespace {

#define KRAV_FEATURE_FLAG_MAKE_Feature(Key, Group, Identifier, Default, Description, SourceFile)             \
    KqFeature sSwitch_##Key(#Key, Description, SourceFile, Group, Identifier, Default, nullptr);
#define KRAV_FEATURE_FLAG_MAKE_TestingHook(Key, Group, Identifier, Default, Description, SourceFile)         \
    KqTestingHook sSwitch_##Key(#Key, Description, SourceFile, Group, Default, nullptr);
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    KRAV_FEATURE_FLAG_MAKE_##Kind(Key, Group, Identifier, Default, Description, SourceFile)
#include "krav_xform/featureflags.def"

#define KRAV_FEATURE_FLAG_EXPORTED_yes true
#define KRAV_FEATURE_FLAG_EXPORTED_no false
const krav_xform::FeatureFlagRow kRows[] = {
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    {#Key,          KqSwitchKind::Kind,                                                                      \
     Group,         Identifier,                                                                              \
     Default,       KRAV_FEATURE_FLAG_EXPORTED_##Exported,                                                   \
     Description,   SourceFile,                                                                              \
     &sSwitch_##Key},
#include "krav_xform/featureflags.def"
};

} // namespace

// Constant-initialised: valid from load on, before the objects' constructors have run.
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    Kq##Kind* const KQFEAT_##Key = &sSwitch_##Key;
#include "krav_xform/featureflags.def"

namespace krav_xform {

std::span<const FeatureFlagRow> featureFlags() {
    return kRows;
}

} // namespace krav_xform
