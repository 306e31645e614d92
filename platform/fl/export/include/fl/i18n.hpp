#pragma once
// Conversion between wide text and narrow text. Narrow text is UTF-8; wide text holds one code point
// per wchar_t (UTF-16 where wchar_t has 16 bits). What cannot be converted becomes '?': a lone surrogate
// or a value beyond U+10FFFF, and each byte of a malformed UTF-8 sequence.

#include <iosfwd>
#include <string>
#include <string_view>

namespace fl {
namespace i18n {

std::string narrow(std::wstring_view aText);
std::wstring widen(std::string_view aText);

} // namespace i18n

// Writes wide text onto a narrow stream, converted to UTF-8. Bring it into scope with
// `using fl::operator<<;` where other operator<< overloads would hide it.
std::ostream& operator<<(std::ostream& aOut, const std::wstring& aText);
std::ostream& operator<<(std::ostream& aOut, const wchar_t* aText);

} // namespace fl
