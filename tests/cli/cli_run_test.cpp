// vt_zezezo-cli end to end: the real program in a temporary home folder, the simulated detector on the other
// end of a pseudo-terminal linked as COM7, and what both sides saw.
#include "tests/support/bad_tags.h"
#include "tests/support/cli_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include "line/device_tag.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int COM = 7;
const std::string PORT = "7";

// What identification sends, and the start of every provisioning run.
const std::string IDENTIFICATION_BYTES = std::string("\r\r") + "svl 0\r" + "showhwid\r" + "ver\r" + "rpr\r";
const std::string RUN_START_BYTES = "\r\rrfd\r";

const std::vector<std::string> DETECTOR = {"--serial", "WGD23110042", "--hw", "C3", "--mac", "0013a20041b7c9e5",
                                           "--version", "WGD firmware 2.4.1"};
const std::string IDENTITY = "Identity: SN= WGD23110042, HW-Version= C3, MAC= 0013a20041b7c9e5";
const std::string SOFTWARE = "Software: WGD firmware 2.4.1";

const char USAGE[] = "Usage: vt_zezezo-cli COMMAND [OPTIONS]";

std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string> &more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::vector<std::string> StartingWith(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t Count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `shape` stands for `text` character by character: '#' for a hex digit, '@' for a decimal digit, any other
// character for itself. Returns the characters in the places of '#', or nothing when the text has another shape.
std::optional<std::string> Shaped(const std::string &text, const std::string &shape)
{
    if (text.size() != shape.size())
        return std::nullopt;
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (shape[i] == '#' && std::isxdigit(c))
            hex += text[i];
        else if (!(shape[i] == '@' && std::isdigit(c)) && shape[i] != text[i])
            return std::nullopt;
    }
    return hex;
}

// "MM-DD-YYYY HH:MM:SS: " in front of every record.
const std::string STAMP = "@@-@@-@@@@ @@:@@:@@: ";
constexpr std::size_t STAMP_SIZE = 21;

// The records of a log, stamps checked and taken off; a key-only record is two lines.
std::vector<std::string> Records(const std::string &log, std::string *problem)
{
    std::vector<std::string> records;
    for (std::string line : Lines(log)) {
        if (line.empty() || line.back() != '\r') {
            *problem = "a line without CR LF: " + line;
            continue;
        }
        line.pop_back();
        bool stamped = line.size() > STAMP_SIZE && Shaped(line.substr(0, STAMP_SIZE), STAMP);
        if (stamped)
            records.push_back(line.substr(STAMP_SIZE));
        else if (!records.empty() && records.back().ends_with("NetworkID="))
            records.back() += "\n" + line;
        else
            *problem = "a line without its date and time: " + line;
    }
    return records;
}

class CliTest : public testing::Test {
protected:
    TempHome home;
    std::unique_ptr<SimProcess> sim;

    void StartDetector(const std::vector<std::string> &options)
    {
        sim = std::make_unique<SimProcess>(home.portsDir(), COM, options);
        ASSERT_TRUE(sim->ready()) << sim->error();
    }

    void Start(QProcess &process, std::vector<std::string> arguments)
    {
        StartCli(process, home.path(), std::move(arguments));
    }
    CliResult Finish(QProcess &process, int timeoutMs) { return FinishCli(process, timeoutMs); }
    CliResult Run(const std::vector<std::string> &arguments, int timeoutMs = 90000)
    {
        return RunCli(home.path(), arguments, timeoutMs);
    }

    std::string LogPath() const { return home.veltrona() + "/vt_zezezo.log"; }
    std::string Settings() const { return ReadFile(home.veltrona() + "/vt_zezezo.ini"); }
};

// One provisioning per scheme: the messages, the bytes the detector got, the log record, the YPIF file.
struct SchemeCase {
    const char *name;
    const char *scheme;                  // of the detector
    std::vector<std::string> arguments;  // after "provision --port 7 --echo"
    const char *schemeName;              // as printed
    std::string command;                 // the provisioning command, shaped: '#' for each digit of the key
    std::string key;                     // the key given; empty: a fresh one, lower case
    std::string (*record)(const std::string &key);  // the log record for the key sent, without the stamp
    std::string logPath;                 // in the home folder
    int networkId;                       // as kept in the settings file
    std::string ypifFile;                // in the home folder; empty: none is made
};

void PrintTo(const SchemeCase &c, std::ostream *os) { *os << c.name; }

std::string Triple(const std::string &key, int networkId)
{
    std::string pairs;
    for (std::size_t i = 0; i < 32; i += 2)
        pairs += (i ? " " : "") + Upper(key).substr(i, 2);
    return "0013:A200:41B7:C9E5," + pairs + "," + std::to_string(networkId);
}

class ProvisionTest : public CliTest, public testing::WithParamInterface<SchemeCase> {};

TEST_P(ProvisionTest, ProvisionsTheDetectorWithTheWindowsMessagesBytesAndFiles)
{
    const SchemeCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--scheme", c.scheme})));
    fs::create_directories(home.path() + "/ypif");

    CliResult result = Run(With({"provision", "--port", PORT, "--echo"}, c.arguments));
    ASSERT_EQ(result.exitCode, 0) << Show(result);

    // The bytes, in one piece: identification, wake-up, rfd, the command.
    std::string received = sim->received();
    std::string start = IDENTIFICATION_BYTES + RUN_START_BYTES;
    ASSERT_EQ(received.substr(0, start.size()), start);
    std::string rest = received.substr(start.size());
    std::optional<std::string> sentKey = Shaped(rest, c.command);
    ASSERT_TRUE(sentKey) << testing::PrintToString(rest);
    const std::string key = *sentKey;
    if (c.key.empty())
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << "a made key is lower case";
    else
        EXPECT_EQ(key, c.key) << "a typed key goes out as typed";

    std::string problem;
    std::vector<std::string> records = Records(ReadFile(home.path() + "/" + c.logPath), &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(records, std::vector<std::string>{c.record(key)});

    std::string logPath = fs::canonical(home.path() + "/" + c.logPath).string();
    std::vector<std::string> expected = {"Device is connected.",       IDENTITY, SOFTWARE,
                                         std::string("Scheme: ") + c.schemeName, "Send rfd command.",
                                         "Send provisioning command."};
    if (!c.ypifFile.empty())
        expected.push_back("YPIF-file " + fs::path(c.ypifFile).filename().string() + " created.");
    expected.insert(expected.end(), {"Provisioning is done!", "Device disconnected!", "Log file: " + logPath});
    for (const std::string &line : Lines(ReadFile(logPath)))
        expected.push_back("Record: " + line.substr(0, line.size() - 1));
    if (!c.ypifFile.empty())
        expected.push_back("YPIF file: " + fs::canonical(home.path() + "/" + c.ypifFile).string());
    EXPECT_EQ(result.out, expected);

    // The console copy: identification lines always, the answer to the command only where the window shows it.
    std::vector<std::string> console = Lines(result.err);
    EXPECT_TRUE(Contains(console, "SN: WGD23110042 - HW-version: C3")) << result.err;
    EXPECT_EQ(Contains(console, "Done. Provisioning data stored."), c.ypifFile.empty()) << result.err;

    if (!c.ypifFile.empty()) {
        std::string file = ReadFile(home.path() + "/" + c.ypifFile);
        const std::string fields = "037a,0013a20041b7c9e5,VT-01A," + key + ",";
        const std::string end = ",DefaultUser\r\n";
        std::size_t at = file.find(fields);
        ASSERT_NE(at, std::string::npos) << testing::PrintToString(file);
        std::string time = file.substr(at + fields.size());
        ASSERT_TRUE(time.ends_with(end)) << testing::PrintToString(file);
        time.resize(time.size() - end.size());
        EXPECT_TRUE(!time.empty() && Shaped(time, std::string(time.size(), '@'))) << "the time: " << time;
    }
    std::vector<std::string> made;
    for (const auto &entry : fs::recursive_directory_iterator(home.path()))
        if (entry.path().extension() == ".ypif" || entry.path().filename().string().starts_with("new_created_ypif_file"))
            made.push_back(fs::relative(entry.path(), home.path()).string());
    EXPECT_EQ(made, c.ypifFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ypifFile});

    EXPECT_NE(Settings().find("\r\nNetworkID = " + std::to_string(c.networkId) + "\r\n"), std::string::npos)
        << Settings();
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ProvisionTest,
    testing::Values(
        // A relative YPIF folder is taken from where the command runs; the key is always made anew.
        SchemeCase{"Ypif", "ypif",
                   {"--network-id", "0x037A", "--tag", "VT-01A", "--ypif-dir", "ypif"},
                   "YPIF",
                   "rpr 037a VT-01A ################ ################\r", "",
                   [](const std::string &key) {
                       return "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1, MAC=0013a20041b7c9e5, "
                              "NetworkID=037a, DeviceTag=VT-01A, JoinKey=" + key;
                   },
                   "Veltrona/vt_zezezo.log", 890, "ypif/0013a20041b7c9e5-VT-01A.ypif"},
        // A typed key goes out as typed; the log takes the chosen file.
        SchemeCase{"Tagged", "tagged",
                   {"--network-id", "10", "--tag", "VT01-SN-0042", "--key", "0123456789ABCDEF0a1B2c3D4e5F6789", "--log",
                    "{home}/line-3.log"},
                   "TAGGED",
                   "rpr 000a VT01-SN-0042 ################ ################\r", "0123456789ABCDEF0a1B2c3D4e5F6789",
                   [](const std::string &key) {
                       return "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1, DeviceTag=VT01-SN-0042, "
                              "MAC,JoinKey,NetworkID=" + Triple(key, 10);
                   },
                   "line-3.log", 10, ""},
        SchemeCase{"KeyOnly", "key-only",
                   {"--network-id", "65535"},
                   "KEY_ONLY",
                   "rpr ffff ################ ################\r", "",
                   [](const std::string &key) {
                       return "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1, MAC,JoinKey,NetworkID=\n" +
                              Triple(key, 65535);
                   },
                   "Veltrona/vt_zezezo.log", 65535, ""}),
    [](const testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

TEST_F(CliTest, ValidationFailureSendsNothingAfterIdentificationAndFails)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--scheme", "tagged"})));

    CliResult result = Run({"provision", "--port", PORT, "--network-id", "0", "--tag", "VT-01", "--key",
                            "0123456789abcdef0123456789abcde"});

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_EQ(result.out, (std::vector<std::string>{"Device is connected.", IDENTITY, SOFTWARE, "Scheme: TAGGED",
                                                    "Error: Netword ID can not be 0!",
                                                    "Error: Join Key must be a hex-string of 32 hexadecimal digits!"}));
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES);
    EXPECT_EQ(ReadFile(LogPath()), "") << "no record";
}

// A detector that answers late is waited for a few seconds more, and is provisioned only with its whole
// identity: one answering 2 s late is, one answering 8 s late gets nothing, not even the reset.
class LateDetectorTest : public CliTest, public testing::WithParamInterface<const char *> {};

TEST_P(LateDetectorTest, IsProvisionedWhollyIdentifiedOrNotAtAll)
{
    const bool late = std::string(GetParam()) == "8";
    const std::string ypif = "ypif/0013a20041b7c9e5-VT-H02.ypif";
    fs::create_directories(home.path() + "/ypif");
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--scheme", "ypif", "--delay", GetParam()})));
    CliResult result = Run({"provision", "--port", PORT, "--network-id", "0x384", "--tag", "VT-H02", "--ypif-dir",
                            "ypif"});
    EXPECT_EQ(result.exitCode, late ? 1 : 0) << Show(result);
    EXPECT_EQ(Contains(result.out, IDENTITY), !late) << Show(result);
    EXPECT_EQ(sim->received().find("rfd\r") != std::string::npos, !late) << sim->received();
    EXPECT_EQ(fs::exists(home.path() + "/" + ypif), !late);
    EXPECT_EQ(!fs::is_empty(home.path() + "/ypif"), !late);
    const std::string log = fs::exists(LogPath()) ? ReadFile(LogPath()) : "";
    EXPECT_EQ(log.find("MAC=0013a20041b7c9e5") != std::string::npos, !late) << log;
    EXPECT_EQ(log.find("MAC=,"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Delays, LateDetectorTest, testing::Values("2", "8"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string("AnswersLateBy") + info.param + "s";
                         });

// The first detector stops answering after the reset, before its key goes out: its tag is free again, and
// the next detector takes it without being asked whether to give it twice.
TEST_F(CliTest, ARunThatFailedBeforeTheKeyWentOutLeavesTheTagFree)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--scheme", "tagged", "--mute-after", "rfd"})));
    CliResult failed = Run({"provision", "--port", PORT, "--network-id", "5", "--tag", "VT-R1"});
    ASSERT_EQ(failed.exitCode, 1) << Show(failed);
    ASSERT_EQ(sim->received().find("rpr 0005"), std::string::npos) << sim->received();
    sim.reset();

    ASSERT_NO_FATAL_FAILURE(StartDetector({"--scheme", "tagged", "--serial", "WGD23110043", "--mac", "0013a20041b7c9e6"}));
    CliResult next = Run({"provision", "--port", PORT, "--network-id", "5", "--tag", "VT-R1"});
    EXPECT_EQ(next.exitCode, 0) << Show(next);
    EXPECT_NE(sim->received().find("rpr 0005 VT-R1 "), std::string::npos) << sim->received();
}

// The recovery takes 15 s of waiting: this case alone.
TEST_F(CliTest, SilentDetectorGetsTheRecoveryThenTheThreeErrorLines)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector({"--silent"}));

    CliResult result = Run({"identify", "--port", PORT});

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_EQ(result.out, (std::vector<std::string>{"No response from device. Try to reboot device", "Please wait...",
                                                    "Error: Can not contact device!",
                                                    "Please reconnect the device, wait for 15 seconds...",
                                                    "and run the command again."}));
    EXPECT_EQ(sim->received(), std::string("\r\rr\0\r", 5));
}

TEST_F(CliTest, BadArgumentsGiveTheUsageAndTouchNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"provision", "--port", PORT},
        {"provision", "--port", PORT, "--network-id", "70000", "--tag", "VT-01"},
        {"provision", "--port", PORT, "--network-id", "1", "--tag", "ABCDEFGHIJ-1234"},
        {"identify", "--port", PORT, "--tag", "VT-01"},
        {"send", "--port", PORT},
        {"reset", "--port"},
        {"provision", "--port", PORT, "--network-id", "1", "--batch", "{home}/missing.csv"},
        {"provision", "--port", PORT, "--network-id", "1", "--batch", "{home}/bad.csv"},
    };
    WriteFile(home.path() + "/bad.csv", "tag,network_id\nVT-01,70000\n");
    for (const std::vector<std::string> &arguments : cases) {
        CliResult result = Run(arguments);
        std::string shown = testing::PrintToString(arguments) + "\n" + Show(result);
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_EQ(result.err.rfind("vt_zezezo-cli: ", 0), 0u) << shown;
        EXPECT_NE(result.err.find(USAGE), std::string::npos) << shown;
        EXPECT_EQ(result.out, std::vector<std::string>{}) << shown;
    }
    EXPECT_EQ(sim->received(), "");
    EXPECT_FALSE(fs::exists(home.veltrona() + "/vt_zezezo.ini")) << "no settings written";
}

TEST_F(CliTest, EveryWayOfAskingForHelpPrintsTheUsageWithStatusZero)
{
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {"help"}, {"provision", "--help"}, {"records", "import-log", "--help"}, {"identify", "-h"}};
    for (const std::vector<std::string> &arguments : asks) {
        CliResult result = Run(arguments);
        const std::string shown = testing::PrintToString(arguments) + "\n" + Show(result);
        EXPECT_EQ(result.exitCode, 0) << shown;
        ASSERT_FALSE(result.out.empty()) << shown;
        EXPECT_EQ(result.out.front(), USAGE) << shown;
    }
}

// The window's tag rule, in its words, before the port is opened.
TEST_F(CliTest, ATagOutsideTheRuleIsRefusedWithItsReasonBeforeAnythingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));
    for (const BadTag &row : BadTags()) {
        if (row.tag.find('\0') != std::string::npos)
            continue;  // no argument of a program holds a NUL
        CliResult result = Run({"provision", "--port", PORT, "--network-id", "1", "--tag", row.tag});
        EXPECT_EQ(result.exitCode, 2) << row.name << "\n" << Show(result);
        EXPECT_EQ(result.err.rfind("vt_zezezo-cli: --tag " + DeviceTagProblem(row.tag) + "\n", 0), 0u)
            << row.name << "\n" << Show(result);
    }
    EXPECT_EQ(sim->received(), "");
}

TEST_F(CliTest, SendPrintsTheAnswerAndPortsShowsThePortItUsed)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));

    CliResult result = Run({"send", "--port", "COM" + PORT, "ver"});

    EXPECT_EQ(result.exitCode, 0) << Show(result);
    EXPECT_EQ(result.out, (std::vector<std::string>{"Device is connected.", "ver", "WGD firmware 2.4.1",
                                                    "Bootloader: V1.03", "Radio: 2.4 GHz, stack 3.2.1",
                                                    "Sensors: CH4 O2 H2S CO", "WGD> "}));
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES + "ver\r");

    // The port chosen is saved as the window saves it.
    CliResult ports = Run({"ports"});
    EXPECT_EQ(ports.exitCode, 0) << Show(ports);
    EXPECT_TRUE(Contains(ports.out, "COM" + PORT + " (selected)")) << Show(ports);
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES + "ver\r") << "listing ports sends nothing";
}

// Settings that cannot be saved (a folder in the file's place) fail the run with status 1 even when the
// detector's part went well; a run that failed on its own keeps its status.
TEST_F(CliTest, SettingsThatCannotBeSavedEndTheRunWithStatusOne)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));
    struct Case {
        std::vector<std::string> arguments;
        bool blocked;
        int status;
    };
    const Case cases[] = {
        {{"send", "--port", PORT, "ver"}, false, 0},
        {{"send", "--port", PORT, "ver"}, true, 1},
        {{"ports"}, true, 1},
        {{"identify", "--port", "COM98"}, true, 1},  // no such port: failed before the save
    };
    const std::string settings = home.veltrona() + "/vt_zezezo.ini";
    for (const Case &c : cases) {
        fs::remove_all(settings);
        if (c.blocked)
            fs::create_directories(settings);
        CliResult result = Run(c.arguments);
        std::string shown = testing::PrintToString(c.arguments) + (c.blocked ? " blocked\n" : "\n") + Show(result);
        EXPECT_EQ(result.exitCode, c.status) << shown;
        EXPECT_EQ(result.err.find("could not be saved to " + settings) != std::string::npos, c.blocked) << shown;
        EXPECT_EQ(fs::is_regular_file(settings), !c.blocked) << shown;
    }
}

TEST_F(CliTest, ResetResetsTheDetectorAndLogsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--scheme", "none"})));

    CliResult result = Run({"reset", "--port", PORT});

    EXPECT_EQ(result.exitCode, 0) << Show(result);
    EXPECT_EQ(result.out, (std::vector<std::string>{"Device is connected.",
                                                    "This Software version does not support Provisioning!",
                                                    "Send rfd command.",
                                                    "Communication device is reset to factory default.",
                                                    "Device disconnected!"}));
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES + RUN_START_BYTES);
    std::string problem;
    EXPECT_EQ(Records(ReadFile(LogPath()), &problem),
              std::vector<std::string>{"SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1, MAC=0013a20041b7c9e5, "
                                       "Reset to factory default."});
    EXPECT_EQ(problem, "");
}

// A second detector of the same MAC and tag in the same folder: the window would ask; the command line answers
// from --replace.
TEST_F(CliTest, ExistingYpifFileIsReplacedOnlyWithReplace)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));
    const std::string file = home.veltrona() + "/0013a20041b7c9e5-VT-01.ypif";
    const std::vector<std::string> provision = {"provision", "--port", PORT, "--network-id", "890", "--tag", "VT-01"};
    ASSERT_EQ(Run(provision).exitCode, 0);
    const std::string first = ReadFile(file);
    const std::string question = "File exists: File 0013a20041b7c9e5-VT-01.ypif already exists. Replace it with new file? ";

    CliResult kept = Run(provision);
    EXPECT_EQ(kept.exitCode, 1) << Show(kept);
    EXPECT_TRUE(Contains(kept.out, question + "No (no --replace).")) << Show(kept);
    EXPECT_TRUE(Contains(kept.out, "YPIF-file creation error! error = -9")) << Show(kept);
    EXPECT_TRUE(Contains(kept.out, "Provisioning is done!")) << "the detector holds its new key";
    EXPECT_EQ(ReadFile(file), first);

    CliResult replaced = Run(With(provision, {"--replace"}));
    EXPECT_EQ(replaced.exitCode, 0) << Show(replaced);
    EXPECT_TRUE(Contains(replaced.out, question + "Yes (--replace).")) << Show(replaced);
    std::string second = ReadFile(file);
    EXPECT_NE(second, first);
    std::string problem;
    std::vector<std::string> records = Records(ReadFile(LogPath()), &problem);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(second.find(records[2].substr(records[2].find("JoinKey=") + 8)), std::string::npos)
        << "the file holds the last key";
}

// Three detectors on the line, one after the other; the second takes the command and stores nothing.
TEST_F(CliTest, BatchReportsEachDetectorSkipsTheFailedOneAndSumsUp)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--count", "3", "--fail-detector", "2"})));
    WriteFile(home.path() + "/order.csv", "tag,network_id\n# box 1\nLINE-1\nLINE-2\nLINE-3,0x0100\n");

    CliResult result = Run({"provision", "--port", PORT, "--network-id", "890", "--batch", "{home}/order.csv"}, 180000);

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    std::vector<std::string> progress = StartingWith(result.out, "[");
    EXPECT_EQ(progress, (std::vector<std::string>{
                            "[1/3] LINE-1: waiting for a detector...",
                            "[1/3] LINE-1: provisioned SN=WGD23110042 MAC=0013a20041b7c9e5",
                            "[2/3] LINE-2: waiting for a detector...",
                            // One expected line, split to fit the width.
                            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                            "[2/3] LINE-2: UNCONFIRMED SN=WGD23110043 MAC=0013a20041b7c9e6: the provisioning command "
                            "went out but the detector did not confirm it",
                            "[3/3] LINE-3: waiting for a detector...",
                            "[3/3] LINE-3: provisioned SN=WGD23110044 MAC=0013a20041b7c9e7",
                        }))
        << Show(result);
    EXPECT_EQ(StartingWith(result.out, "Error response from device!").size(), 1u) << Show(result);
    std::vector<std::string> tail(result.out.end() - std::min<std::ptrdiff_t>(2, std::ssize(result.out)), result.out.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Batch done: 2 provisioned, 1 unconfirmed, 0 failed, 0 not started.",
                                              "Unconfirmed: LINE-2 (COM" + std::string(PORT) + ")"}));

    // One provisioning command per detector, the row's network ID or the default.
    std::string received = sim->received();
    EXPECT_EQ(Count(received, "rpr 037a LINE-1 "), 1u);
    EXPECT_EQ(Count(received, "rpr 037a LINE-2 "), 1u);
    EXPECT_EQ(Count(received, "rpr 0100 LINE-3 "), 1u);
    EXPECT_EQ(Count(received, "rpr "), 3u);

    std::string problem;
    std::vector<std::string> records = Records(ReadFile(LogPath()), &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].starts_with("SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1, MAC=0013a20041b7c9e5, "
                                       "NetworkID=037a, DeviceTag=LINE-1, JoinKey="))
        << records[0];
    EXPECT_TRUE(records[1].starts_with("SN=WGD23110044, HWVER=C3, SWVER=WGD firmware 2.4.1, MAC=0013a20041b7c9e7, "
                                       "NetworkID=0100, DeviceTag=LINE-3, JoinKey="))
        << records[1];
    EXPECT_TRUE(fs::exists(home.veltrona() + "/0013a20041b7c9e5-LINE-1.ypif"));
    EXPECT_FALSE(fs::exists(home.veltrona() + "/0013a20041b7c9e6-LINE-2.ypif"));
    EXPECT_TRUE(fs::exists(home.veltrona() + "/0013a20041b7c9e7-LINE-3.ypif"));
}

// A detector that stops answering half-way through identification is swapped for another on the same port.
TEST_F(CliTest, BatchLetsGoOfADetectorThatStoppedAnsweringAndTakesTheNext)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--mute-after", "ver"})));
    WriteFile(home.path() + "/order.csv", "LINE-1\n");
    QProcess cli;
    ASSERT_NO_FATAL_FAILURE(Start(cli, {"provision", "--port", PORT, "--network-id", "890", "--batch", "order.csv"}));

    // Wait until it has asked the mute detector for its version and the answer time has passed.
    for (int i = 0; i < 200 && Count(sim->received(), "ver\r") == 0; ++i)
        QThread::msleep(100);
    ASSERT_EQ(Count(sim->received(), "ver\r"), 1u);
    QThread::msleep(1500);
    SimProcess next(home.portsDir(), COM, With(DETECTOR, {"--mac", "0013a20041b7c9f0"}));
    ASSERT_TRUE(next.ready()) << next.error();

    CliResult result = Finish(cli, 90000);
    EXPECT_EQ(result.exitCode, 0) << Show(result);
    EXPECT_TRUE(Contains(result.out, "[1/1] LINE-1: provisioned SN=WGD23110042 MAC=0013a20041b7c9f0")) << Show(result);
    EXPECT_EQ(Count(next.received(), "rpr 037a LINE-1 "), 1u);
}

// Ctrl-C while the batch waits: the detector just provisioned is still attached and is not provisioned again.
TEST_F(CliTest, CtrlCWhileTheBatchWaitsStopsWithTheSummary)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(DETECTOR));  // one detector, never unplugged
    WriteFile(home.path() + "/order.csv", "LINE-1\nLINE-2\n");
    QProcess cli;
    ASSERT_NO_FATAL_FAILURE(Start(cli, {"provision", "--port", PORT, "--network-id", "890", "--batch", "order.csv"}));

    // Provisioned, then identified again while waiting for a new detector.
    auto waiting = [&] { return Count(sim->received(), "showhwid\r") >= 2; };
    for (int i = 0; i < 600 && !waiting(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(waiting()) << testing::PrintToString(sim->received());
    kill(static_cast<pid_t>(cli.processId()), SIGINT);

    CliResult result = Finish(cli, 60000);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_NE(result.err.find("Stopping after the detector in hand"), std::string::npos) << result.err;
    EXPECT_EQ(StartingWith(result.out, "["),
              (std::vector<std::string>{"[1/2] LINE-1: waiting for a detector...",
                                        "[1/2] LINE-1: provisioned SN=WGD23110042 MAC=0013a20041b7c9e5",
                                        "[2/2] LINE-2: waiting for a detector..."}))
        << Show(result);
    EXPECT_TRUE(Contains(result.out, "Batch done: 1 provisioned, 0 unconfirmed, 0 failed, 1 not started.")) << Show(result);
    EXPECT_EQ(Count(sim->received(), "rpr "), 1u);
    std::string problem;
    EXPECT_EQ(Records(ReadFile(LogPath()), &problem).size(), 1u);
    EXPECT_NE(Settings().find("\r\nCommPort = 7\r\n"), std::string::npos) << "ended through Exit: " << Settings();
}

// A list that names its detectors by MAC, in any case and in another order than they come: the first detector
// takes the tag of its MAC; the second, not in the list, gets nothing after identification and waits to be taken
// off; Ctrl-C ends the batch with the row never plugged "not started" and the refused detector named.
TEST_F(CliTest, AMacListGivesTheDetectorItsOwnTagAndRefusesOneItDoesNotName)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--count", "3"})));
    WriteFile(home.path() + "/macs.csv", "MAC,Tag\n0013A20041B7C9E7,M-3\n0013a20041B7C9E5,M-1\n");
    QProcess cli;
    ASSERT_NO_FATAL_FAILURE(Start(cli, {"provision", "--port", PORT, "--network-id", "890", "--batch", "macs.csv"}));

    // The first detector provisioned, the second identified and then looked at again while it stays.
    auto lookedAgain = [&] { return Count(sim->received(), "showhwid\r") >= 3; };
    for (int i = 0; i < 600 && !lookedAgain(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(lookedAgain()) << testing::PrintToString(sim->received());
    kill(static_cast<pid_t>(cli.processId()), SIGINT);

    CliResult result = Finish(cli, 60000);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_EQ(StartingWith(result.out, "[2/2] "),
              std::vector<std::string>{"[2/2] M-1: provisioned SN=WGD23110042 MAC=0013a20041b7c9e5"})
        << Show(result);
    EXPECT_EQ(StartingWith(result.out, "not in the list "),
              std::vector<std::string>{
                  "not in the list SN=WGD23110043 MAC=0013a20041b7c9e6: nothing sent, take it off"})
        << Show(result);
    std::vector<std::string> tail(result.out.end() - std::min<std::ptrdiff_t>(3, std::ssize(result.out)),
                                  result.out.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Batch done: 1 provisioned, 0 unconfirmed, 0 failed, 1 not started.",
                                              "Not started: M-3",
                                              "Not in the list: SN=WGD23110043 MAC=0013a20041b7c9e6"}))
        << Show(result);
    // One run started, the listed detector's: the refused one got no reset and no key.
    std::string received = sim->received();
    EXPECT_EQ(Count(received, "rfd\r"), 1u);
    EXPECT_EQ(Count(received, "rpr "), 1u);
    EXPECT_EQ(Count(received, "rpr 037a M-1 "), 1u);
}

// A detector that logs its readings as fast as the line takes them (for 20 s) after its first prompt: the run
// ends by the sequence's own waits, identification reading readings where its answers should be.
TEST_F(CliTest, FloodingDetectorEndsTheRunWithinItsWaits)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--stream", "0", "--stream-seconds", "20"})));

    CliResult result = Run({"provision", "--port", PORT, "--network-id", "890", "--tag", "VT-F1"}, 60000);

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "Device is connected.")) << Show(result);
    EXPECT_EQ(Count(sim->received(), "rpr "), 0u) << "a key went to a detector that was never identified";
}

// Ctrl-C while a batch tries a flooding detector (its identity unreadable, so the batch would go on waiting for
// another detector through the whole flood and beyond): the batch stops with its summary while the detector is
// still flooding.
TEST_F(CliTest, CtrlCDuringAFloodStopsTheBatch)
{
    ASSERT_NO_FATAL_FAILURE(StartDetector(With(DETECTOR, {"--stream", "0", "--stream-seconds", "20"})));
    WriteFile(home.path() + "/order.csv", "LINE-1\nLINE-2\n");
    QProcess cli;
    ASSERT_NO_FATAL_FAILURE(Start(cli, {"provision", "--port", PORT, "--network-id", "890", "--batch", "order.csv"}));
    auto flooding = [&] {
        std::vector<std::string> notes = sim->notes();
        return std::any_of(notes.begin(), notes.end(), [](const std::string &n) { return n.find("stream starts") != std::string::npos; });
    };
    for (int i = 0; i < 200 && !flooding(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(flooding());
    QThread::msleep(500);
    kill(static_cast<pid_t>(cli.processId()), SIGINT);

    CliResult result = Finish(cli, 60000);
    std::vector<std::string> notes = sim->notes();
    bool streamEnded = std::any_of(notes.begin(), notes.end(), [](const std::string &n) { return n.find("stream ends") != std::string::npos; });

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_NE(result.err.find("Stopping after the detector in hand"), std::string::npos) << result.err;
    EXPECT_TRUE(Contains(result.out, "Batch done: 0 provisioned, 0 unconfirmed, 1 failed, 1 not started.")) << Show(result);
    EXPECT_FALSE(streamEnded) << "the batch ended only when the flood did";
    EXPECT_EQ(Count(sim->received(), "rpr "), 0u);
}

// Files named on the command line that are endless, huge or never written: refused at once by their kind or
// size, never read into memory.
TEST_F(CliTest, EndlessOrHugeInputFilesAreRefusedWithoutReadingThem)
{
    const std::string huge = home.path() + "/huge.csv";
    {
        WriteFile(huge, "tag\n");
        ASSERT_EQ(truncate(huge.c_str(), 1LL << 30), 0);  // sparse: a gigabyte that takes no disk
    }
    const std::string fifo = home.path() + "/fifo.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes to it: a blocking open would hang
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
        int exitCode;  // a batch list is checked with the arguments
    };
    const Case cases[] = {
        {{"provision", "--port", PORT, "--network-id", "1", "--batch", "/dev/zero"}, "is not a regular file", 2},
        {{"provision", "--port", PORT, "--network-id", "1", "--batch", huge}, "is larger than 8 MB", 2},
        {{"provision", "--port", PORT, "--network-id", "1", "--batch", fifo}, "is not a regular file", 2},
        {{"records", "import-log", "/dev/zero"}, "is not a regular file", 1},
        {{"records", "import-log", fifo}, "is not a regular file", 1},
        {{"records", "import-log", huge}, "is larger than 256 MB", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments[c.arguments.size() - 1]);
        CliResult result = RunCliMeasured(home.path(), c.arguments, 30000);
        EXPECT_EQ(result.exitCode, c.exitCode) << Show(result);
        std::string all = result.err;
        for (const std::string &line : result.out)
            all += line + "\n";
        EXPECT_NE(all.find(c.says), std::string::npos) << Show(result);
        EXPECT_GT(result.peakKiB, 0);
        EXPECT_LT(result.peakKiB, 100 * 1024) << "KiB at the peak";
    }
}

}  // namespace
