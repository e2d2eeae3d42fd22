// The parsers every program shares: port names, network IDs, batch lists and CSV cells.
#include "line/batch_list.h"
#include "line/checked_number.h"
#include "line/csv.h"
#include "line/device_tag.h"
#include "line/json_text.h"
#include "line/network_id.h"
#include "line/port_name.h"
#include "line/shown_text.h"
#include "line/whole_file.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each case gives the text, inclusive bounds, a base, and nullopt where the text must be refused.
// "FF" against 254 shows the upper bound is inclusive and that hex digits are taken in either
// case. "-1" against a lowest of -5 shows a sign is refused even when the value would be in range.
TEST(BoundedNumber, TakesTheWholeTextInRangeOrNothing)
{
    struct Case {
        const char *text;
        long long lowest, highest;
        int base;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"0", 0, 10, 10, 0},
        {"10", 0, 10, 10, 10},
        {"11", 0, 10, 10, std::nullopt},
        {"ff", 0, 255, 16, 255},
        {"FF", 0, 254, 16, std::nullopt},
        {"", 0, 10, 10, std::nullopt},
        {"-1", -5, 10, 10, std::nullopt},  // no field of ours is written with a sign
        {"+1", 0, 10, 10, std::nullopt},
        {" 1", 0, 10, 10, std::nullopt},
        {"1 ", 0, 10, 10, std::nullopt},
        {"1x", 0, 10, 10, std::nullopt},
        {"99999999999999999999999", 0, 10, 10, std::nullopt},  // too long for a long long: refused, not cut
    };
    // The text is printed in quotes so that an empty or blank-padded case is readable in a
    // failure.
    for (const Case &c : cases)
        EXPECT_EQ(ParseBoundedNumber(c.text, c.lowest, c.highest, c.base), c.expected) << '"' << c.text << '"';
}

TEST(PortName, OneRuleForEveryProgram)
{
    // A "COM" prefix in any letter case is accepted, as are leading zeros. Zero is refused, and at
    // most nine digits count, zeros included, so "031" gives 31 while "0000000003" is refused.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"COM31", 31},         {"com31", 31},     {"Com7", 7},          {"31", 31},
        {"031", 31},           {"COM1", 1},       {"999999999", 999999999},
        {"COM0", std::nullopt}, {"0", std::nullopt}, {"COM", std::nullopt}, {"", std::nullopt},
        {"COMX", std::nullopt}, {"-1", std::nullopt}, {"+3", std::nullopt}, {"3a", std::nullopt},
        {" 3", std::nullopt},   {"COM 3", std::nullopt}, {"1000000000", std::nullopt},
        {"0000000003", std::nullopt},  // ten digits, even if most are zeros
        {"LPT1", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ParsePortNumber(text), expected) << '"' << text << '"';
    // Going the other way, the list name is always written with the upper-case prefix.
    EXPECT_EQ(PortListName(31), "COM31");
}

TEST(PortName, ListsKeepTheOrderAndRefuseABadNameWhole)
{
    // Starts with 5 to show that parsing appends after what the vector already holds.
    std::vector<int> ports{5};
    std::string error;
    ASSERT_TRUE(ParsePortList("COM11,12,com11", ports, error)) << error;
    EXPECT_EQ(ports, (std::vector<int>{5, 11, 12, 11}));  // repeats are the caller's to judge

    // Each bad text is refused whole: no good entry before the bad one is appended, and the error
    // quotes the text that was given.
    for (const char *bad : {"11,", ",11", "11,,12", "COM11,COMX", ""}) {
        std::vector<int> untouched{5};
        // Cleared for each case so the search below sees only that case's message.
        error.clear();
        EXPECT_FALSE(ParsePortList(bad, untouched, error)) << bad;
        EXPECT_EQ(untouched, std::vector<int>{5}) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(NetworkId, DecimalOrHexFromZeroTo65535)
{
    // Decimal, or hex after 0x or 0X. Leading zeros are accepted up to the digit limit. Anything
    // past 65535 is refused, including values too big for 32 or 64 bits.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"890", 890},          {"0", 0},          {"65535", 65535},     {"0x37a", 0x37a},
        {"0X037A", 0x37a},     {"0xffff", 65535}, {"00000890", 890},
        {"65536", std::nullopt}, {"0x10000", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {"", std::nullopt},      {"0x", std::nullopt},      {"0x-1", std::nullopt}, {"0x0x5", std::nullopt},
        {"12ab", std::nullopt},  {"ab", std::nullopt},      {" 5", std::nullopt},   {"5 ", std::nullopt},
        {"000000890", std::nullopt},  // more than eight digits
        {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ParseNetworkId(text), expected) << '"' << text << '"';
}

TEST(ShownText, ControlsAndBytesThatAreNotUtf8AreEscapedOrReplaced)
{
    struct Case {
        std::string text, escaped, json;
        bool changed;
    };
    const Case cases[] = {
        {"VT-01", "VT-01", "\"VT-01\"", false},
        {"", "", "\"\"", false},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", false},
        {"C:\\YPIF\\a \"b\"", "C:\\YPIF\\a \"b\"", "\"C:\\\\YPIF\\\\a \\\"b\\\"\"", false},
        {"VT\x1b[2J\x1b]0;x\x07", "VT\\x1b[2J\\x1b]0;x\\x07", "\"VT\\u001b[2J\\u001b]0;x\\u0007\"", true},
        {"ok\rFAKE\n\t", "ok\\x0dFAKE\\x0a\\x09", "\"ok\\u000dFAKE\\u000a\\u0009\"", true},
        {"\x7f", "\\x7f", "\"\\u007f\"", true},
        {"a\xc2\x9b" "31m", "a\\u009b" "31m", "\"a\\u009b" "31m\"", true},  // the one-byte CSI of C1
        {"\xc2\x85", "\\u0085", "\"\\u0085\"", true},
        {"\xff", "\\xff", "\"\xef\xbf\xbd\"", true},
        {"ab\xc3", "ab\\xc3", "\"ab\xef\xbf\xbd\"", true},              // cut at the end
        {"\xc3(", "\\xc3(", "\"\xef\xbf\xbd(\"", true},                  // cut by another character
        {"\xc0\xaf", "\\xc0\\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"", true},  // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", true},  // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
         "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", true},  // beyond U+10FFFF
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", false},  // U+10FFFF itself
        {std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\"", true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected flag, so the check fails if ShownText never
        // writes through the pointer.
        bool changed = !c.changed;
        EXPECT_EQ(ShownText(c.text, &changed), c.escaped) << c.escaped;
        EXPECT_EQ(changed, c.changed) << c.escaped;
        std::string json;
        // The JSON writer returns the same changed flag. It appends, so json starts empty for an
        // exact comparison.
        EXPECT_EQ(AppendJsonString(json, c.text), c.changed) << c.escaped;
        EXPECT_EQ(json, c.json) << c.escaped;
    }
}

// Whatever two or three bytes a value holds, both forms are UTF-8 (as glibc's converter judges it) with no
// control character.
TEST(ShownText, EveryShortValueComesOutValidAndPrintable)
{
    // UTF-32LE is only a target for glibc's validity check; the converted output is never looked
    // at.
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    ASSERT_NE(reinterpret_cast<std::intptr_t>(converter), -1);  // iconv_open's failure
    auto valid = [&](std::string text) {
        // Three input bytes become at most a few dozen characters even when escaped, so 256 bytes
        // of UTF-32 output is ample.
        char out[256];
        char *in = text.data();
        std::size_t inLeft = text.size();
        char *to = out;
        std::size_t outLeft = sizeof out;
        // Clears the shift state left by the previous value. A value counts as valid only if iconv
        // does not fail and consumes every input byte, so a sequence cut off at the end also
        // counts as invalid.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        return iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    };
    auto printable = [](const std::string &text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto byte = static_cast<unsigned char>(text[i]);
            // In UTF-8, a 0xc2 byte followed by a byte below 0xa0 encodes a C1 control, which must
            // also not appear in the output.
            if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && i + 1 < text.size() &&
                                                 static_cast<unsigned char>(text[i + 1]) < 0xa0))
                return false;
        }
        return true;
    };
    int failures = 0;
    // Pairs every first and second byte with an ASCII letter or the lowest or highest continuation
    // byte. That gives 196,608 values, and the loop stops after five failures so that one fault
    // does not flood the output.
    for (int first = 0; first < 256 && failures < 5; ++first)
        for (int second = 0; second < 256 && failures < 5; ++second)
            for (int third : {0x41, 0x80, 0xbf}) {
                const std::string text{static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)};
                std::string json;
                AppendJsonString(json, text);
                const std::string shown = ShownText(text);
                if (!valid(shown) || !printable(shown) || !valid(json) || !printable(json)) {
                    ++failures;
                    ADD_FAILURE() << "bytes " << first << " " << second << " " << third << ": " << shown;
                }
            }
    iconv_close(converter);
}

TEST(Csv, CellsAreQuotedAndFormulasDefused)
{
    // A leading =, +, -, @ or tab gets an apostrophe in front. A comma, quote or newline wraps the
    // cell in double quotes, with inner quotes doubled. When both apply, the guard comes first and
    // the quoting is applied around it.
    const std::pair<const char *, const char *> cases[] = {
        {"VT-01", "VT-01"},
        {"", ""},
        {"=1+2", "'=1+2"},
        {"+33 6", "'+33 6"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\",1)", "\"'=HYPERLINK(\"\"x\"\",1)\""},  // guarded, then quoted
        {"a=b", "a=b"},  // only a leading sign starts a formula
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(CsvField(text), expected) << '"' << text << '"';
    // Cells are joined by commas with no line ending; an empty list gives an empty line.
    EXPECT_EQ(CsvLine({"a", "=b", "c,d"}), "a,'=b,\"c,d\"");
    EXPECT_EQ(CsvLine({}), "");
}

TEST(DeviceTag, PrintableAsciiThatNamesAFileUpToFourteen)
{
    const std::string nonAscii = "holds a character other than letters, digits and punctuation of ASCII";
    const std::string fileName = "holds a character a file name cannot hold (/ \\ : * ? \" < > |)";
    // An empty reason means the tag is accepted. Any other value is the exact text of the reason,
    // and 14 characters is the longest tag allowed.
    const std::pair<std::string, std::string> cases[] = {
        {"VT-01", ""},
        {"!~#$%&'()+,;=@", ""},
        {"ABCDEFGHIJKLMN", ""},
        {"ABCDEFGHIJKLMNO", "is longer than 14 characters"},
        {"", "is empty"},
        {"VT 01", "holds a blank"},
        {"A\rB", nonAscii},
        {"A\tB", nonAscii},
        {"A\x1b[2J", nonAscii},
        {std::string("A\0B", 3), nonAscii},
        {"VT-\xC3\xBC" "5", nonAscii},
        {"VT-\x7F", nonAscii},
        {"../x", fileName},
        {"a\\b", fileName},
        {"VT:1", fileName},
        {"VT\"1", fileName},
        {"VT|1", fileName},
    };
    for (const auto &[tag, why] : cases)
        EXPECT_EQ(DeviceTagProblem(tag), why) << tag;
}

TEST(BatchFile, ReadFromDiskOrNamedInTheError)
{
    TempHome home;
    std::string path = home.path() + "/line7.csv";
    WriteFile(path, "\xEF\xBB\xBFtag,network_id\r\nVT-01,0x384\r\n# spare\r\nVT-02\r\n");
    std::vector<BatchRow> rows;
    std::string error;
    ASSERT_TRUE(LoadBatchFile(path, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tag, "VT-01");
    EXPECT_EQ(rows[0].networkId, 900);
    EXPECT_EQ(rows[1].lineNumber, 4);
    EXPECT_FALSE(rows[1].networkId.has_value());

    WriteFile(path, "VT-01,900\nVT-02,65536\n");
    rows.clear();
    EXPECT_FALSE(LoadBatchFile(path, rows, error));
    EXPECT_NE(error.find(path + ":\nline 2"), std::string::npos) << error;
    EXPECT_TRUE(rows.empty());

    // A missing path and a folder each fail with their own message, and both name the path.
    EXPECT_FALSE(LoadBatchFile(home.path() + "/missing.csv", rows, error));
    EXPECT_NE(error.find("missing.csv can not be read"), std::string::npos) << error;
    EXPECT_FALSE(LoadBatchFile(home.path(), rows, error));
    EXPECT_NE(error.find(home.path() + " is a folder, not a file"), std::string::npos) << error;
}

// Whatever a name points at, the reader answers at once with bounded memory: a device or a FIFO that
// never ends (or blocks at open) and a file past the limit are refused before their bytes are read.
TEST(WholeFile, ReadsRegularFilesWithinTheLimitOnly)
{
    TempHome home;
    const std::string fifo = home.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = home.path() + "/huge.csv";
    WriteFile(huge, "");
    // One gigabyte is over both limits, so a refusal by size must come before any reading.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no gigabyte is written
    const std::string small = home.path() + "/small.csv";
    WriteFile(small, "VT-01\n");
    struct Case {
        std::string path;
        std::size_t limit;
        std::string why;
    } cases[] = {
        {small, LIST_FILE_LIMIT, ""},
        {home.path() + "/missing.csv", LIST_FILE_LIMIT, "can not be read"},
        {home.path(), LIST_FILE_LIMIT, "is a folder, not a file"},
        {"/dev/zero", LIST_FILE_LIMIT, "is not a regular file"},
        {fifo, LIST_FILE_LIMIT, "is not a regular file"},
        {huge, LIST_FILE_LIMIT, "is larger than 8 MB"},
        {huge, LOG_FILE_LIMIT, "is larger than 256 MB"},
    };
    for (const Case &c : cases) {
        // Starts as "untouched" to show that a refused read leaves the output alone and a good one
        // replaces it whole.
        std::string text = "untouched";
        EXPECT_EQ(ReadWholeFile(c.path, c.limit, text), c.why) << c.path;
        EXPECT_EQ(text, c.why.empty() ? "VT-01\n" : "untouched") << c.path;
    }
}

}  // namespace
