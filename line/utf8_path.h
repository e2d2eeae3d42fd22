// The tool keeps every path in UTF-8; std::filesystem takes a narrow name in the ANSI code page on
// Windows, so paths go through these two conversions instead of path(const char *) and path::string().
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path Utf8Path(const std::string &text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8String(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// `text` made whole against the working directory, with the platform's separators: what a message names, so
// that the user learns where a bare name would go, and where a file stays when the working directory moves.
inline std::string WholePath(const std::string &text)
{
    std::error_code ignored;
    std::filesystem::path whole = std::filesystem::absolute(Utf8Path(text), ignored);
    if (whole.empty())
        whole = Utf8Path(text);
    return Utf8String(whole.make_preferred());
}
