// The network ID a detector joins, as the command line, the station and a batch list give it.
#pragma once

#include <optional>
#include <string_view>

constexpr int NETWORK_ID_HIGHEST = 65535;

// "890", "0x37a" or "0X037A": a network ID from 0 to 65535. A run still refuses 0 (no network), so
// "0" is read here and refused where a detector would be sent it.
std::optional<int> ParseNetworkId(std::string_view text);
