// Provisioning runs end to end: the real panel, the real serial path, the simulated detector.
#include "tests/support/panel_session.h"
#include "record_shape.h"

#include "app/app_state.h"
#include "link/port_names.h"
#include "records/records_observer.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The detector list every test passes to With(); each test adds its own --scheme and, for the late
// ones, a --delay.
const std::vector<std::string> DETECTOR = KNOWN_DETECTOR;

class RunTest : public PanelSession {};

TEST_F(RunTest, YpifRunSendsTagAndFreshKeyLogsItExportsItAndKeepsTheCommandOffTheConsole)
{
    // With the ypif scheme, the run exports a YPIF file into home.veltrona() as well as writing
    // the log.
    ASSERT_NO_FATAL_FAILURE(StartBench(With(DETECTOR, {"--scheme", "ypif"})));
    SetNumber(N_NETWORK_ID, 0x037a);
    SetText(S_DEVICE_TAG, "ABCDEFGHIJ-123");  // the longest tag the field takes
    // Kept so the test can prove that the run shows a new key rather than reusing the one on
    // screen.
    std::string oldKey = Text(S_JOIN_KEY);
    // Mark() indexes lines and SentMark() is a position in what the simulator has received, so
    // later checks see only this run's output and bytes.
    std::size_t mark = Mark();
    std::size_t sent = SentMark();
    // before and after bracket the run in whole seconds, and the time stamp in the exported record
    // must fall between them.
    std::time_t before = std::time(nullptr);

    Click(B_DO_PROVISIONING);

    std::time_t after = std::time(nullptr);
    std::string key = Text(S_JOIN_KEY);
    EXPECT_TRUE(IsLowerHexKey(key)) << key;
    EXPECT_NE(key, oldKey);
    // The simulator must receive exactly the start bytes, then the provisioning command carrying
    // 0x037a, the tag and the new key, and nothing more.
    EXPECT_EQ(Received(sent), RUN_START_BYTES + RprCommand(0x037a, "ABCDEFGHIJ-123", key));

    const std::string fileName = "0013a20041b7c9e5-ABCDEFGHIJ-123.ypif";
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "YPIF-file " + fileName + " created.", "Provisioning is done!",
                                                   "Device disconnected!"}));

    // The rfd answer is echoed; nothing from the provisioning command on.
    std::size_t commandLine = mark;
    // Finds the index of "Send provisioning command." so the console output can be split into what
    // came before it and what came after.
    while (commandLine < lines.size() && lines[commandLine].text != "Send provisioning command.")
        ++commandLine;
    ASSERT_LT(commandLine, lines.size());
    // The rfd answer, which comes before the command line, must have been echoed to the console.
    EXPECT_FALSE(Out(mark, TB_COMMTEXT).empty());
    // The streamed front() is evaluated only when the expectation fails, that is, only when the
    // list is not empty.
    EXPECT_TRUE(Out(commandLine, TB_COMMTEXT).empty()) << Out(commandLine, TB_COMMTEXT).front();

    // The log writes the MAC and the key in lower case and the network ID as four hex digits, so
    // 0x037a becomes 037a.
    EXPECT_EQ(Unstamped(ReadFile(LogPath())), "@: " + KNOWN_IDENTITY +
                                                  ", MAC=0013a20041b7c9e5, NetworkID=037a, "
                                                  "DeviceTag=ABCDEFGHIJ-123, JoinKey=" + key + "\r\n");

    std::string file = ReadFile(home.veltrona() + "/" + fileName);
    // A file of 24 bytes or less has no record, and the checks below would then have nothing to
    // split.
    ASSERT_GT(file.size(), 24u);
    std::string header = file.substr(0, 24);
    std::string record = file.substr(24);
    EXPECT_EQ(header.substr(0, 8), std::string("YPIF\x01\x00\x18\x00", 8));
    // The 12 bytes after the fixed 8-byte start are the same parameter block that the library test
    // passes as PARAMETERS.
    EXPECT_EQ(header.substr(8, 12), std::string("Y0Y0\x01\x02\x04\x00\x01\x01\x00\x00", 12));
    // Byte 20 holds the record length; the record here stays under 256 bytes, so this one byte
    // carries all of it.
    EXPECT_EQ(static_cast<unsigned char>(header[20]), record.size());
    const std::string front = "037a,0013a20041b7c9e5,ABCDEFGHIJ-123," + key + ",";
    const std::string back = ",DefaultUser\r\n";
    ASSERT_TRUE(record.starts_with(front) && record.ends_with(back)) << record;
    // What lies between the comma after the key and ",DefaultUser" is the export time.
    std::string time = record.substr(front.size(), record.size() - front.size() - back.size());
    ASSERT_FALSE(time.empty());
    ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
    // Digits only and no leading zero make stoll well defined here and rule out a padded stamp.
    ASSERT_NE(time[0], '0');
    long long stamp = std::stoll(time);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // Once the file has its final name, the export must leave no temporary file behind.
    EXPECT_EQ(YpifTempFiles(home.veltrona()), std::vector<std::string>{});

    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    // echoComm is back to 1 after the run, so the console stays quiet only for the provisioning
    // command.
    EXPECT_EQ(app.echoComm, 1);

    // The console echoes again on the next connection.
    std::size_t again = Mark();
    // A fresh connection must bring the echo back; the check below looks at the console since this
    // mark.
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_FALSE(Out(again, TB_COMMTEXT).empty());
}

TEST_F(RunTest, TaggedRunSendsTheTypedKeyAsTypedAndLogsTheTriple)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(DETECTOR, {"--scheme", "tagged"})));
    // One click turns the random key off; the assert catches a start state in which it was already
    // off.
    Click(CB_RANDKEY);
    ASSERT_EQ(app.randomKey, 0);
    // Thirty-two hex digits in mixed case; the run must send them exactly as typed, not
    // case-normalised.
    SetText(S_JOIN_KEY, "0123456789ABCDEF0a1B2c3D4e5F6789");
    SetNumber(N_NETWORK_ID, 10);
    SetText(S_DEVICE_TAG, "VT01-SN-0042");
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Text(S_JOIN_KEY), "0123456789ABCDEF0a1B2c3D4e5F6789");
    EXPECT_EQ(Received(sent), RUN_START_BYTES + RprCommand(10, "VT01-SN-0042", "0123456789ABCDEF0a1B2c3D4e5F6789"));
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "Provisioning is done!", "Device disconnected!"}));
    std::size_t commandLine = mark;
    while (commandLine < lines.size() && lines[commandLine].text != "Send provisioning command.")
        ++commandLine;
    bool doneEchoed = false;
    for (const std::string &line : Out(commandLine, TB_COMMTEXT))
        doneEchoed = doneEchoed || line.starts_with("Done.");
    EXPECT_TRUE(doneEchoed);

    // The tagged log shows the MAC as colon-separated upper-case groups, the key as upper-case
    // byte pairs ("0a1B" becomes "0A 1B") and the network ID in decimal, 10.
    EXPECT_EQ(Unstamped(ReadFile(LogPath())), "@: " + KNOWN_IDENTITY +
                                                  ", DeviceTag=VT01-SN-0042, MAC,JoinKey,NetworkID=0013:A200:41B7:C9E5,"
                                                  "01 23 45 67 89 AB CD EF 0A 1B 2C 3D 4E 5F 67 89,10\r\n");
    // The tagged scheme writes no YPIF file, and no temporary one either.
    for (const auto &entry : fs::directory_iterator(home.veltrona()))
        EXPECT_NE(entry.path().extension(), ".ypif");
    EXPECT_EQ(YpifTempFiles(home.veltrona()), std::vector<std::string>{});
}

// The tag field of a key-only detector is dimmed and empty: the run must not refuse it.
TEST_F(RunTest, KeyOnlyRunTakesNoTagAndLogsTheTripleOnALineOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(DETECTOR, {"--scheme", "key-only"})));
    EXPECT_TRUE(Dimmed(S_DEVICE_TAG));
    EXPECT_EQ(Text(S_DEVICE_TAG), "");
    // 65535 is the largest 16-bit ID; it is sent as 0xffff and logged in decimal.
    SetNumber(N_NETWORK_ID, 65535);
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_DO_PROVISIONING);

    std::string key = Text(S_JOIN_KEY);
    ASSERT_TRUE(IsLowerHexKey(key)) << key;
    EXPECT_EQ(Received(sent), RUN_START_BYTES + RprCommandKeyOnly(0xffff, key));
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "Provisioning is done!", "Device disconnected!"}));
    // Key-only logs the column names on one line and the values on the next.
    EXPECT_EQ(Unstamped(ReadFile(LogPath())), "@: " + KNOWN_IDENTITY + ", MAC,JoinKey,NetworkID=\r\n"
                                                  "0013:A200:41B7:C9E5," + KeyPairs(key) + ",65535\r\n");
}

// A detector that answers late is waited for a few seconds more and provisioned only with its whole identity:
// one answering 2 s late is identified whole and provisioned; one answering 8 s late is refused, and neither
// Do Provisioning nor the scanner's Return in Device Tag sends anything, not even rfd, nor leaves a record or
// a YPIF file without its MAC. The fields are filled before Connect, as a bench with a scanner does.
class LateDetector : public RunTest, public testing::WithParamInterface<const char *> {};

TEST_P(LateDetector, IsProvisionedWhollyIdentifiedOrNotAtAll)
{
    // Only the 8-second delay is meant to exceed the longer wait; a 2-second delay must still be
    // identified whole.
    const bool late = std::string(GetParam()) == "8";
    ASSERT_NO_FATAL_FAILURE(StartBench(With(DETECTOR, {"--scheme", "ypif", "--delay", GetParam()}), false));
    // Watches the records database under home.veltrona(), so the provisioned row can be read back
    // afterwards.
    RecordsObserver records(home.veltrona() + "/vt_zezezo.db", ComPortDescription);
    SequenceSubscription subscription(&records);
    SetNumber(N_NETWORK_ID, 0x384);
    SetText(S_DEVICE_TAG, "VT-H02");
    ASSERT_EQ(SetCtrlVal(panel, N_COMMPORT, COM), 0);
    std::size_t mark = Mark();
    Click(B_CONNECT);

    std::vector<std::string> out = Out(mark);
    ASSERT_FALSE(out.empty());
    // The last output line reports a connection only when the detector answered in time.
    EXPECT_EQ(out.back() == "Device is connected.", !late) << out.back();
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING) != 0, late);
    // The hardware ID text appears only with the whole identity: serial, hardware version and MAC.
    EXPECT_EQ(Text(T_HWID) == "SN= WGD23110042, HW-Version= C3, MAC= 0013a20041b7c9e5", !late) << Text(T_HWID);
    std::size_t sent = SentMark();
    Click(B_DO_PROVISIONING);
    if (late) {
        // Return in the tag field is the scanner's way to start a run; in the late case it too
        // must send nothing.
        PressKey(S_DEVICE_TAG, Qt::Key_Return);
        QTest::qWait(1500);  // time for an rfd that should not go out to arrive
    }

    // Searches everything received since sent for "rfd\r", which is present only when the run went
    // ahead.
    EXPECT_EQ(sim->received().substr(sent).find("rfd\r") != std::string::npos, !late) << sim->received();
    EXPECT_EQ(Out(mark).back() == "Device disconnected!", !late) << Out(mark).back();
    const std::string log = fs::exists(LogPath()) ? ReadFile(LogPath()) : "";
    EXPECT_EQ(log.find("MAC=0013a20041b7c9e5, NetworkID=0384, DeviceTag=VT-H02") != std::string::npos, !late)
        << log;
    // In neither case may any record be logged with an empty MAC.
    EXPECT_EQ(log.find("MAC=,"), std::string::npos) << log;
    std::vector<std::string> ypifFiles;
    for (const auto &entry : fs::directory_iterator(home.veltrona()))
        if (entry.path().extension() == ".ypif")
            ypifFiles.push_back(entry.path().filename().string());
    EXPECT_EQ(ypifFiles, late ? std::vector<std::string>{} : std::vector<std::string>{"0013a20041b7c9e5-VT-H02.ypif"});
    std::vector<EventRow> rows;
    // When nothing was recorded the database file may not exist; rows then stays empty and the
    // size check still holds.
    if (fs::exists(home.veltrona() + "/vt_zezezo.db")) {
        ASSERT_TRUE(records.store().list({}, rows)) << records.store().error();
    }
    ASSERT_EQ(rows.size(), late ? 0u : 1u);
    if (!late) {
        // The database keeps the MAC in upper case, unlike the log and the file name.
        EXPECT_EQ(rows[0].mac, "0013A20041B7C9E5");
        EXPECT_EQ(rows[0].serial, "WGD23110042");
        EXPECT_EQ(rows[0].state, "provisioned");
    }
}

// The name generator yields AnswersLateBy2s and AnswersLateBy8s.
INSTANTIATE_TEST_SUITE_P(Delays, LateDetector, testing::Values("2", "8"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string("AnswersLateBy") + info.param + "s";
                         });

}  // namespace
