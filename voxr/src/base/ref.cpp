/*
 * Defines the shared count, whose fields start at 0 and 1.
 */
#include "voxr/base/refcount.hpp"

namespace CG {
RefCount RefCount::sharedInvalidCount = {0, 1};
} // namespace CG
