/*
 * Checks a device tag: DeviceTagProblem tests emptiness and length first, then each character in
 * order, so a tag with several faults reports only the first one found.
 */
#include "line/device_tag.h"

#include <cstring>

namespace {

constexpr const char *FILE_NAME_CHARACTERS = "/\\:*?\"<>|";

}  // namespace

bool IsDeviceTagCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E && std::strchr(FILE_NAME_CHARACTERS, c) == nullptr;
}

std::string DeviceTagProblem(std::string_view tag)
{
    if (tag.empty())
        return "is empty";
    if (tag.size() > DEVICE_TAG_LIMIT)
        return "is longer than 14 characters";
    for (char c : tag) {
        // A blank is tested before the range test, which would also refuse it, so it gets its own
        // words.
        if (c == ' ')
            return "holds a blank";
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E)
            return "holds a character other than letters, digits and punctuation of ASCII";
        if (!IsDeviceTagCharacter(c))
            return "holds a character a file name cannot hold (/ \\ : * ? \" < > |)";
    }
    return {};
}
