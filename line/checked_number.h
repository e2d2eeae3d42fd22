// Numbers read from a command line, a batch list or a settings file: the whole text or nothing.
#pragma once

#include <optional>
#include <string_view>

// The whole of `text` as a number of `base` (10 or 16) from `lowest` to `highest`; no sign, blank or
// prefix is taken, and a number out of range or too long for a long long is refused, never cut.
std::optional<long long> ParseBoundedNumber(std::string_view text, long long lowest, long long highest, int base = 10);
