#include "line/network_id.h"

#include "line/checked_number.h"

std::optional<int> ParseNetworkId(std::string_view text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        text.remove_prefix(2);
    // Leading zeros are fine, but not so many that a typo of extra digits passes as a small number.
    if (text.size() > (hex ? 6 : 8))
        return std::nullopt;
    std::optional<long long> value = ParseBoundedNumber(text, 0, NETWORK_ID_HIGHEST, hex ? 16 : 10);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}
