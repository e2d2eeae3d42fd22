// The tool keeps every path in UTF-8; std::filesystem takes a narrow name in the ANSI code page on
// Windows, so paths go through these two conversions instead of path(const char *) and path::string().
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path Utf8Path(const std::string &text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8String(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
