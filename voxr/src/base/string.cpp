/*
 * Makes strings through the context, from plain text, a format or upper-cased text, and compares
 * strings with null counted as empty.
 */
#include "voxr/base/string.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "voxr/base/ctx.hpp"

const char* cg_string_create(CG_Ctx* aCtx, const char* aText) {
    return aCtx->cgString(aText);
}

const char* cg_string_vcreatef(CG_Ctx* aCtx, const char* aFormat, va_list aArgs) {
    va_list copy;
    // A long result is formatted a second time from aArgs, so the first attempt must use up a
    // copy.
    va_copy(copy, aArgs);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, aFormat, copy);
    va_end(copy);
    if (n < 0)
        return aCtx->emptyString();
    // n leaves out the terminator: 255 characters fit in small, while 256 were cut and take the
    // longer way.
    if (n < static_cast<int>(sizeof small))
        return aCtx->cgString(small);
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), aFormat, aArgs);
    big.resize(static_cast<std::size_t>(n));
    return aCtx->cgString(big);
}

const char* cg_string_createf(CG_Ctx* aCtx, const char* aFormat, ...) {
    va_list args;
    va_start(args, aFormat);
    const char* s = cg_string_vcreatef(aCtx, aFormat, args);
    va_end(args);
    return s;
}

const char* cg_string_find(const CG_Ctx* aCtx, const char* aText) {
    return aCtx->findString(aText);
}

const char* cg_string_to_upper(CG_Ctx* aCtx, const char* aText) {
    if (!aText)
        return nullptr;
    std::string up(aText);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return aCtx->cgString(up);
}

int cg_string_cmp(const char* aLeft, const char* aRight) {
    if (aLeft == aRight)
        return 0;
    return std::strcmp(aLeft ? aLeft : "", aRight ? aRight : "");
}

int cg_strcmp(const char* aLeft, const char* aRight) {
    return cg_string_cmp(aLeft, aRight);
}
