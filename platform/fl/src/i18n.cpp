/*
 * Converts text by going through single code points in both directions, checking each one before
 * it is encoded. narrow() joins surrogate pairs where wchar_t has 16 bits and widen() splits them
 * again through appendWide(). Bad input never stops a conversion: it leaves a '?' and the scan
 * goes on. The stream operators rest on narrow().
 */
#include "fl/i18n.hpp"

#include <ostream>

namespace fl {
namespace i18n {

namespace {

// Expects a code already checked by the caller, since surrogates and values above U+10FFFF would
// be encoded without complaint. Example: U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& aOut, char32_t aCode) {
    if (aCode < 0x80) {
        aOut += static_cast<char>(aCode);
    } else if (aCode < 0x800) {
        aOut += static_cast<char>(0xC0 | (aCode >> 6));
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    } else if (aCode < 0x10000) {
        aOut += static_cast<char>(0xE0 | (aCode >> 12));
        aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    } else {
        aOut += static_cast<char>(0xF0 | (aCode >> 18));
        aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
        aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    }
}

bool isSurrogate(char32_t aCode) {
    return aCode >= 0xD800 && aCode <= 0xDFFF;
}

void appendWide(std::wstring& aOut, char32_t aCode) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (aCode >= 0x10000) {
            aCode -= 0x10000;
            aOut += static_cast<wchar_t>(0xD800 + (aCode >> 10));
            aOut += static_cast<wchar_t>(0xDC00 + (aCode & 0x3FF));
            return;
        }
    }
    aOut += static_cast<wchar_t>(aCode);
}

} // namespace

std::string narrow(std::wstring_view aText) {
    std::string out;
    out.reserve(aText.size());
    for (std::size_t i = 0; i < aText.size(); ++i) {
        char32_t code = static_cast<char32_t>(aText[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < aText.size()) {
                char32_t low = static_cast<char32_t>(aText[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The extra ++i skips the low half, which would otherwise be read
                    // again as a lone surrogate.
                    appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
        }
        if (isSurrogate(code) || code > 0x10FFFF) {
            out += '?';
        } else {
            appendUtf8(out, code);
        }
    }
    return out;
}

std::wstring widen(std::string_view aText) {
    std::wstring out;
    out.reserve(aText.size());
    std::size_t i = 0;
    while (i < aText.size()) {
        unsigned char lead = static_cast<unsigned char>(aText[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a continuation byte.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? (lead & 0x1F)
                        : length == 3 ? (lead & 0x0F)
                                      : (lead & 0x07);
        // The length check comes before the loop so that a sequence cut off by the end of the text
        // is never read past it.
        bool ok = length != 0 && i + length <= aText.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(aText[i + k]);
            ok = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are malformed too.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || code < kMinimum[length] || isSurrogate(code) || code > 0x10FFFF) {
            out += L'?';
            ++i;
            continue;
        }
        appendWide(out, code);
        i += length;
    }
    return out;
}

} // namespace i18n

std::ostream& operator<<(std::ostream& aOut, const std::wstring& aText) {
    return aOut << i18n::narrow(aText);
}

// A null pointer prints as empty text; building a wstring_view from it would be undefined.
std::ostream& operator<<(std::ostream& aOut, const wchar_t* aText) {
    return aOut << i18n::narrow(aText ? std::wstring_view(aText) : std::wstring_view());
}

} // namespace fl
