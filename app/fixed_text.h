// Bounded text helpers: every fixed-size text field of the tool is written through these,
// so a write can be cut short but can never run past the end of its buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Copies at most size-1 bytes of src (and at most maxChars of them) and terminates.
inline void CopyTextN(char *dst, std::size_t size, const char *src, std::size_t maxChars = static_cast<std::size_t>(-1))
{
    if (size == 0)
        return;
    std::size_t limit = size - 1 < maxChars ? size - 1 : maxChars;
    std::size_t n = 0;
    if (src)
        while (n < limit && src[n] != '\0')
            ++n;
    std::memmove(dst, src ? src : "", n);
    dst[n] = '\0';
}

// printf into a sized buffer; the result is cut to fit. Returns the length actually stored.
__attribute__((format(printf, 3, 0))) inline int FormatTextV(char *dst, std::size_t size, const char *fmt, va_list args)
{
    if (size == 0)
        return 0;
    int wanted = std::vsnprintf(dst, size, fmt, args);
    if (wanted < 0) {
        dst[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

__attribute__((format(printf, 3, 4))) inline int FormatTextN(char *dst, std::size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatTextV(dst, size, fmt, args);
    va_end(args);
    return n;
}

// Appends printf output behind the text already in dst, cut to fit.
__attribute__((format(printf, 3, 4))) inline int AppendFormatN(char *dst, std::size_t size, const char *fmt, ...)
{
    std::size_t used = strnlen(dst, size);
    if (used + 1 >= size)
        return static_cast<int>(used);
    va_list args;
    va_start(args, fmt);
    int n = FormatTextV(dst + used, size - used, fmt, args);
    va_end(args);
    return static_cast<int>(used) + n;
}

template <std::size_t N>
inline void CopyText(char (&dst)[N], const char *src, std::size_t maxChars = static_cast<std::size_t>(-1))
{
    CopyTextN(dst, N, src, maxChars);
}

template <std::size_t N>
__attribute__((format(printf, 2, 3))) inline int FormatText(char (&dst)[N], const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatTextV(dst, N, fmt, args);
    va_end(args);
    return n;
}

template <std::size_t N>
__attribute__((format(printf, 2, 3))) inline int AppendFormat(char (&dst)[N], const char *fmt, ...)
{
    std::size_t used = strnlen(dst, N);
    if (used + 1 >= N)
        return static_cast<int>(used);
    va_list args;
    va_start(args, fmt);
    int n = FormatTextV(dst + used, N - used, fmt, args);
    va_end(args);
    return static_cast<int>(used) + n;
}

template <std::size_t N>
inline std::size_t TextLength(const char (&text)[N])
{
    return strnlen(text, N);
}

// The value of one hexadecimal digit of either case, or -1.
inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
