#pragma once
// The switches that only the library's own code reads (not exported).

#include "krav_xform/featureflags.hpp"

#define KRAV_FEATURE_FLAG_DECLARE_yes(Key, Kind)
#define KRAV_FEATURE_FLAG_DECLARE_no(Key, Kind) extern Kq##Kind* const KQFEAT_##Key;
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    KRAV_FEATURE_FLAG_DECLARE_##Exported(Key, Kind)
#include "krav_xform/featureflags.def"
#undef KRAV_FEATURE_FLAG_DECLARE_yes
#undef KRAV_FEATURE_FLAG_DECLARE_no
