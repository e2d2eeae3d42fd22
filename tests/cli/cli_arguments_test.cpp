// The command line and the batch list of vt_zezezo-cli: what is taken, and what is refused before anything is sent.
#include "line/batch_list.h"
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds one line from the parsed options so that each Taken case can be compared as a whole
// string. The line is the command name followed only by the options that were set, always in the
// same order. For example, identify --port COM3 --echo gives "identify port=3 echo".
std::string Describe(const CliOptions &o)
{
    // The array is indexed by static_cast<int>(o.command), so its order has to follow the values
    // of the CliCommand enumerators.
    static const char *const commands[] = {"ports", "identify", "provision", "reset", "send"};
    // Every part is appended with its own leading space, so the command name alone (such as
    // "ports") carries no trailing blank.
    std::ostringstream text;
    // Takes any value that tests as a bool and can be dereferenced, such as a std::optional. An
    // unset option therefore leaves no trace in the line.
    auto optional = [&](const char *name, const auto &value) {
        if (value)
            text << " " << name << "=" << *value;
    };
    // Ports are printed as numbers, so "COM3", "com12" and "12" only differ if the parser keeps
    // them apart.
    text << commands[static_cast<int>(o.command)];
    optional("port", o.port);
    // The list is shown only when two or more ports are held, so a single --port appears only as
    // "port=". With COM11 then "12,COM13" the line reads "port=11 ports=11,12,13": port holds the
    // first one.
    if (o.ports.size() > 1) {
        text << " ports=";
        // Prints a comma before every port except the first.
        for (std::size_t i = 0; i < o.ports.size(); ++i)
            text << (i ? "," : "") << o.ports[i];
    }
    optional("network", o.networkId);
    // An empty tag counts as not given.
    if (!o.tag.empty())
        text << " tag=" << o.tag;
    optional("key", o.key);
    optional("log", o.logFile);
    optional("ypif", o.ypifDir);
    // Flags appear only when true, in the fixed order no-log, replace, echo, whatever order they
    // had on the command line.
    if (o.noLog)
        text << " no-log";
    if (o.replace)
        text << " replace";
    if (o.echo)
        text << " echo";
    // An empty batch path counts as no batch.
    if (!o.batchFile.empty())
        text << " batch=" << o.batchFile;
    // The text is printed only for send, and it is quoted. This way send "" still shows as text=""
    // and stays distinct from a send without text, which is refused.
    if (o.command == CliCommand::Send)
        text << " text=\"" << o.sendText << "\"";
    return text.str();
}

// One command line together with the outcome the parser must give for it.
struct OptionsCase {
    std::vector<std::string> arguments;
    // For a taken case this is compared whole. For a refusal it only has to appear somewhere in
    // the error, so the wording around it may change.
    const char *expected;  // Describe() of the result, or the part of the error for a refusal
    // Defaults to taken, so the Taken suite can leave it out and each refusal sets it to false.
    bool taken = true;
};

// gtest uses this to show a case in failure messages. Each argument is quoted and followed by a
// space, so an empty argument still shows as "".
void PrintTo(const OptionsCase &c, std::ostream *os)
{
    for (const std::string &argument : c.arguments)
        *os << "\"" << argument << "\" ";
}

class CliOptionsTest : public testing::TestWithParam<OptionsCase> {};

// Runs the parser once per case and checks the outcome before the content.
TEST_P(CliOptionsTest, TakesOrRefusesTheCommandLine)
{
    const OptionsCase &c = GetParam();
    // The options and error start fresh for each case, so nothing carries over from the case
    // before.
    CliOptions options;
    std::string error;
    bool taken = ParseCliOptions(c.arguments, options, error);
    // On a mismatch this shows whichever the parser did produce, the description or the error.
    // Because it is an ASSERT, the test stops there and does not compare text from the wrong
    // branch.
    ASSERT_EQ(taken, c.taken) << (taken ? Describe(options) : error);
    if (taken)
        EXPECT_EQ(Describe(options), c.expected);
    else
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// Thirty-two hex digits in mixed case, the most a key may hold. Adding one character ("at most 32
// characters") is refused, while a short key such as "abc" is left for the tool itself to reject.
const std::string KEY32 = "0123456789ABCDEF0a1b2c3d4e5f6789";

// Command lines the parser accepts, with the exact description each must produce.
INSTANTIATE_TEST_SUITE_P(
    Taken, CliOptionsTest,
    testing::Values(
        OptionsCase{{"ports"}, "ports"},
        OptionsCase{{"identify", "--port", "COM3", "--echo"}, "identify port=3 echo"},
        OptionsCase{{"identify", "--port", "com12"}, "identify port=12"},
        // A station batch: ports repeated or listed with commas, in the order given.
        OptionsCase{{"provision", "--batch", "b.csv", "--port", "COM11", "--port", "12,COM13"},
                    "provision port=11 ports=11,12,13 batch=b.csv"},
        OptionsCase{{"provision", "--batch", "b.csv", "--port", "COM11,com11"}, "COM11 is given twice", false},
        OptionsCase{{"provision", "--batch", "b.csv", "--port", "11", "--port", "COM11"}, "COM11 is given twice", false},
        OptionsCase{{"provision", "--batch", "b.csv", "--port", "11,"}, "--port takes", false},
        OptionsCase{{"identify", "--port", "3,4"}, "several ports take a batch", false},
        OptionsCase{{"provision", "--network-id", "5", "--port", "3", "--port", "4"}, "several ports take a batch", false},
        OptionsCase{{"provision", "--port", "7", "--network-id", "890", "--tag", "ABCDEFGHIJ-123", "--key", KEY32,
                     "--log", "run.log", "--ypif-dir", "out", "--replace"},
                    "provision port=7 network=890 tag=ABCDEFGHIJ-123 key=0123456789ABCDEF0a1b2c3d4e5f6789 log=run.log "
                    "ypif=out replace"},
        // Hex network IDs in either case; 0 is the tool's own check, with its own message.
        OptionsCase{{"provision", "--network-id", "0x037a"}, "provision network=890"},
        OptionsCase{{"provision", "--network-id", "0X037A"}, "provision network=890"},
        OptionsCase{{"provision", "--network-id", "0xffff"}, "provision network=65535"},
        OptionsCase{{"provision", "--network-id", "65535"}, "provision network=65535"},
        OptionsCase{{"provision", "--network-id", "0"}, "provision network=0"},
        // A short key is the tool's check as well ("Error: Join Key must be ...").
        OptionsCase{{"provision", "--network-id", "1", "--key", "abc"}, "provision network=1 key=abc"},
        OptionsCase{{"provision", "--batch", "rows.csv"}, "provision batch=rows.csv"},
        OptionsCase{{"provision", "--batch", "rows.csv", "--network-id", "5", "--no-log"},
                    "provision network=5 no-log batch=rows.csv"},
        OptionsCase{{"reset", "--port", "2", "--no-log"}, "reset port=2 no-log"},
        OptionsCase{{"reset", "--log", "other.log"}, "reset log=other.log"},
        OptionsCase{{"send", "ver"}, "send text=\"ver\""},
        OptionsCase{{"send", "--port", "4", "svl 0", "--echo"}, "send port=4 echo text=\"svl 0\""},
        OptionsCase{{"send", ""}, "send text=\"\""}));

// Command lines the parser refuses. The command must be the first word, so "--port 3 identify" is
// refused as an unknown command.
INSTANTIATE_TEST_SUITE_P(
    Refused, CliOptionsTest,
    testing::Values(
        OptionsCase{{}, "no command", false},
        OptionsCase{{"flash"}, "unknown command \"flash\"", false},
        OptionsCase{{"--port", "3", "identify"}, "unknown command \"--port\"", false},
        OptionsCase{{"identify", "now"}, "unknown argument \"now\"", false},
        OptionsCase{{"identify", "--verbose"}, "unknown argument \"--verbose\"", false},
        // Missing values, also where the next word is another option.
        OptionsCase{{"identify", "--port"}, "--port needs a value", false},
        OptionsCase{{"provision", "--network-id"}, "--network-id needs a value", false},
        OptionsCase{{"provision", "--network-id", "1", "--tag"}, "--tag needs a value", false},
        OptionsCase{{"provision", "--network-id", "1", "--key"}, "--key needs a value", false},
        OptionsCase{{"provision", "--network-id", "1", "--log"}, "--log needs a value", false},
        OptionsCase{{"provision", "--batch"}, "--batch needs a value", false},
        OptionsCase{{"provision", "--network-id", "--tag", "A"}, "--network-id takes a number", false},
        // Ports.
        OptionsCase{{"identify", "--port", "COM"}, "--port takes", false},
        OptionsCase{{"identify", "--port", "-1"}, "--port takes", false},
        OptionsCase{{"identify", "--port", "3a"}, "--port takes", false},
        // Network IDs out of range or not numbers.
        OptionsCase{{"provision", "--network-id", "65536"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "0x10000"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "-1"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "0x"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "37a"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "0x37g"}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", ""}, "from 0 to 65535", false},
        OptionsCase{{"provision", "--network-id", "99999999999"}, "from 0 to 65535", false},
        // What the panel's fields cannot hold.
        OptionsCase{{"provision", "--network-id", "1", "--tag", "ABCDEFGHIJ-1234"}, "--tag is longer than 14 characters", false},
        OptionsCase{{"provision", "--network-id", "1", "--key", KEY32 + "0"}, "at most 32 characters", false},
        // Required and exclusive.
        OptionsCase{{"provision"}, "provision needs --network-id", false},
        OptionsCase{{"provision", "--tag", "A"}, "provision needs --network-id", false},
        OptionsCase{{"send"}, "send needs the command text", false},
        OptionsCase{{"send", "ver", "svl 0"}, "unknown argument \"svl 0\"", false},
        OptionsCase{{"reset", "--log", "a.log", "--no-log"}, "exclude each other", false},
        OptionsCase{{"provision", "--batch", "rows.csv", "--key", KEY32}, "a fresh key for each", false},
        // Options that belong to another command.
        OptionsCase{{"identify", "--tag", "A"}, "belong to provision", false},
        OptionsCase{{"reset", "--network-id", "5"}, "belong to provision", false},
        OptionsCase{{"send", "ver", "--key", KEY32}, "belong to provision", false},
        OptionsCase{{"ports", "--replace"}, "belong to provision", false},
        OptionsCase{{"identify", "--ypif-dir", "out"}, "belong to provision", false},
        OptionsCase{{"reset", "--batch", "rows.csv"}, "belong to provision", false},
        OptionsCase{{"identify", "--log", "a.log"}, "belong to provision and reset", false},
        OptionsCase{{"send", "ver", "--no-log"}, "belong to provision and reset", false},
        OptionsCase{{"ports", "--log", "a.log"}, "belong to provision and reset", false}));

// One batch list text and the rows it must give, or the error it must raise.
struct BatchCase {
    const char *name;
    std::string text;
    // The rows are written here in the order tag, network ID, line number, serial, MAC. An empty
    // vector marks a refusal, so every list expected to be taken must give at least one row.
    std::vector<BatchRow> rows;  // empty: refused
    // Compared whole. When several lines are bad, they appear one per line in file order, joined
    // by newlines without a final one.
    const char *error = "";
};

// Only the case name is printed, because the text may hold CR, NUL or byte order mark bytes.
void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }

// Builds one "line:serialmac=tag,network " entry per row so that both row lists compare through
// one string. For example, {"VT-F01", {}, 2, "WGD23110042"} gives "2:WGD23110042=VT-F01 ". Fields
// not printed here are not compared.
std::string Describe(const std::vector<BatchRow> &rows)
{
    std::ostringstream text;
    for (const BatchRow &row : rows) {
        // Serial and MAC are written one after the other with no separator. The "=" appears only
        // when at least one of them is present, so a tag-only row reads "1:VT-01".
        text << row.lineNumber << ":" << row.serial << row.mac << (row.serial.empty() && row.mac.empty() ? "" : "=")
             << row.tag;
        // A row without its own network ID gets no comma. This keeps "VT-01," (the default) apart
        // from any explicit value such as 16 from "0x10".
        if (row.networkId)
            text << "," << *row.networkId;
        // Every entry ends with a space, including the last one, on both sides of the comparison.
        text << " ";
    }
    return text.str();
}

class BatchListTest : public testing::TestWithParam<BatchCase> {};

// Runs the batch parser once per case. Both the expected and the actual rows go through the same
// Describe.
TEST_P(BatchListTest, ReadsTheRowsOrNamesTheBadLine)
{
    const BatchCase &c = GetParam();
    std::vector<BatchRow> rows;
    std::string error;
    bool taken = ParseBatchList(c.text, rows, error);
    // Whether the list was taken is judged only by whether any rows are expected. On a mismatch
    // the rows or the error that did come back are shown.
    ASSERT_EQ(taken, !c.rows.empty()) << (taken ? Describe(rows) : error);
    if (taken)
        EXPECT_EQ(Describe(rows), Describe(c.rows));
    else
        EXPECT_EQ(error, c.error);
}

// Batch list texts, each named by its own name field, which the lambda at the end turns into the
// test name. Names therefore must stay unique and usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Lists, BatchListTest,
    testing::Values(
        BatchCase{"TagsOnly", "VT-01\nVT-02\n", {{"VT-01", {}, 1}, {"VT-02", {}, 2}}},
        BatchCase{"NoFinalLineEnd", "VT-01\nVT-02", {{"VT-01", {}, 1}, {"VT-02", {}, 2}}},
        BatchCase{"NetworkIdPerRow", "VT-01,890\nVT-02\nVT-03,0x037b\nVT-04,0XFFFF\n",
                  {{"VT-01", 890, 1}, {"VT-02", {}, 2}, {"VT-03", 891, 3}, {"VT-04", 65535, 4}}},
        BatchCase{"HeaderRow", "tag,network_id\nVT-01,5\n", {{"VT-01", 5, 2}}},
        BatchCase{"HeaderRowInCapitals", "TAG\nVT-01\n", {{"VT-01", {}, 2}}},
        // Only the first row can be the header: later, "tag" is a detector's tag.
        BatchCase{"TagNamedTagLater", "VT-01\ntag\n", {{"VT-01", {}, 1}, {"tag", {}, 2}}},
        BatchCase{"CommentsBlanksAndCrLf",
                  "# line 3 of the order\r\n\r\n  tag , network_id \r\n# first box\r\n VT-01 , 0x10 \r\n\r\nVT-02\r\n",
                  {{"VT-01", 16, 5}, {"VT-02", {}, 7}}},
        BatchCase{"EmptyNetworkIdMeansTheDefault", "VT-01,\n", {{"VT-01", {}, 1}}},
        BatchCase{"LongestTag", "ABCDEFGHIJ-123\n", {{"ABCDEFGHIJ-123", {}, 1}}},
        // Spreadsheets save "CSV UTF-8" with a byte order mark in front of the header.
        BatchCase{"ByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBFtag,network_id\r\nVT-01,7\r\n", {{"VT-01", 7, 2}}},
        BatchCase{"CrLineEnds", "tag\rVT-01\rVT-02,7\r", {{"VT-01", {}, 2}, {"VT-02", 7, 3}}},
        BatchCase{"MixedLineEnds", "VT-01\r\nVT-02\rVT-03\n", {{"VT-01", {}, 1}, {"VT-02", {}, 2}, {"VT-03", {}, 3}}},
        BatchCase{"SerialList", "Serial,Tag\nWGD23110042,VT-F01\nWGD23110043,VT-F02,0x385\n",
                  {{"VT-F01", {}, 2, "WGD23110042"}, {"VT-F02", 0x385, 3, "WGD23110043"}}},
        BatchCase{"MacList", "mac,tag,network_id\r\n0013a20041b7c9e5,VT-M1,5\r\n",
                  {{"VT-M1", 5, 2, "", "0013A20041B7C9E5"}}},
        BatchCase{"TagTooLong", "VT-01\nABCDEFGHIJ-1234\n", {}, "line 2: the tag is longer than 14 characters"},
        BatchCase{"NoTag", "tag,network_id\n,890\n", {}, "line 2: the tag is empty"},
        BatchCase{"NetworkIdTooLarge", "VT-01,65536\n", {}, "line 1: the network ID must be a number from 1 to 65535"},
        BatchCase{"NetworkIdNotANumber", "VT-01,net1\n", {}, "line 1: the network ID must be a number from 1 to 65535"},
        BatchCase{"ThirdColumn", "VT-01,1,2\n", {}, "line 1: more columns than the list's header names"},
        // Every bad row is named, each with its line: the run would refuse them all.
        BatchCase{"EveryBadRowWithItsLine",
                  std::string("tag\nVT-01\nB 2\n\"VT-03\"\nB\0X\nVT-01\nVT-06,0\nVT-07\n", 46),
                  {},
                  "line 3: the tag holds a blank\n"
                  "line 4: the tag holds a character a file name cannot hold (/ \\ : * ? \" < > |)\n"
                  "line 5: the tag holds a character other than letters, digits and punctuation of ASCII\n"
                  "line 6: the tag VT-01 is in the list twice\n"
                  "line 7: the network ID can not be 0"},
        BatchCase{"OldMacLineEndsAreRowsNotOneTag", "VT-1\rVT-2\rVT-3\r", {{"VT-1", {}, 1}, {"VT-2", {}, 2}, {"VT-3", {}, 3}}},
        BatchCase{"SerialListFaults", "serial,tag\nWGD1,VT-1\nWGD1,VT-2\nWGD 3,VT-3\nWGD4\n", {},
                  "line 3: the serial number is in the list twice\n"
                  "line 4: the serial number is not 1 to 32 letters, digits and punctuation of ASCII\n"
                  "line 5: no tag after the serial number"},
        BatchCase{"MacNotSixteenHexDigits", "mac,tag\n0013a20041b7c9e,VT-1\n", {}, "line 2: the MAC is not 16 hex digits"},
        BatchCase{"Empty", "", {}, "the list holds no detector"},
        BatchCase{"HeaderAndCommentsOnly", "tag\n# none yet\n\n", {}, "the list holds no detector"}),
    [](const testing::TestParamInfo<BatchCase> &info) { return std::string(info.param.name); });

}  // namespace
