/*
 * Appends text, numbers and formatted values to one growing string. A format passes through
 * standardFormat when it contains "I64", is measured once and is then written straight into the
 * string's end.
 */
#include "voxr/base/stringbuffer.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace CG {

namespace {
// Rewrites the host's "%I64" length prefix into the standard "ll".
std::string standardFormat(const char* aFormat) {
    std::string out;
    for (const char* p = aFormat; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += "%%";
            ++p;
            continue;
        }
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4' && !out.empty()) {
            // Only inside a conversion: look back for an open '%'.
            std::size_t pct = out.rfind('%');
            bool inConversion = pct != std::string::npos;
            // Only flags, width and precision may stand between the '%' and the prefix: "%5I64d"
            // becomes "%5lld", while the "I64" in "%d I64" stays, as the 'd' has ended the
            // conversion.
            for (std::size_t i = pct + 1; inConversion && i < out.size(); ++i)
                if (!std::strchr("-+ #0123456789.*", out[i]))
                    inConversion = false;
            if (inConversion) {
                out += "ll";
                // Two here and one from the loop pass the prefix's three characters.
                p += 2;
                continue;
            }
        }
        out += *p;
    }
    return out;
}
} // namespace

StringBuffer& StringBuffer::append(const char* aText) {
    if (aText)
        fText += aText;
    return *this;
}

StringBuffer& StringBuffer::append(int aValue) {
    fText += std::to_string(aValue);
    return *this;
}

StringBuffer& StringBuffer::appendFormatV(const char* aFormat, va_list aArgs) {
    if (!aFormat)
        return *this;
    const std::string fmt = std::strstr(aFormat, "I64") ? standardFormat(aFormat) : std::string(aFormat);
    va_list copy;
    va_copy(copy, aArgs);
    // Measures only; it uses a copy because aArgs is needed for the writing below.
    const int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
    va_end(copy);
    if (n <= 0)
        return *this;
    const std::size_t old = fText.size();
    // vsnprintf also writes a terminator, so one more character is made room for and cut off
    // afterwards.
    fText.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(fText.data() + old, static_cast<std::size_t>(n) + 1, fmt.c_str(), aArgs);
    fText.resize(old + static_cast<std::size_t>(n));
    return *this;
}

StringBuffer& StringBuffer::appendFormat(const char* aFormat, ...) {
    va_list args;
    va_start(args, aFormat);
    appendFormatV(aFormat, args);
    va_end(args);
    return *this;
}

} // namespace CG
