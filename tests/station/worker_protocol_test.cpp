// The line protocol between the station and its workers: every value arrives as it was sent, a report
// keeps what the station judges a detector by, and a line that cannot be read says why.
#include "station/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The values stress the encoding: a plain digit, the empty string, a space, percent signs (one
// before hex-like text), CR and LF, a tab, an '=' that could split a key from its value, an
// embedded NUL (the explicit length 8 keeps it) and bytes above ASCII.
const std::vector<std::string> AWKWARD = {"7", "", "VT 01", "100%", "a\nb\r", "%41", "tab\there", "k=v",
                                          std::string("nul\0byte", 8), "\xC3\xA9t\xC3\xA9"};

TEST(WorkerProtocolTest, ValuesArriveWholeWhateverTheyHold)
{
    // Each value goes through both a station line and a worker line, so both encoders' escaping is
    // covered with the same inputs.
    for (const std::string &value : AWKWARD) {
        StationLine row{StationLineKind::Row};
        row.row = 3;
        row.networkId = 890;
        row.tag = value;
        std::string text = EncodeStationLine(row);
        // The encoded text must hold no raw CR or LF, since a break inside it would split one
        // message into two lines.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        StationLine got;
        std::string error;
        ASSERT_TRUE(DecodeStationLine(text, got, error)) << error;
        EXPECT_EQ(got.tag, value);
        EXPECT_EQ(got.row, 3);
        EXPECT_EQ(got.networkId, 890);

        // The warning gets the value twice, so a decoder that swapped reason and warning would
        // fail the check.
        WorkerLine end{WorkerLineKind::End};
        end.row = 0;
        end.refusal = Refusal::StoreError;
        end.reason = value;
        end.warning = value + value;
        WorkerLine back;
        ASSERT_TRUE(DecodeWorkerLine(EncodeWorkerLine(end), back, error)) << error;
        EXPECT_EQ(back.kind, WorkerLineKind::End);
        EXPECT_EQ(back.refusal, Refusal::StoreError);
        EXPECT_EQ(back.reason, value);
        EXPECT_EQ(back.warning, value + value);
    }
}

TEST(WorkerProtocolTest, ReportKeepsOutcomeAndIdentityButNotTheKey)
{
    WorkerLine sent{WorkerLineKind::Event};
    SequenceReport &report = sent.report;
    report.event = SequenceEvent::Failed;
    report.reason = FailReason::Refused;
    report.comPort = 12;
    report.serialNumber = "WGD23110042";
    report.hwVersion = "C3";
    report.swVersion = "WGD firmware V2.14.3 (Nov  8 2023)";
    report.macAddress = "0013A20041B7C9E5";
    report.scheme = 2;
    report.provisioningSupported = true;
    report.networkId = 890;
    report.deviceTag = "VT-01";
    report.joinKey = "ad73aadeb76aec6c1500c2ea606ebfc1";
    report.logWritten = true;
    report.ypifResult = -9;
    report.ypifFile = "0013A20041B7C9E5-VT-01.ypif";

    // Encoding must leave the join key out entirely: the whole encoded text is searched for it,
    // and the decoded joinKey must be empty.
    std::string text = EncodeWorkerLine(sent);
    EXPECT_EQ(text.find("ad73aadeb76aec6c1500c2ea606ebfc1"), std::string::npos) << "the key stays in the worker";
    WorkerLine got;
    std::string error;
    ASSERT_TRUE(DecodeWorkerLine(text, got, error)) << error;
    EXPECT_EQ(got.kind, WorkerLineKind::Event);
    EXPECT_EQ(got.report.event, SequenceEvent::Failed);
    EXPECT_EQ(got.report.reason, FailReason::Refused);
    EXPECT_EQ(got.report.comPort, 12);
    EXPECT_EQ(got.report.swVersion, report.swVersion);
    EXPECT_EQ(got.report.macAddress, report.macAddress);
    EXPECT_TRUE(got.report.provisioningSupported);
    EXPECT_EQ(got.report.networkId, 890);
    EXPECT_EQ(got.report.deviceTag, "VT-01");
    EXPECT_TRUE(got.report.logWritten);
    EXPECT_EQ(got.report.ypifResult, -9);
    EXPECT_EQ(got.report.ypifFile, report.ypifFile);
    EXPECT_EQ(got.report.joinKey, "");

    // Fields are found by name: their order on the line does not matter.
    std::string moved = "event " + text.substr(text.find("com=")) + " " +
                        text.substr(6, text.find(" com=") - 6);
    // Offset 6 skips the leading "event " kind word, so the rebuilt line puts the fields from
    // "com=" onward first and the fields before " com=" last.
    ASSERT_TRUE(DecodeWorkerLine(moved, got, error)) << error << "\n" << moved;
    EXPECT_EQ(got.report.reason, FailReason::Refused);
    EXPECT_EQ(got.report.ypifResult, -9);
}

// Every line a station can get wrong gives its own reason, naming what is wrong.
TEST(WorkerProtocolTest, MalformedLinesEachSayWhy)
{
    // reason is a fragment the error must contain, not the whole error text.
    struct Case {
        const char *line;
        const char *reason;  // a part of the error
    };
    // The cases cover an empty line, missing fields, bad percent escapes (cut short, a non-hex
    // digit, a lone %), tokens with no '=' or an empty key, trailing spaces, a repeated key,
    // unknown enum names, non-numeric and negative rows, an oversized version, a flag of 2 and
    // unknown kinds.
    const Case cases[] = {
        {"", "empty line"},
        {"state", "state: missing is"},
        {"ready serial=WGD1", "ready: missing mac"},
        {"end row=1 refusal=none reason=", "end: missing warning"},
        {"event name=provisioned reason=none com=12", "event: missing serial"},
        {"end row=1 refusal=none reason=%4 warning=", "bad percent-encoding in reason"},
        {"end row=1 refusal=none reason=%G1 warning=", "bad percent-encoding in reason"},
        {"port-error text=%", "bad percent-encoding in text"},
        {"state waiting", "\"waiting\" is not key=value"},
        {"state is=waiting  ", "is not key=value"},
        {"state =waiting", "is not key=value"},
        {"state is=waiting is=identifying", "is is given twice"},
        {"state is=sleeping", "unknown is \"sleeping\""},
        {"end row=x refusal=none reason= warning=", "bad row \"x\""},
        {"end row=-2 refusal=none reason= warning=", "bad row \"-2\""},
        {"end row=1 refusal=maybe reason= warning=", "unknown refusal \"maybe\""},
        {"hello version=99999999999", "bad version"},
        {"event name=exploded reason=none com=1 serial= hw= sw= mac= scheme=0 supported=0 network=0 tag= reuse=0 "
         "log=0 ypif=0 file=",
         "unknown name \"exploded\""},
        {"event name=failed reason=none com=1 serial= hw= sw= mac= scheme=0 supported=2 network=0 tag= reuse=0 "
         "log=0 ypif=0 file=",
         "bad supported \"2\""},
        {"greetings version=2", "unknown kind \"greetings\""},
        {"row index=1 network=890 tag=A", "unknown kind \"row\""},  // a station's line is no worker's
    };
    // Each line must be refused and its error must contain the fragment; EXPECT rather than ASSERT
    // lets every case report.
    for (const Case &c : cases) {
        WorkerLine line;
        std::string error;
        EXPECT_FALSE(DecodeWorkerLine(c.line, line, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " gave: " << error;
    }

    // The station decoder has its own checks: a network id of 70000 is refused, and "go" is no
    // station kind, just as "row" is no worker kind above.
    const Case stationCases[] = {
        {"row index=1 network=70000 tag=A", "bad network \"70000\""},
        {"row index=1 tag=A", "row: missing network"},
        {"go", "unknown kind \"go\""},
    };
    for (const Case &c : stationCases) {
        StationLine line;
        std::string error;
        EXPECT_FALSE(DecodeStationLine(c.line, line, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " gave: " << error;
    }
}

TEST(WorkerProtocolTest, HelloCarriesTheVersion)
{
    WorkerLine hello{WorkerLineKind::Hello};
    // The current protocol version must survive a round trip; the 99999999999 case above shows
    // that an oversized version is refused.
    hello.version = WORKER_PROTOCOL_VERSION;
    WorkerLine got;
    std::string error;
    ASSERT_TRUE(DecodeWorkerLine(EncodeWorkerLine(hello), got, error)) << error;
    EXPECT_EQ(got.kind, WorkerLineKind::Hello);
    EXPECT_EQ(got.version, WORKER_PROTOCOL_VERSION);
}

}  // namespace
