/*
 * Both functions format into a zeroed stack buffer while a C-locale scope is alive and return a
 * copy as a string, so calls share no buffer; the arguments must match the format's specifiers.
 */
#include "dsp/framework/TextFormat.h"

#include "platform/CLocale.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

std::wstring wstringWithFormat(const wchar_t* fmt, ...) {
    wchar_t buf[2048] = {0};
    const ov::platform::CLocaleScope cLocale; // "6.0" under any host locale
    va_list ap;
    va_start(ap, fmt);
    std::vswprintf(buf, 2047, fmt, ap);
    va_end(ap);
    buf[2047] = 0;
    return std::wstring(buf);
}

std::string stringWithFormat(const char* fmt, ...) {
    char buf[2048] = {0};
    const ov::platform::CLocaleScope cLocale;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, 2047, fmt, ap);
    va_end(ap);
    buf[2047] = 0;
    return std::string(buf);
}
