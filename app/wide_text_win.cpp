/*
 * Converts between the tool's UTF-8 text and Windows UTF-16. Each conversion runs twice: one call
 * measures, a second fills a buffer of that size, and the counted terminator is then dropped.
 */
#include "app/wide_text_win.h"

#include <windows.h>

std::wstring WideText(const char *text)
{
    if (!text || !*text)
        return {};
    // MB_ERR_INVALID_CHARS makes an invalid byte sequence fail this size call, which returns empty
    // rather than text with replacement characters.
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), size);
    out.resize(out.size() - 1);
    return out;
}

std::wstring WideText(const std::string &text)
{
    return WideText(text.c_str());
}

std::string Utf8Text(const wchar_t *text, int length)
{
    if (!text || length == 0)
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0)
        out.resize(out.size() - 1);  // the terminating zero counted with a negative length
    return out;
}
