#pragma once

namespace krav_xform {
// The library's version as "major.minor.patch".
const char* version();
} // namespace krav_xform
