#include "voxr/base/exception.hpp"

namespace CG {
void KRAV_Exception::throwBasic(const char* aText) { throw KRAV_Exception(aText ? aText : ""); }
} // namespace CG
