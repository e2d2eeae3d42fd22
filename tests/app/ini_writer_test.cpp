// What the writer puts on disk: the two known files byte for byte, escaping, split values,
// puts in place, and round trips of our own files and of real ones.
#include "tests/app/ini_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Puts into this lower-case name also update a section spelled [VT_ZEZEZO], so section lookup
// ignores letter case.
const char kSection[] = "vt_zezezo";

// The file a first run leaves behind: home C:\Users\tech\Veltrona, port 3, default key.
const std::string kFirstRunFile =
    "[vt_zezezo]\r\n"
    "CommPort = 3\r\n"
    "NetworkID = 890\r\n"
    "DeviceTag = \"VT-01\"\r\n"
    "JoinKey = \"5e8a17f3b2d6094e7a1c3f58d2b6e490\"\r\n"
    "YPIF_Dir = \"C:\\\\Users\\\\tech\\\\Veltrona\"\r\n"
    "LogFileName = \"C:\\\\Users\\\\tech\\\\Veltrona\\\\vt_zezezo.log\"\r\n"
    "\r\n";

// Once its backslashes are doubled, this folder is longer than 80 bytes, so the writer must split
// it into numbered pieces.
const char kLongFolder[] =
    "D:\\Provisioning\\Customer deliveries\\2014\\Wireless gas detectors\\Site north\\Batch 17";

// The escaped text is cut after exactly 80 bytes, which falls between the two backslashes of one
// escaped separator. The first piece therefore ends in a lone backslash and the second starts with
// the other, so the reader has to join the pieces before it unescapes them.
const std::string kLongFolderLines =
    "YPIF_Dir Line0001 = \"D:\\\\Provisioning\\\\Customer deliveries\\\\2014\\\\Wireless gas detectors\\\\Site "
    "north\\\"\r\n"
    "YPIF_Dir Line0002 = \"\\Batch 17\"\r\n";

// A fresh object with the six items put in order must render to the exact first-run bytes: CRLF
// ends, bare integers, quoted strings with doubled backslashes and a blank line closing the
// section. Reading them back must give the same values and the same bytes.
TEST(IniGolden, FirstRunFile)
{
    IniPtr ini(Ini_New(0));
    ASSERT_NE(ini, nullptr);
    ASSERT_EQ(Ini_PutInt(ini.get(), kSection, "CommPort", 3), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), kSection, "NetworkID", 890), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "DeviceTag", "VT-01"), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "JoinKey", "5e8a17f3b2d6094e7a1c3f58d2b6e490"), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "YPIF_Dir", "C:\\Users\\tech\\Veltrona"), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "LogFileName", "C:\\Users\\tech\\Veltrona\\vt_zezezo.log"), 0);
    EXPECT_EQ(Rendered(ini.get()), kFirstRunFile);

    IniPtr back = ReadText(kFirstRunFile);
    int port = 0;
    // For a found and parsed integer the getter returns 1, as the settings tests also expect.
    EXPECT_EQ(Ini_GetInt(back.get(), kSection, "CommPort", &port), 1);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(Get(back.get(), kSection, "YPIF_Dir"), "C:\\Users\\tech\\Veltrona");
    EXPECT_EQ(Get(back.get(), kSection, "LogFileName"), "C:\\Users\\tech\\Veltrona\\vt_zezezo.log");
    EXPECT_EQ(Rendered(back.get()), kFirstRunFile);
}

TEST(IniGolden, LongFolderSplitInTwo)
{
    IniPtr ini(Ini_New(0));
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "YPIF_Dir", kLongFolder), 0);
    std::string expected = "[vt_zezezo]\r\n" + kLongFolderLines + "\r\n";
    EXPECT_EQ(Rendered(ini.get()), expected);

    // the first piece ends in a backslash before its closing quote, yet reads back whole
    IniPtr back = ReadText(expected);
    EXPECT_EQ(Get(back.get(), kSection, "YPIF_Dir"), kLongFolder);
    // After reading, the two LineNNNN items count as one item named YPIF_Dir.
    EXPECT_EQ(Ini_NumberOfItems(back.get(), kSection), 1);
    EXPECT_EQ(Rendered(back.get()), expected);
}

// ---- escaping and splitting ----

struct PutCase {
    const char *name;
    std::string text;
    std::string lines;  // the item lines written for key "k"
};

// gtest calls this overload to show a failing case by its name instead of its bytes.
void PrintTo(const PutCase &c, std::ostream *os) { *os << c.name; }

// Control bytes and DEL become \r, \n, \t or \xNN escapes, and quote and backslash each gain a
// backslash. Bytes from 0x80 are written raw. A value is split into LineNNNN items only when its
// escaped form passes 80 bytes, so 40 backslashes (80 escaped) stay on one line, 81 plain bytes
// take two lines, and 200 take three (80, 80, 40).
const PutCase kPutCases[] = {
    {"Empty", "", "k = \"\"\r\n"},
    {"ControlCharacters", "a\rb\nc\td\x01\x1f\x7f", "k = \"a\\rb\\nc\\td\\x01\\x1f\\x7f\"\r\n"},
    {"QuoteAndBackslash", "say \"C:\\\"", "k = \"say \\\"C:\\\\\\\"\"\r\n"},
    {"HighBytesRaw", "\xe9\xc0\xff\x80", "k = \"\xe9\xc0\xff\x80\"\r\n"},
    {"Exactly80", std::string(80, 'a'), "k = \"" + std::string(80, 'a') + "\"\r\n"},
    {"Exactly81", std::string(81, 'a'),
     "k Line0001 = \"" + std::string(80, 'a') + "\"\r\nk Line0002 = \"a\"\r\n"},
    {"EightyEscaped", std::string(40, '\\'), "k = \"" + std::string(80, '\\') + "\"\r\n"},
    {"SplitInsideEscape", std::string(79, 'a') + "\t",
     "k Line0001 = \"" + std::string(79, 'a') + "\\\"\r\nk Line0002 = \"t\"\r\n"},
    {"ThreePieces", std::string(200, 'b'),
     "k Line0001 = \"" + std::string(80, 'b') + "\"\r\nk Line0002 = \"" + std::string(80, 'b') +
         "\"\r\nk Line0003 = \"" + std::string(40, 'b') + "\"\r\n"},
};

class WriterPut : public testing::TestWithParam<PutCase> {};

// The lines must be written exactly and must read back to the original text, so each escape and
// each split is shown to be reversible.
TEST_P(WriterPut, LinesAndBack)
{
    const PutCase &c = GetParam();
    IniPtr ini(Ini_New(0));
    ASSERT_EQ(Ini_PutString(ini.get(), "s", "k", c.text.c_str()), 0);
    std::string file = "[s]\r\n" + c.lines + "\r\n";
    EXPECT_EQ(Rendered(ini.get()), file);
    IniPtr back = ReadText(file);
    EXPECT_EQ(Get(back.get(), "s", "k"), c.text);
}

INSTANTIATE_TEST_SUITE_P(Ini, WriterPut, testing::ValuesIn(kPutCases),
                         [](const testing::TestParamInfo<PutCase> &info) { return std::string(info.param.name); });

// Bytes 1 to 255 only: the value goes in as a C string, so NUL cannot be part of it.
TEST(IniWriter, EveryByteComesBack)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    IniPtr ini(Ini_New(0));
    ASSERT_EQ(Ini_PutString(ini.get(), "s", "k", all.c_str()), 0);
    IniPtr back = ReadText(Rendered(ini.get()));
    EXPECT_EQ(Get(back.get(), "s", "k"), all);
}

TEST(IniWriter, IntegersUnquoted)
{
    IniPtr ini(Ini_New(0));
    // -2147483647 - 1 spells INT_MIN without overflowing an int literal. Both integers must come
    // out unquoted.
    ASSERT_EQ(Ini_PutInt(ini.get(), "s", "a", -2147483647 - 1), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "s", "b", 65535), 0);
    EXPECT_EQ(Rendered(ini.get()), "[s]\r\na = -2147483648\r\nb = 65535\r\n\r\n");
}

// Names that would read back differently are refused with INI_ERR_BAD_ARGUMENT: empty, with a
// leading or trailing blank, with '=' or a line break, starting with ';' or '[', or 256 bytes
// long. A null value or handle is refused too, and no refused put may leave a section behind.
TEST(IniWriter, NamesThatWouldNotReadBackRefused)
{
    IniPtr ini(Ini_New(0));
    const std::string longName(256, 'n');
    for (const char *item : {"", " k", "k ", "a=b", ";k", "[k", "a\r\nb", longName.c_str()})
        EXPECT_EQ(Ini_PutInt(ini.get(), "s", item, 1), INI_ERR_BAD_ARGUMENT) << item;
    for (const char *section : {"", " s", "s\n", longName.c_str()})
        EXPECT_EQ(Ini_PutString(ini.get(), section, "k", "v"), INI_ERR_BAD_ARGUMENT) << section;
    EXPECT_EQ(Ini_PutString(ini.get(), "s", "k", nullptr), INI_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Ini_PutInt(nullptr, "s", "k", 1), INI_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Ini_NumberOfSections(ini.get()), 0);
    const std::string name255(255, 'n');
    // 255 bytes, one below the refused length, is accepted as an item name, and this odd section
    // name still reads back.
    ASSERT_EQ(Ini_PutInt(ini.get(), "[s];", name255.c_str(), 1), 0);
    IniPtr back = ReadText(Rendered(ini.get()));
    EXPECT_EQ(Get(back.get(), "[s];", name255.c_str()), "1");
}

// ---- puts in place ----

TEST(IniPut, ReplacesInPlaceAppendsOtherwise)
{
    // Item lookup ignores letter case. The first commport and JoinKey lines are rewritten in place
    // with the put's spelling, and the later duplicate joinkey is dropped. A new item goes after
    // the last item of its section, and a new section goes at the end. Comments are kept, and
    // every line is rewritten with CRLF and blanks around '='.
    IniPtr ini = ReadText(";head\n\n[Other]\nx=1\n[VT_ZEZEZO]\nfoo = bar\n;about the port\ncommport = 4\n"
                          "JoinKey = \"old\"\nzzz = 1\njoinkey = \"older\"\n[Last]\ny=2\n");
    ASSERT_EQ(Ini_PutInt(ini.get(), kSection, "CommPort", 7), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "JoinKey", "new"), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "LogFileName", "l"), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "Fresh", "n", 1), 0);
    EXPECT_EQ(Rendered(ini.get()),
              ";head\r\n\r\n"
              "[Other]\r\nx = 1\r\n\r\n"
              "[VT_ZEZEZO]\r\nfoo = bar\r\n;about the port\r\nCommPort = 7\r\nJoinKey = \"new\"\r\nzzz = 1\r\n"
              "LogFileName = \"l\"\r\n\r\n"
              "[Last]\r\ny = 2\r\n\r\n"
              "[Fresh]\r\nn = 1\r\n\r\n");
}

TEST(IniPut, ReplacesJoinedValue)
{
    // Replacing a value that was read from split lines removes both pieces and writes a single
    // line where they stood.
    std::string file = "[vt_zezezo]\r\nCommPort = 1\r\n" + kLongFolderLines + "LogFileName = \"x\"\r\n\r\n";
    IniPtr ini = ReadText(file);
    ASSERT_EQ(Ini_PutString(ini.get(), kSection, "YPIF_Dir", "C:\\y"), 0);
    EXPECT_EQ(Rendered(ini.get()),
              "[vt_zezezo]\r\nCommPort = 1\r\nYPIF_Dir = \"C:\\\\y\"\r\nLogFileName = \"x\"\r\n\r\n");
}

// ---- round trips ----

// A file with every kind of line: what the writer makes of it reads back to the same bytes.
TEST(IniRoundTrip, WriterOutputIsStable)
{
    // The file holds header comments, comments and blank lines inside a section, an escaped quoted
    // value, an unquoted value with backslashes, an item name with blanks and a trailing comment.
    // The 30-fold chunk of control, quote, backslash and high bytes escapes to several hundred
    // bytes, so it is split.
    IniPtr ini = ReadText(";; header\r\n;; two\r\n\r\n; about s\n[s]\nplain = 1\n; c1\n\n; c2\nq = \"a \\\"b\\\" c\"\n"
                          "bare = C:\\temp\\x\n[t]\nCommand Line Args = -v\n;tail\n");
    std::string chunk;
    for (int i = 0; i < 30; ++i)
        chunk += "\x01\t\r\n\"\\\xe9" + std::to_string(i);
    ASSERT_EQ(Ini_PutString(ini.get(), "s", "long", chunk.c_str()), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), "t", "e", ""), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "u", "n", -5), 0);
    std::string first = Rendered(ini.get());
    IniPtr back = ReadText(first);
    // Writer output must be a fixed point: read it and write it again, and the bytes must not
    // change.
    EXPECT_EQ(Rendered(back.get()), first);
    EXPECT_EQ(Get(back.get(), "s", "long", 4096), chunk);
    EXPECT_EQ(Get(back.get(), "s", "q"), "a \"b\" c");
}

struct Entry {
    std::string section, item, value;
    bool operator==(const Entry &) const = default;
};

void PrintTo(const Entry &e, std::ostream *os) { *os << "[" << e.section << "] " << e.item << " = " << e.value; }

// Walks sections and items through the 1-based Nth getters in file order and records each value,
// or <missing> when Get finds none. The 300-byte buffers hold any name the putters accept.
std::vector<Entry> Entries(IniText ini)
{
    std::vector<Entry> out;
    char section[300];
    char item[300];
    for (int s = 1; s <= Ini_NumberOfSections(ini); ++s) {
        Ini_NthSectionName(ini, s, section, sizeof section);
        for (int i = 1; i <= Ini_NumberOfItems(ini, section); ++i) {
            Ini_NthItemName(ini, section, i, item, sizeof item);
            out.push_back({section, item, Get(ini, section, item).value_or("<missing>")});
        }
    }
    return out;
}

// A line is a comment if its first non-blank character is ';'. Lines split on CR or LF, so a CRLF
// pair yields an empty non-comment line between them, and both line-end styles give the same list.
std::vector<std::string> CommentLines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == ';')
            out.push_back(line);
        pos = end + 1;
    }
    return out;
}

// The error-code overload turns a missing fixtures folder into an empty list, which the test below
// turns into a skip.
std::vector<std::filesystem::path> FixtureFiles()
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path dir = std::filesystem::path(VT_FIXTURES_DIR) / "ini";
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().extension() == ".ini")
            files.push_back(entry.path());
    return files;
}

// Real files of other tools: a rewrite keeps every item, value and comment of theirs.
TEST(IniRoundTrip, RealFilesKeepEverything)
{
    std::vector<std::filesystem::path> files = FixtureFiles();
    if (files.empty())
        GTEST_SKIP() << "no fixtures in " << VT_FIXTURES_DIR << "/ini";
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        std::string original = Slurp(path.string());
        IniPtr ini(Ini_New(0));
        ASSERT_EQ(Ini_ReadFromFile(ini.get(), path.c_str()), 0);
        std::vector<Entry> before = Entries(ini.get());
        // An empty list would make the comparison of items after the rewrite prove nothing.
        ASSERT_FALSE(before.empty());

        TempDir dir;
        std::string copy = dir.file("copy.ini");
        ASSERT_EQ(Ini_WriteToFile(ini.get(), copy.c_str()), 0);
        std::string rewritten = Slurp(copy);
        EXPECT_EQ(Slurp(path.string()), original);  // the fixture itself is only read

        IniPtr back(Ini_New(0));
        ASSERT_EQ(Ini_ReadFromFile(back.get(), copy.c_str()), 0);
        EXPECT_EQ(Entries(back.get()), before);
        // Comment lines are compared as text, so all of them must survive, in order, even where
        // the items around them are reformatted.
        EXPECT_EQ(CommentLines(rewritten), CommentLines(original));
        EXPECT_EQ(Rendered(back.get()), rewritten);
    }
}

// The facts the fixtures are known for, read through the getters.
TEST(IniRoundTrip, RealFilesValues)
{
    std::filesystem::path dir = std::filesystem::path(VT_FIXTURES_DIR) / "ini";
    std::filesystem::path settings = dir / "app-settings-doubled-backslashes.ini";
    std::filesystem::path edited = dir / "hand-edited-comments-no-final-eol.ini";
    if (!std::filesystem::exists(settings) || !std::filesystem::exists(edited))
        GTEST_SKIP() << "fixtures absent";

    IniPtr a(Ini_New(0));
    ASSERT_EQ(Ini_ReadFromFile(a.get(), settings.c_str()), 0);
    EXPECT_EQ(Get(a.get(), "basic_configuration", "pathToFlashHexfile"), "c:\\Users\\erik\\Desktop\\Test_fd800.hex");
    EXPECT_EQ(Get(a.get(), "basic_configuration", "pathToEepromHexfile"), "");
    int port = 0;
    // Section and item are spelled in other letter cases than in the file and in the Get calls
    // above, so both lookups must ignore case.
    EXPECT_EQ(Ini_GetInt(a.get(), "BASIC_CONFIGURATION", "selectedcomport", &port), 1);
    EXPECT_EQ(port, 4);

    IniPtr b(Ini_New(0));
    ASSERT_EQ(Ini_ReadFromFile(b.get(), edited.c_str()), 0);
    EXPECT_EQ(Get(b.get(), "TestResults", "Font"), "Tahoma");
    EXPECT_EQ(Get(b.get(), "Timer", "RunButtonHitMSA"), "1.0");  // the last line, with no line end
    std::string written = Rendered(b.get());
    // The comment line that ends just before the Font item must stay directly above it, now with
    // CRLF ends.
    EXPECT_NE(written.find("in C:\\WINDOWS\\Fonts\r\nFont = Tahoma\r\n"), std::string::npos);
}

}  // namespace
