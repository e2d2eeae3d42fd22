// Tags every program must refuse, with the same reason: control characters a scanner or an old list can
// bring, a character outside ASCII, characters that would reach into a file's path, one too many, none.
#pragma once

#include <string>
#include <vector>

struct BadTag {
    const char *name;
    std::string tag;
};

inline std::vector<BadTag> BadTags()
{
    return {
        {"CR", "VT\r1"},          {"TAB", "VT\t1"},     {"ESC", "VT\x1b" "1"},
        {"NUL", std::string("VT\0" "1", 4)},            {"u-umlaut", "VT-\xc3\xbc" "5"},
        {"parent folder", "../x"}, {"backslash", "a\\b"}, {"colon", "VT:1"},
        {"15 characters", "ABCDEFGHIJKLMNO"},           {"empty", ""},
    };
}
