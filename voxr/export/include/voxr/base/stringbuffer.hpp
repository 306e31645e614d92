#pragma once
// A growable text buffer for building messages and printed forms.

#include <cstdarg>
#include <string>

namespace CG {

class StringBuffer {
  public:
    StringBuffer() = default;
    explicit StringBuffer(const char* aText) : fText(aText ? aText : "") {}

    StringBuffer& append(const char* aText);
    StringBuffer& append(const std::string& aText) {
        fText += aText;
        return *this;
    }
    StringBuffer& append(int aValue);
    StringBuffer& append(char aChar) {
        fText += aChar;
        return *this;
    }
    // printf formatting; "%I64u" / "%I64d" are accepted for 64-bit values.
    StringBuffer& appendFormat(const char* aFormat, ...);
    StringBuffer& appendFormatV(const char* aFormat, va_list aArgs);

    const std::string& asString() const { return fText; }
    const char* c_str() const { return fText.c_str(); }
    std::size_t length() const { return fText.size(); }
    bool isEmpty() const { return fText.empty(); }
    void clear() { fText.clear(); }

  private:
    std::string fText;
};

} // namespace CG
