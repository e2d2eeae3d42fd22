// The line protocol between the station and its workers: every word arrives as it was sent, and a
// report keeps what the station judges a detector by.
#include "station/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WorkerProtocolTest, WordsArriveWholeWhateverTheyHold)
{
    const std::vector<std::string> words = {"row", "7", "", "VT 01", "100%", "a\nb\r", "%41", "tab\there",
                                            std::string("nul\0byte", 8), "\xC3\xA9t\xC3\xA9"};
    std::string line = ProtocolLine(words);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(ProtocolWords(line), words);
}

TEST(WorkerProtocolTest, ReportKeepsOutcomeAndIdentityButNotTheKey)
{
    SequenceReport sent;
    sent.event = SequenceEvent::Provisioned;
    sent.comPort = 12;
    sent.serialNumber = "WGD23110042";
    sent.hwVersion = "C3";
    sent.swVersion = "WGD firmware V2.14.3 (Nov  8 2023)";
    sent.macAddress = "0013A20041B7C9E5";
    sent.scheme = 2;
    sent.provisioningSupported = true;
    sent.networkId = 890;
    sent.deviceTag = "VT-01";
    sent.joinKey = "ad73aadeb76aec6c1500c2ea606ebfc1";
    sent.logWritten = true;
    sent.ypifResult = -9;
    sent.ypifFile = "0013A20041B7C9E5-VT-01.ypif";

    std::vector<std::string> words = ProtocolWords("event " + ProtocolLine(ReportWords(sent)));
    std::optional<SequenceReport> got = ReportFromWords(words, 1);

    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->event, SequenceEvent::Provisioned);
    EXPECT_EQ(got->comPort, 12);
    EXPECT_EQ(got->swVersion, sent.swVersion);
    EXPECT_EQ(got->macAddress, sent.macAddress);
    EXPECT_EQ(got->networkId, 890);
    EXPECT_EQ(got->deviceTag, "VT-01");
    EXPECT_TRUE(got->logWritten);
    EXPECT_EQ(got->ypifResult, -9);
    EXPECT_EQ(got->ypifFile, sent.ypifFile);
    EXPECT_EQ(got->joinKey, "") << "the key stays in the worker";

    words[2] = "x";  // a reason that is no number
    EXPECT_FALSE(ReportFromWords(words, 1).has_value());
    words.pop_back();
    EXPECT_FALSE(ReportFromWords(words, 1).has_value());
}

}  // namespace
