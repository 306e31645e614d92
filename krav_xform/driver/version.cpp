/*
 * Supplies the library's version as a string literal, which callers must not free.
 */
#include "krav_xform/version.hpp"

namespace krav_xform {
const char* version() { return "0.1.0"; }
} // namespace krav_xform
