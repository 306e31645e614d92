#pragma once
// Testing hooks of the IR library (registered at load with the feature-flag service).

#include "kq/feature.hpp"

#define CG_IR_HOOK(Key, Group, Default, Description) extern KqTestingHook* const KQFEAT_##Key;
#include "voxr/base/irhooks.def"
