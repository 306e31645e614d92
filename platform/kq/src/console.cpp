#include "kq/console.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct Console {
    bool hot = false;
    OqConsoleSink sink;
};

Console& console() {
    static Console c;
    return c;
}

} // namespace

void oqPrintf(const char* aFormat, ...) {
    va_list args;
    va_start(args, aFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, aFormat, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), aFormat, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    if (console().sink)
        console().sink(text);
    else
        std::fputs(text.c_str(), stdout);
}

bool oqPrintfIsHot() {
    return console().hot;
}

void oqSetPrintfHot(bool aHot) {
    console().hot = aHot;
}

OqConsoleSink oqSetConsoleSink(OqConsoleSink aSink) {
    OqConsoleSink previous = console().sink;
    console().sink = aSink;
    return previous;
}
