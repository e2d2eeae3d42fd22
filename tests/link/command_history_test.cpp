// The commands sent in a session, as Up and Down in the Command field walk them.
#include "link/command_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One scripted walk: the commands are added in order, then each key of keys is replayed as Older
// or Newer, and the text every call returns is collected and compared with shown.
struct Walk {
    const char *name;
    std::vector<std::string> sent;
    std::string keys;  // U: Older, D: Newer
    std::vector<std::string> shown;
};

// RepeatKeptOnce traced: adding ver, ver, svl 0, ver keeps ver, svl 0, ver, so only a back-to-back
// repeat is dropped; walking Up then gives ver, svl 0, ver, and a fourth Up stays on the oldest
// ver.
const Walk walks[] = {
    {"NothingSent", {}, "UD", {"", ""}},
    {"UpToTheOldestAndStays", {"ver", "showhwid"}, "UUU", {"showhwid", "ver", "ver"}},
    {"DownPastTheNewestIsAFreshEntry", {"ver", "showhwid"}, "UUDDD", {"showhwid", "ver", "showhwid", "", ""}},
    {"RepeatKeptOnce", {"ver", "ver", "svl 0", "ver"}, "UUUU", {"ver", "svl 0", "ver", "ver"}},
    {"EmptyCommandNotKept", {"ver", ""}, "UU", {"ver", "ver"}},
};

TEST(CommandHistory, UpAndDownWalkTheSentCommands)
{
    for (const Walk &walk : walks) {
        SCOPED_TRACE(walk.name);
        CommandHistory history;
        for (const std::string &command : walk.sent)
            history.Add(command);
        std::vector<std::string> shown;
        for (char key : walk.keys)
            shown.push_back(key == 'U' ? history.Older() : history.Newer());
        EXPECT_EQ(shown, walk.shown);
    }
}

// After 130 adds, the oldest entry still kept is cmd 30, so only the newest 100 are kept; the five
// extra Older calls show the walk stops at the oldest. After an Add, the walk starts again from
// the newest.
TEST(CommandHistory, KeepsTheNewestHundredAndASendStartsTheWalkAgain)
{
    CommandHistory history;
    for (int i = 0; i < 130; ++i)
        history.Add("cmd " + std::to_string(i));
    EXPECT_EQ(history.Size(), CommandHistory::LIMIT);
    std::string oldest;
    for (std::size_t i = 0; i < CommandHistory::LIMIT + 5; ++i)
        oldest = history.Older();
    EXPECT_EQ(oldest, "cmd 30");

    history.Add("ver");
    EXPECT_EQ(history.Older(), "ver");
    EXPECT_EQ(history.Older(), "cmd 129");
}

}  // namespace
