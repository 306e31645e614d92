#pragma once

#include <string>

#include "qy/qyarray.hpp"

namespace Qy::detail {
// The units of a char array as code points, surrogate pairs joined; lone surrogates pass as they are.
std::wstring charsToWide(const qyArray_tag* aArray);
} // namespace Qy::detail
