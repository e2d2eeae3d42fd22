// The line assembler: which lines and prompts a byte stream gives, and when the flags rise.
#include "app/app_state.h"
#include "link/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct StreamCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> echoed;  // lines in order; a prompt shows as "WGD> "
    int promptAt;                     // 1-based byte after which promptSeen first reads 1; 0: never
    int doneAt;                       // the same for doneSeen
    // Bytes still held in the partial line after the whole stream.
    int rxCountAfter;
    // Only the last case turns echo off, to show the flags rise without any echoed lines.
    int echoComm = 1;
};

void PrintTo(const StreamCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

// PromptAfterALineEnd traced: "C3\r\n" is 4 bytes, and "WGD> " ends at byte 9, where promptSeen
// rises. In the 1024-byte case, 1023 is the longest line kept; a longer line is dropped whole, and
// "yz" starts the next.
const StreamCase streamCases[] = {
    {"LineEndedByCrLf", "ver\r\n", {"ver"}, 0, 0, 0},
    {"LineEndedByCrAloneIsTheSame", "ver\r", {"ver"}, 0, 0, 0},
    {"LfInsideALineJoinsItsHalves", "MAC: 0013\nA200\r\n", {"MAC: 0013A200"}, 0, 0, 0},
    {"LfFirstInALineIsDropped", "\nabc\r", {"abc"}, 0, 0, 0},
    {"PromptAtLineStartIsALineOfItsOwn", "WGD> ver\r", {"WGD> ", "ver"}, 5, 0, 0},
    {"PromptAfterALineEnd", "C3\r\nWGD> ", {"C3", "WGD> "}, 9, 0, 0},
    {"PromptSplitByLfStillCounts", "WG\nD> ", {"WGD> "}, 6, 0, 0},
    {"PromptInMidLineIsText", "xWGD> \r", {"xWGD> "}, 0, 0, 0},
    {"PromptWithoutItsBlankBeforeCrIsText", "WGD>\r", {"WGD>"}, 0, 0, 0},
    {"CrAfterALineEndGivesNoLine", "a\r\n\r\r\n", {"a"}, 0, 0, 0},
    {"CrAfterAPromptGivesNoLine", "WGD> \r\n", {"WGD> "}, 5, 0, 0},
    {"DoneSetsTheFlagAtItsFifthByteAndIsEchoedWhole", "Done. written\r", {"Done. written"}, 0, 5, 0},
    {"DoneLowerCaseIsNoCompletion", "done.\r", {"done."}, 0, 0, 0},
    {"DoneAfterAnotherCharacterIsNoCompletion", " Done.\r", {" Done."}, 0, 0, 0},
    {"DoneAfterAPromptStartsAFreshLine", "WGD> Done.\r", {"WGD> ", "Done."}, 5, 10, 0},
    {"NulByteIsCountedAndEndsTheEchoedText", std::string("ab\0cd\r", 6), {"ab"}, 0, 0, 0},
    {"PartialLineStaysCollecting", "rpr 037a", {}, 0, 0, 8},
    {"LongestLineThatFitsIsEchoed", Repeat('x', 1023) + "\r", {Repeat('x', 1023)}, 0, 0, 0},
    {"LineOf1024BytesIsDroppedAndTheNextByteStartsAnother", Repeat('x', 1024) + "yz\r", {"yz"}, 0, 0, 0},
    {"EchoOffStillRaisesBothFlags", "WGD> Done. ok\r\nWGD> ", {}, 5, 10, 0, 0},
};

class LineAssembler : public testing::TestWithParam<StreamCase> {
protected:
    // AssembleByte works on the global app, so each case starts from a fresh state.
    void SetUp() override { app = AppState(); }
};

TEST_P(LineAssembler, GivesTheLinesPromptsAndFlagsOfTheStream)
{
    const StreamCase &c = GetParam();
    app.echoComm = c.echoComm;
    std::vector<std::string> echoed;
    int promptAt = 0;
    int doneAt = 0;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        // Line means app.rxBuffer holds the finished line; Prompt stands for the prompt, recorded
        // as CONSOLE_PROMPT.
        RxResult result = AssembleByte(static_cast<unsigned char>(c.bytes[i]));
        if (result == RxResult::Line)
            echoed.emplace_back(app.rxBuffer);
        else if (result == RxResult::Prompt)
            echoed.emplace_back(CONSOLE_PROMPT);
        if (app.promptSeen && !promptAt)
            promptAt = static_cast<int>(i + 1);
        if (app.doneSeen && !doneAt)
            doneAt = static_cast<int>(i + 1);
        // After every byte, rxCount must stay inside the receive buffer, including across the
        // overflowing line.
        ASSERT_GE(app.rxCount, 0);
        ASSERT_LT(app.rxCount, RX_BUFFER_SIZE);
    }
    EXPECT_EQ(echoed, c.echoed);
    EXPECT_EQ(promptAt, c.promptAt);
    EXPECT_EQ(doneAt, c.doneAt);
    EXPECT_EQ(app.rxCount, c.rxCountAfter);
}

INSTANTIATE_TEST_SUITE_P(Streams, LineAssembler, testing::ValuesIn(streamCases),
                         [](const testing::TestParamInfo<StreamCase> &info) { return info.param.name; });

// gotprompt returns 1 once for a prompt and clears the flag, so a second call reads 0.
TEST(Gotprompt, ConsumesThePromptFlag)
{
    app = AppState();
    for (char byte : std::string("WGD> "))
        AssembleByte(static_cast<unsigned char>(byte));
    EXPECT_EQ(gotprompt(), 1);
    EXPECT_EQ(gotprompt(), 0);
}

}  // namespace
