#pragma once
#include <string>

// printf-style formatting in the C locale (numbers as "6.0" whatever the process locale) into a 2048-character buffer; longer results are cut at 2047.
std::wstring wstringWithFormat(const wchar_t* fmt, ...);
std::string stringWithFormat(const char* fmt, ...);
