// What the reader makes of a text: values found, lines dropped, comments attached, values joined.
#include "tests/app/ini_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// ---- values the reader finds ----

struct ReadCase {
    const char *name;
    std::string text;
    std::string section;
    std::string item;
    std::optional<std::string> value;  // nothing: no such item
};

// Lets gtest print a failing case by its name instead of dumping its text.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// Longer than the 1024-byte line the reader keeps. "k=" plus 1022 bytes fills exactly 1024, so the
// cases below expect a 1022-byte value, and the rest of the line is dropped.
const std::string kLong1100(1100, 'a');

// Texts built with the s suffix keep their NUL bytes, which a plain literal would end at, and the
// NUL cases show that a NUL ends a line like CR or LF. Several cases share one text and look up
// different items to show both sides of a rule. In the split-value cases, items named "base
// LineNNNN" are joined into "base" in the order read: a number of 1 starts a run, and another item
// or a section ends it. Pieces outside a run keep their own names.
const ReadCase kReadCases[] = {
    {"LfLineEnds", "[s]\nk=v\nj=w\n", "s", "j", "w"},
    {"CrLineEnds", "[s]\rk=v\rj=w\r", "s", "j", "w"},
    {"NulEndsLine", "[s]\0k=v\0j=w"s, "s", "k", "v"},
    {"NulEndsLineLast", "[s]\0k=v\0j=w"s, "s", "j", "w"},
    {"NoEndOnLastLine", "[s]\r\nk=v", "s", "k", "v"},
    {"BlanksAroundEverything", "  \t[ s ] \t\n \t k \t=\t v  w \t\n", "s", "k", "v  w"},
    {"FirstEqualsSplits", "[s]\nk = a = b\n", "s", "k", "a = b"},
    {"QuotesRemoved", "[s]\nk = \"a b\"\n", "s", "k", "a b"},
    {"BlanksInsideQuotesKept", "[s]\nk = \" 5 \"\n", "s", "k", " 5 "},
    {"ClosingQuoteByPosition", "[s]\nk = \"C:\\\\dir\\\"\n", "s", "k", "C:\\dir"},
    {"InnerQuoteKept", "[s]\nk = \"a\"b\"\n", "s", "k", "a\"b"},
    {"LoneQuoteIsValue", "[s]\nk = \"\n", "s", "k", "\""},
    {"UnmatchedQuoteKept", "[s]\nk = \"abc\n", "s", "k", "\"abc"},
    {"EmptyQuotedValue", "[s]\nk = \"\"\n", "s", "k", ""},
    {"EmptyValueDropsLine", "[s]\nk =\n", "s", "k", std::nullopt},
    {"BlankValueDropsLine", "[s]\nk =  \t \n", "s", "k", std::nullopt},
    {"NamesIgnoreCase", "[VT_ZEZEZO]\ncommport = 2\n", "vt_zezezo", "CommPort", "2"},
    {"FirstItemWins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
    {"FirstSectionWins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "1"},
    {"LaterSectionOfSameNameUnseen", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", std::nullopt},
    {"ItemBeforeSectionDropped", "k=1\n[s]\nj=2\n", "s", "k", std::nullopt},
    {"BadSectionLineKeepsCurrent", "[s]\n[t\nk=v\n", "s", "k", "v"},
    {"BadSectionLineIsNoItem", "[s]\n[x=1\n", "s", "[x", std::nullopt},
    {"TextAfterBracketIsNoSection", "[s]\n[t] x\nk=v\n", "t", "k", std::nullopt},
    {"SectionNameToLastBracket", "[a]b]\nk=v\n", "a]b", "k", "v"},
    {"EmptySectionNameDropped", "[s]\n[ ]\nk=v\n", "s", "k", "v"},
    {"CommentIsNoItem", "[s]\n;k=v\n", "s", ";k", std::nullopt},
    {"LineCutAt1024", "[s]\nk=" + kLong1100 + "\nj=2\n", "s", "k", std::string(1022, 'a')},
    {"RestOfCutLineDropped", "[s]\nk=" + kLong1100 + "=x\nj=2\n", "s", "j", "2"},
    {"LineOf1024Whole", "[s]\nk=" + std::string(1022, 'b') + "\n", "s", "k", std::string(1022, 'b')},
    {"Utf8MarkSkipped", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
    {"Utf8MarkElsewhereKept", "[s]\nk=\xEF\xBB\xBFv\n", "s", "k", "\xEF\xBB\xBFv"},
    {"HighBytesPass", "[s\xe9]\nk\xc0=\"\xe9\xff\x81\x40\"\n", "s\xe9", "k\xc0", "\xe9\xff\x81\x40"},
    {"ItemName255Kept", "[s]\n" + std::string(255, 'n') + "=1\n", "s", std::string(255, 'n'), "1"},
    {"SectionName256Dropped", "[s]\n[" + std::string(256, 'x') + "]\nk=v\n", "s", "k", "v"},
    // split values
    {"PiecesJoined", "[s]\nd Line0001 = \"ab\\\"\nd Line0002 = \"\\cd\"\n", "s", "d", "ab\\cd"},
    {"JoinedPiecesGone", "[s]\nd Line0001 = a\nd Line0002 = b\n", "s", "d Line0002", std::nullopt},
    {"LineWordIsNoPiece", "[s]\nCommand Line Args Line0001 = x\n", "s", "Command Line Args Line0001", "x"},
    {"LineWordIsNoPieceBase", "[s]\nCommand Line Args Line0001 = x\n", "s", "Command Line Args", std::nullopt},
    {"NoDigitsNoPiece", "[s]\nx Line = a\n", "s", "x Line", "a"},
    {"MissingFirstPieceNoJoin", "[s]\nx Line0002 = b\nx Line0003 = c\n", "s", "x", std::nullopt},
    {"OrphanPieceKept", "[s]\nx Line0002 = b\nx Line0003 = c\n", "s", "x Line0003", "c"},
    {"GapsAndDuplicatesJoined", "[s]\nx Line0001=a\nx Line0003=c\nx Line0003=d\n", "s", "x", "acd"},
    {"NumberOneStartsNewRun", "[s]\nx Line0001=a\nx Line0002=b\nx Line1=c\n", "s", "x", "ab"},
    {"RunEndsAtOtherItem", "[s]\nx Line0001=a\ny=1\nx Line0002=b\n", "s", "x", "a"},
    {"PieceAfterOtherItemStays", "[s]\nx Line0001=a\ny=1\nx Line0002=b\n", "s", "x Line0002", "b"},
    {"OtherBaseNamesTakenIn", "[s]\nx Line0001=a\ny Line0002=b\n", "s", "x", "ab"},
    {"LongNumbers", "[s]\nx Line00000000000000000001=a\nx Line99999999999999999999=b\n", "s", "x", "ab"},
    {"RunEndsAtSection", "[s]\nx Line0001=a\n[t]\nx Line0002=b\n", "s", "x", "a"},
    {"SinglePieceRenamed", "[s]\nx Line0001=a\n", "s", "x", "a"},
    {"BlanksBeforeLineLeaveTheName", "[s]\nx \t Line0001 = a\nx Line0002 = b\n", "s", "x", "ab"},
    {"LeftOverPieceNameOver255Dropped", "[s]\nx Line" + std::string(250, '0') + "2 = b\n", "s",
     "x Line" + std::string(250, '0') + "2", std::nullopt},
    {"PieceNameMayPass255", "[s]\n" + std::string(250, 'p') + " Line0001=a\n", "s", std::string(250, 'p'), "a"},
};

class ReaderRule : public testing::TestWithParam<ReadCase> {};

// Checks both the value and Ini_ItemExists, so a case expecting nothing proves the item is absent
// rather than empty.
TEST_P(ReaderRule, GivesValue)
{
    const ReadCase &c = GetParam();
    IniPtr ini = ReadText(c.text);
    EXPECT_EQ(Get(ini.get(), c.section.c_str(), c.item.c_str()), c.value);
    EXPECT_EQ(Ini_ItemExists(ini.get(), c.section.c_str(), c.item.c_str()), c.value ? 1 : 0);
}

// The case names become the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ini, ReaderRule, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// Pairs with ItemName255Kept: a 256-byte name is dropped, and the item count of 1 shows that the
// following line was still read.
TEST(IniReader, ItemName256Dropped)
{
    IniPtr ini = ReadText("[s]\n" + std::string(256, 'n') + "=1\nk=2\n");
    EXPECT_EQ(Ini_NumberOfItems(ini.get(), "s"), 1);
    EXPECT_EQ(Get(ini.get(), "s", "k"), "2");
}

// ---- where lines go: the text as the writer gives it back ----

struct LayoutCase {
    const char *name;
    std::string text;
    // The text Rendered gives back: CRLF line ends, " = " between name and value, and an empty
    // line after each section.
    std::string written;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

// As these cases show, a comment block stays with the next kept line, and empty lines inside a
// block vanish. A block at the top that is parted from the first section by an empty line keeps
// that empty line, and a dropped item takes the comments before it along. Values are written
// exactly as read, quotes included. Joined pieces are written as one item named after the base, in
// quotes when the bare text would not read back the same.
const LayoutCase kLayoutCases[] = {
    {"EmptyFile", "", ""},
    {"OnlyBlankLines", "\n\r\n  \n\0\0"s, ""},
    // line ends: a pair counts once, so only a second end makes an empty line
    {"CrLfIsOneLineEnd", ";c\r\n[s]\r\n", ";c\r\n[s]\r\n\r\n"},
    {"LfCrIsOneLineEnd", ";c\n\r[s]\n\r", ";c\r\n[s]\r\n\r\n"},
    {"LfLfIsTwo", ";c\n\n[s]", ";c\r\n\r\n[s]\r\n\r\n"},
    {"CrCrIsTwo", ";c\r\r[s]", ";c\r\n\r\n[s]\r\n\r\n"},
    {"CrLfCrIsTwo", ";c\r\n\r[s]", ";c\r\n\r\n[s]\r\n\r\n"},
    {"CrNulIsTwo", ";c\r\0[s]"s, ";c\r\n\r\n[s]\r\n\r\n"},
    {"HeaderBeforeEmptyLine", ";h1\n;h2\n\n[s]\nk=1\n", ";h1\r\n;h2\r\n\r\n[s]\r\nk = 1\r\n\r\n"},
    {"HeaderBeforeUnrecognisedLine", ";h\ngarbage\n[s]\n", ";h\r\n\r\n[s]\r\n\r\n"},
    {"TopBlockOnSectionLine", ";c\n[s]\n", ";c\r\n[s]\r\n\r\n"},
    {"HeaderThenSectionComment", ";h\n\n;c\n\n[s]\n", ";h\r\n\r\n;c\r\n[s]\r\n\r\n"},
    {"EmptyLinesInsideBlock", "[s]\n;a\n\n;b\r\n\r\nk=1\n", "[s]\r\n;a\r\n;b\r\nk = 1\r\n\r\n"},
    {"CommentVerbatim", "[s]\n  \t; x \\ \"y\" = \nk=1", "[s]\r\n  \t; x \\ \"y\" = \r\nk = 1\r\n\r\n"},
    {"CommentAfterDroppedLine", "[s]\n;c\nk=\nj=2\n", "[s]\r\n;c\r\nj = 2\r\n\r\n"},
    {"TrailingComment", "[s]\nk=1\n;end\n\n", "[s]\r\nk = 1\r\n\r\n;end\r\n"},
    {"OnlyComments", ";a\n;b", ";a\r\n;b\r\n"},
    {"HeaderAndTrailingNoSection", ";a\n\n;b\n", ";a\r\n\r\n;b\r\n"},
    {"ItemBeforeSectionTakesComment", ";c\nk=1\n[s]\n", "[s]\r\n\r\n"},
    {"NoHeaderAfterDroppedItem", "k=1\n;c\n\n[s]\n", ";c\r\n[s]\r\n\r\n"},
    {"UnrecognisedLinesGo", "[s]\nnoequals\n[bad\n=v\nk=\n[]\nj = 2\n", "[s]\r\nj = 2\r\n\r\n"},
    {"SectionCaseAndOrderKept", "[B]\ny=1\n[a]\nx=2\n", "[B]\r\ny = 1\r\n\r\n[a]\r\nx = 2\r\n\r\n"},
    {"EmptySectionKept", "[e]\n[s]\nk=1\n", "[e]\r\n\r\n[s]\r\nk = 1\r\n\r\n"},
    {"QuotedValueAsRead", "[s]\nk = \"a\"b\\\"\n", "[s]\r\nk = \"a\"b\\\"\r\n"
                                                  "\r\n"},
    {"UnquotedValueAsRead", "[s]\nk = C:\\x\\y ;no comment\n", "[s]\r\nk = C:\\x\\y ;no comment\r\n\r\n"},
    {"JoinedValueOnOneLine", "[s]\nd Line0001 = \"ab\"\nd Line0002 = \"cd\"\n", "[s]\r\nd = \"abcd\"\r\n\r\n"},
    {"CommentsBetweenPiecesKept", "[s]\n;one\nd Line0001 = ab\n;two\nd Line0002 = cd\n",
     "[s]\r\n;one\r\n;two\r\nd = abcd\r\n\r\n"},
    // an unquoted value that would not read back bare is written in quotes
    {"JoinedBlankEdgeQuoted", "[s]\nd Line0001 = a\nd Line0002 = \" b \"\n", "[s]\r\nd = \"a b \"\r\n\r\n"},
    {"JoinedQuoteEdgesQuoted", "[s]\nd Line0001 = \"ab\nd Line0002 = c\"\n", "[s]\r\nd = \"\"abc\"\"\r\n\r\n"},
};

class ReaderLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReaderLayout, WrittenBack)
{
    const LayoutCase &c = GetParam();
    IniPtr ini = ReadText(c.text);
    // Compares the whole rendered text, so both lost lines and lines that moved fail.
    EXPECT_EQ(Rendered(ini.get()), c.written);
}

INSTANTIATE_TEST_SUITE_P(Ini, ReaderLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// ---- getters ----

struct DecodeCase {
    const char *name;
    // The decoding the string getter applies. \n, \r and \t become control bytes, and \x takes
    // exactly two hex digits in either case. Any other escaped character stands for itself, \x00
    // ends the text, and a trailing backslash is dropped. Unquoted values are decoded too, and
    // escapes are read left to right, so "\\n" is a backslash then 'n'.
    const char *stored;  // as it stands in the file after " = "
    std::string decoded;
};

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

const DecodeCase kDecodeCases[] = {
    {"Plain", "\"abc\"", "abc"},
    {"LineFeedReturnTab", "\"a\\nb\\rc\\td\"", "a\nb\rc\td"},
    {"HexBothCases", "\"\\x41\\x4a\\x4A\\xe9\"", "AJJ\xe9"},
    {"HexNeedsTwoDigits", "\"\\x4\"", "x4"},
    {"HexNotHex", "\"\\xZZ\"", "xZZ"},
    {"HexAtEnd", "\"a\\x\"", "ax"},
    {"HexNulCutsText", "\"a\\x00b\"", "a"},
    {"DoubledBackslash", "\"C:\\\\Users\\\\tech\"", "C:\\Users\\tech"},
    {"EscapedQuote", "\"say \\\"hi\\\"\"", "say \"hi\""},
    {"OtherCharacterItself", "\"\\q\\;\\ \"", "q; "},
    {"BackslashAtEndDropped", "abc\\", "abc"},
    {"UnquotedDecodedToo", "a\\tb", "a\tb"},
    {"EscapesNotReadAsOne", "\"\\\\n\"", "\\n"},
};

class GetterDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(GetterDecode, StringValue)
{
    const DecodeCase &c = GetParam();
    // Each case is written as the sole item of section s, with its stored text placed after " = "
    // exactly as a file would hold it.
    IniPtr ini = ReadText(std::string("[s]\nk = ") + c.stored + "\n");
    EXPECT_EQ(Get(ini.get(), "s", "k"), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Ini, GetterDecode, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

// A status of 1 means found and parsed. A failed parse returns INI_ERR_INVALID_INTEGER and leaves
// the target as it was.
struct IntCase {
    const char *name;
    const char *stored;
    int status;
    int value;  // what the target holds afterwards; it starts at 77
};

void PrintTo(const IntCase &c, std::ostream *os) { *os << c.name; }

// Accepted: one optional sign, decimal digits with leading zeros, blanks inside quotes around the
// number, and the whole int range. Refused: one past either end, trailing text, a second number, a
// lone or doubled sign, a blank after the sign, hex, decimals, and string escapes, which the
// integer getter does not decode.
const IntCase kIntCases[] = {
    {"Plain", "5", 1, 5},
    {"BlanksInQuotes", "\" 5 \"", 1, 5},
    {"Plus", "+7", 1, 7},
    {"Minus", "-12", 1, -12},
    {"LeadingZeros", "0009", 1, 9},
    {"Max", "2147483647", 1, INT_MAX},
    {"Min", "-2147483648", 1, INT_MIN},
    {"AboveMax", "2147483648", INI_ERR_INVALID_INTEGER, 77},
    {"BelowMin", "-2147483649", INI_ERR_INVALID_INTEGER, 77},
    {"Huge", "99999999999999999999999", INI_ERR_INVALID_INTEGER, 77},
    {"Letters", "abc", INI_ERR_INVALID_INTEGER, 77},
    {"TrailingJunk", "5x", INI_ERR_INVALID_INTEGER, 77},
    {"TwoNumbers", "5 6", INI_ERR_INVALID_INTEGER, 77},
    {"SignOnly", "-", INI_ERR_INVALID_INTEGER, 77},
    {"DoubleSign", "+-3", INI_ERR_INVALID_INTEGER, 77},
    {"SignThenBlank", "\"- 3\"", INI_ERR_INVALID_INTEGER, 77},
    {"EmptyQuoted", "\"\"", INI_ERR_INVALID_INTEGER, 77},
    {"Hex", "0x10", INI_ERR_INVALID_INTEGER, 77},
    {"Decimal", "1.0", INI_ERR_INVALID_INTEGER, 77},
    {"EscapeNotDecoded", "\\x35", INI_ERR_INVALID_INTEGER, 77},
};

class GetterInt : public testing::TestWithParam<IntCase> {};

TEST_P(GetterInt, IntegerValue)
{
    const IntCase &c = GetParam();
    IniPtr ini = ReadText(std::string("[s]\nk = ") + c.stored + "\n");
    // 77 is a sentinel: when it is still there afterwards, the getter did not write the target.
    int value = 77;
    EXPECT_EQ(Ini_GetInt(ini.get(), "s", "k", &value), c.status);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Ini, GetterInt, testing::ValuesIn(kIntCases),
                         [](const testing::TestParamInfo<IntCase> &info) { return std::string(info.param.name); });

// A missing item and a missing section both return 0 and leave the int target alone. The string
// getter still writes an empty string, which the prefilled 'z' bytes make visible.
TEST(IniGetter, MissingItemLeavesTargetsAlone)
{
    IniPtr ini = ReadText("[s]\nk = 1\n");
    int value = 77;
    EXPECT_EQ(Ini_GetInt(ini.get(), "s", "j", &value), 0);
    EXPECT_EQ(Ini_GetInt(ini.get(), "t", "k", &value), 0);
    EXPECT_EQ(value, 77);
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "s", "j", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// The size counts the terminating NUL: size 4 gives three characters. buffer[4] keeps its 'Z',
// showing nothing was written past the given size. A cut value still returns 1.
TEST(IniGetter, TextCutToBuffer)
{
    IniPtr ini = ReadText("[s]\nk = \"abcdef\"\nx = \"\\x41\\x42\\x43\"\n");
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "s", "k", buffer, 4), 1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'Z');  // nothing past the size given
    // the cut counts decoded bytes, not escaped ones
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "s", "x", buffer, 3), 1);
    // The cut counts decoded bytes: three escapes decode to "ABC", and size 3 leaves room for "AB"
    // and the NUL. Size 1 holds only the NUL.
    EXPECT_STREQ(buffer, "AB");
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "s", "k", buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
}

// ---- bad input never crashes, overruns or loses the reader's footing ----

TEST(IniRobustness, MegabyteLine)
{
    // A 3 MiB line keeps its first 1024 bytes, "k=" and 1022 'x'. The rest is skipped up to the
    // CRLF, and the next line is read normally.
    IniPtr ini = ReadText("[s]\nk=" + std::string(3 << 20, 'x') + "\r\nj=2\n");
    EXPECT_EQ(Get(ini.get(), "s", "k"), std::string(1022, 'x'));
    EXPECT_EQ(Get(ini.get(), "s", "j"), "2");
}

// Builds 100000 sections, then adds "[s5]", which matches "[S5]" because names ignore case. The
// count of 100001 shows the repeated section is kept as its own section, while the lookup finds
// the first one. One put changes an existing section and one adds a section, and rendering,
// reading and rendering again must give the same text.
TEST(IniRobustness, HundredThousandSections)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "[S" + std::to_string(i) + "]\r\nk = " + std::to_string(i) + "\r\n";
    text += "[s5]\r\nk = dup\r\n";
    IniPtr ini = ReadText(text);
    EXPECT_EQ(Ini_NumberOfSections(ini.get()), 100001);
    EXPECT_EQ(Get(ini.get(), "s99999", "k"), "99999");
    EXPECT_EQ(Get(ini.get(), "s5", "k"), "5");  // the first of two
    ASSERT_EQ(Ini_PutInt(ini.get(), "S77777", "k", -1), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "new", "k", 1), 0);
    std::string out = Rendered(ini.get());
    IniPtr again = ReadText(out);
    EXPECT_EQ(Ini_NumberOfSections(again.get()), 100002);
    int value = 0;
    EXPECT_EQ(Ini_GetInt(again.get(), "s77777", "k", &value), 1);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Rendered(again.get()), out);
}

// 20000 pieces numbered without leading zeros are joined into one item. The size passed to Get is
// the joined length plus one, because buffer sizes count the NUL, as in TextCutToBuffer.
TEST(IniRobustness, LongRunOfPieces)
{
    std::string text = "[s]\n";
    std::string whole;
    for (int i = 1; i <= 20000; ++i) {
        std::string piece = std::to_string(i) + ",";
        whole += piece;
        text += "v Line" + std::to_string(i) + " = " + piece + "\n";
    }
    IniPtr ini = ReadText(text);
    EXPECT_EQ(Ini_NumberOfItems(ini.get(), "s"), 1);
    EXPECT_EQ(Get(ini.get(), "s", "v", whole.size() + 1), whole);
}

// Arbitrary bytes: the read succeeds, and what the writer makes of them is stable from then on.
TEST(IniRobustness, BinaryGarbage)
{
    // A fixed seed gives every run the same bytes, so a failing round can be repeated.
    std::mt19937 random(20140417);
    const std::string alphabet = "[]=;\"\\ \txyLine01";
    const std::string lineEnds = "\r\n\0"s;
    for (int round = 0; round < 12; ++round) {
        std::string text(64 << 10, '\0');
        for (char &c : text) {
            // About one byte in 60 is a line end (CR, LF or NUL). Three in four of the rest come
            // from the alphabet, and the others are raw bytes taken from the upper bits.
            unsigned r = random();
            // mostly characters that matter to the reader, some raw bytes, lines of about 60
            if (r % 60 == 0)
                c = lineEnds[(r >> 8) % lineEnds.size()];
            else
                c = (r & 3) ? alphabet[(r >> 2) % alphabet.size()] : static_cast<char>(r >> 8);
        }
        IniPtr first = ReadText(text);
        std::string written = Rendered(first.get());
        IniPtr second = ReadText(written);
        // Checks stability after the first read, not agreement with the garbage: a second read and
        // render must give the first rendering unchanged.
        ASSERT_EQ(Rendered(second.get()), written) << "round " << round;
    }
}

}  // namespace
