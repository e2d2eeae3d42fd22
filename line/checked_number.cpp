#include "line/checked_number.h"

#include <charconv>

std::optional<long long> ParseBoundedNumber(std::string_view text, long long lowest, long long highest, int base)
{
    // from_chars takes a leading "-", which no field of ours writes with its digits.
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    long long value = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end || value < lowest || value > highest)
        return std::nullopt;
    return value;
}
