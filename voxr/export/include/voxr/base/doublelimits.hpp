#pragma once
// The largest finite double and its negation, per source file (internal linkage).

namespace CG::DoubleLimits {

static const double kMinusMaxDouble = -1.7976931348623157e308;
static const double kMaxDouble = 1.7976931348623157e308;

} // namespace CG::DoubleLimits
