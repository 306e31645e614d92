#pragma once
// IR strings: names and texts held by a context. Equal texts interned in one context are one pointer,
// so IR strings compare by identity; cg_string_cmp compares texts (of strings of any origin).

#include <cstdarg>

struct CG_Ctx;

// The context's string for aText (null gives null). The text is copied once into the context.
const char* cg_string_create(CG_Ctx* aCtx, const char* aText);
const char* cg_string_createf(CG_Ctx* aCtx, const char* aFormat, ...) __attribute__((format(printf, 2, 3)));
const char* cg_string_vcreatef(CG_Ctx* aCtx, const char* aFormat, va_list aArgs);
// The context's string for aText when it has one, else null; never adds to the table.
const char* cg_string_find(const CG_Ctx* aCtx, const char* aText);
// The upper-case form, interned in the context.
const char* cg_string_to_upper(CG_Ctx* aCtx, const char* aText);
// IR strings are plain 8-bit text already: the ASCII form is the string itself.
inline const char* cg_string_toascii(const char* aText) {
    return aText;
}
// Text comparison like strcmp; a null string compares as the empty one.
int cg_string_cmp(const char* aLeft, const char* aRight);
int cg_strcmp(const char* aLeft, const char* aRight);
// True for null and for "".
inline bool cg_string_is_empty(const char* aText) {
    return !aText || !*aText;
}
