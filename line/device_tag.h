// The one rule for a device tag, wherever it comes from: the window, the command line, a batch list,
// a scan at the station or a log to import.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The detector's tag field holds 14 characters.
constexpr std::size_t DEVICE_TAG_LIMIT = 14;

// Whether `c` may stand in a tag: printable ASCII without a blank and without the characters a file
// name cannot hold on Windows or Linux (the tag names the YPIF file).
bool IsDeviceTagCharacter(char c);

// Empty when `tag` is a valid tag, else why not, in words that end no sentence ("holds a blank").
std::string DeviceTagProblem(std::string_view tag);
