// Windows keeps names in UTF-16 and the tool keeps them in UTF-8: the two conversions every *_win file uses,
// so that no name passes through the ANSI code page, which can not hold every letter.
#pragma once

#include <string>

// `text` (UTF-8) as UTF-16 for the wide Windows functions; empty when it is not valid UTF-8.
std::wstring WideText(const char *text);
std::wstring WideText(const std::string &text);
// `length` wide characters of `text` (or up to its end when negative) as UTF-8.
std::string Utf8Text(const wchar_t *text, int length = -1);
