// Connect and identification end to end: the real panel, the serial path over a pseudo-terminal and the
// simulated detector. Each path of identification is its own case so they run side by side.
#include "app/app_state.h"
#include "link/rs232.h"
#include "tests/support/panel_session.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {


// How identification leaves the provisioning fields for a scheme.
struct SchemeCase {
    const char *name;
    const char *option;
    int scheme;
    // Each expected flag is the value Dimmed must read for that control after identification,
    // where 1 means dimmed.
    int deviceTagDimmed;
    int ypifDimmed;  // S_YPIF_DIR and B_SELECT_YPIF_DIR
    int randKeyDimmed;
    int joinKeyDimmed;
    // Expected value of ATTR_JOIN_KEY_FLAG on S_JOIN_KEY after identification.
    int joinKeyFlag;
};

// Gives gtest the case name for failure messages in place of a byte dump of the struct.
void PrintTo(const SchemeCase &c, std::ostream *out)
{
    *out << c.name;
}

// Ypif keeps the device tag and the YPIF folder usable and dims the random-key box and the join
// key. Tagged dims only the folder. KeyOnly dims the tag and the folder.
const SchemeCase schemeCases[] = {
    {"Ypif", "ypif", SCHEME_YPIF, 0, 0, 1, 1, 1},
    {"Tagged", "tagged", SCHEME_TAGGED, 0, 1, 0, 0, 0},
    {"KeyOnly", "key-only", SCHEME_KEY_ONLY, 1, 1, 0, 0, 0},
};

class SchemeRecognised : public PanelSession, public testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeRecognised, ShowsTheIdentityPreparesTheFieldsAndEnablesProvisioning)
{
    const SchemeCase &c = GetParam();
    // The serial is built from the case name, for example SN-Ypif, so each case's identity differs
    // from the others.
    const std::string serial = std::string("SN-") + c.name;
    StartSim({"--scheme", c.option, "--serial", serial, "--hw", "D7", "--mac", "00AABBCCDDEEFF01", "--version",
              std::string("FW for ") + c.name});
    StartTool();

    // Every field starts opposite to where identification must put it, so a missed step shows.
    SetDimmed(S_DEVICE_TAG, !c.deviceTagDimmed);
    SetDimmed(S_YPIF_DIR, !c.ypifDimmed);
    SetDimmed(B_SELECT_YPIF_DIR, !c.ypifDimmed);
    SetDimmed(CB_RANDKEY, !c.randKeyDimmed);
    SetDimmed(S_JOIN_KEY, !c.joinKeyDimmed);
    // The join-key flag and the random-key value also start opposite, so the assertions below can
    // only pass if identification writes them.
    SetCtrlAttribute(panel, S_JOIN_KEY, ATTR_JOIN_KEY_FLAG, !c.joinKeyFlag);
    SetCtrlVal(panel, CB_RANDKEY, 0);
    app.randomKey = 0;
    // The KeyOnly case starts from SCHEME_YPIF and the others from SCHEME_KEY_ONLY, so the scheme
    // check after Connect proves identification stored the detected scheme.
    app.provScheme = c.scheme == SCHEME_KEY_ONLY ? SCHEME_YPIF : SCHEME_KEY_ONLY;

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT), std::vector<std::string>{"Device is connected."});
    // T_HWID joins serial, hardware version and MAC in one line, in the format the later checks
    // compare against.
    EXPECT_EQ(Text(T_HWID), "SN= " + serial + ", HW-Version= D7, MAC= 00AABBCCDDEEFF01");
    EXPECT_EQ(Text(T_SWID), std::string("FW for ") + c.name);
    EXPECT_STREQ(app.serialNumber, serial.c_str());
    EXPECT_STREQ(app.hwVersion, "D7");
    EXPECT_STREQ(app.macAddress, "00AABBCCDDEEFF01");
    EXPECT_EQ(app.provScheme, c.scheme);
    EXPECT_EQ(app.provisioningSupported, 1);
    EXPECT_EQ(app.randomKey, 1);
    EXPECT_EQ(Value(CB_RANDKEY), 1);

    EXPECT_EQ(Dimmed(S_DEVICE_TAG), c.deviceTagDimmed);
    EXPECT_EQ(Dimmed(S_YPIF_DIR), c.ypifDimmed);
    EXPECT_EQ(Dimmed(B_SELECT_YPIF_DIR), c.ypifDimmed);
    EXPECT_EQ(Dimmed(CB_RANDKEY), c.randKeyDimmed);
    EXPECT_EQ(Dimmed(S_JOIN_KEY), c.joinKeyDimmed);
    EXPECT_EQ(JoinKeyFlag(), c.joinKeyFlag);

    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(app.comOpen, 1);
    EXPECT_EQ(Dimmed(N_COMMPORT), 1);
    EXPECT_EQ(Dimmed(B_SENDCMD), 0);
    EXPECT_EQ(Dimmed(B_RFD), 0);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 0);

    std::vector<SentCommand> sent = Sent();
    // The detector must have received exactly the identification commands, in order.
    EXPECT_EQ(CommandTexts(sent), IDENTIFICATION_COMMANDS);
    // Each number is the least pause in seconds between one sent command and the next, so the
    // sequence may not hurry the detector.
    ExpectGapsAtLeast(sent, {0.5, 0.5, 0.5, 1.0, 1.0});

    // The console echo holds the answers the fields were read from, the prompt as a line of its own.
    std::vector<std::string> console = Lines(TB_COMMTEXT);
    ASSERT_FALSE(console.empty());
    // The last console line is the bare prompt, so the echo ended on a prompt and not on a partial
    // line.
    EXPECT_EQ(console.back(), "WGD> ");

    // Close: the device buttons go dim, the texts stay.
    Click(B_CONNECT);
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(Dimmed(N_COMMPORT), 0);
    EXPECT_EQ(Dimmed(B_SENDCMD), 1);
    EXPECT_EQ(Dimmed(B_RFD), 1);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    EXPECT_EQ(Text(T_HWID), "SN= " + serial + ", HW-Version= D7, MAC= 00AABBCCDDEEFF01");
    EXPECT_EQ(Lines(TB_COMMTEXT), console);
    // A negative queue length from GetInQLen is the sign these tests use that the port is closed.
    EXPECT_LT(GetInQLen(COM), 0) << "the port is closed";
}

// The generator names each instance after its case, for example Schemes/SchemeRecognised/Ypif.
INSTANTIATE_TEST_SUITE_P(Schemes, SchemeRecognised, testing::ValuesIn(schemeCases),
                         [](const testing::TestParamInfo<SchemeCase> &info) { return info.param.name; });

class Identification : public PanelSession {};

// With no scheme in the firmware, provScheme falls back to SCHEME_KEY_ONLY and
// provisioningSupported is cleared. The fields set beforehand keep their dimming and values, and
// factory reset stays usable.
TEST_F(Identification, FirmwareWithoutSchemeLeavesTheProvisioningFieldsAlone)
{
    StartSim({"--scheme", "none"});
    StartTool();
    SetDimmed(S_DEVICE_TAG, 1);
    SetDimmed(CB_RANDKEY, 1);
    SetCtrlVal(panel, CB_RANDKEY, 0);
    app.randomKey = 0;
    app.provScheme = SCHEME_YPIF;
    app.provisioningSupported = 1;

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT),
              (std::vector<std::string>{"Device is connected.", "This Software version does not support Provisioning!"}));
    EXPECT_EQ(app.provScheme, SCHEME_KEY_ONLY);
    EXPECT_EQ(app.provisioningSupported, 0);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    EXPECT_EQ(Dimmed(S_DEVICE_TAG), 1);
    EXPECT_EQ(Dimmed(S_YPIF_DIR), 0);
    EXPECT_EQ(Dimmed(CB_RANDKEY), 1);
    EXPECT_EQ(Value(CB_RANDKEY), 0);
    EXPECT_EQ(app.randomKey, 0);
    EXPECT_EQ(JoinKeyFlag(), 1);
    EXPECT_EQ(Text(T_SWID), SIM_DEFAULT_VERSION);
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(Dimmed(B_RFD), 0) << "factory reset stays available";
    EXPECT_EQ(CommandTexts(Sent()), IDENTIFICATION_COMMANDS);
}

// A detector that never answers gets two CRs, the recovery bytes, then one more CR after at least
// 15 seconds. The connection is then closed and the panel is back in its disconnected state.
TEST_F(Identification, SilentDetectorGetsTheRecoveryThenTheConnectionCloses)
{
    StartSim({"--silent"});
    StartTool();

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT), (std::vector<std::string>{
                                     "No response from device. Try to reboot device",
                                     "Please wait...",
                                     "Error: Can not contact device!",
                                     "Please reconnect the device, wait for 15 seconds...",
                                     "and click Connect again.",
                                 }));
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(Dimmed(N_COMMPORT), 0);
    EXPECT_EQ(Dimmed(B_SENDCMD), 1);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    EXPECT_LT(GetInQLen(COM), 0) << "the port is closed";
    EXPECT_EQ(Text(T_HWID), "");

    std::vector<SentCommand> sent = Sent();
    // std::string with an explicit length keeps the NUL byte that a C string literal would end at.
    EXPECT_EQ(CommandTexts(sent), (std::vector<std::string>{"\r", "\r", std::string("r\0", 2), "\r"}));
    ExpectGapsAtLeast(sent, {0.5, 0.5, 15.0});
}

// The detector answers only after the recovery bytes. Identification then goes on with showhwid,
// ver and rpr, and sends no svl.
TEST_F(Identification, DetectorThatWakesOnTheRecoveryBytesIsIdentifiedWithoutSvl)
{
    StartSim({"--wake-on-recovery"});
    StartTool();

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT), (std::vector<std::string>{"No response from device. Try to reboot device",
                                                           "Please wait...", "Device is connected."}));
    std::vector<SentCommand> sent = Sent();
    EXPECT_EQ(CommandTexts(sent), (std::vector<std::string>{"\r", "\r", std::string("r\0", 2), "\r", "showhwid\r",
                                                            "ver\r", "rpr\r"}));
    ExpectGapsAtLeast(sent, {0.5, 0.5, 15.0, 0.5, 1.0, 1.0});
    EXPECT_EQ(app.provScheme, SCHEME_YPIF);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 0);
    EXPECT_EQ(Text(T_SWID), SIM_DEFAULT_VERSION);
}

TEST_F(Identification, OverlongIdentityIsCutToItsFields)
{
    // The 40-character serial and the 200-character version exceed their fields, so the serial
    // comes out cut to 31 characters and the version to 127.
    const std::string serial(40, 'S');
    std::string version = "Firmware ";
    // Each appended digit is the current length mod 10. "Firmware " has 9 characters, so the
    // digits run 9, 0, 1 and so on, and a cut at the wrong place shows as a wrong tail.
    while (version.size() < 200)
        version += std::to_string(version.size() % 10);
    StartSim({"--serial", serial, "--version", version});
    StartTool();

    ClickConnect();

    EXPECT_EQ(std::string(app.serialNumber), serial.substr(0, 31));
    // The hardware version and MAC are the simulator's defaults, since only the serial and version
    // were given.
    EXPECT_EQ(Text(T_HWID), "SN= " + serial.substr(0, 31) + ", HW-Version= C3, MAC= 0013A20041B7C9E5");
    EXPECT_EQ(Text(T_SWID), version.substr(0, 127));
    EXPECT_EQ(Lines(TB_OUTTEXT), std::vector<std::string>{"Device is connected."});
}

// A detector that stops answering after one of the queries: identification stops without a word,
// keeping what it read so far, and the connection stays open.
struct MuteCase {
    const char *name;
    const char *command;
    bool hwidShown;
    bool swidShown;
    // How many leading entries of IDENTIFICATION_COMMANDS the detector received before it fell
    // silent.
    std::size_t commandsSent;
};

void PrintTo(const MuteCase &c, std::ostream *out)
{
    *out << c.name;
}

// Muted after showhwid: 4 commands sent and nothing shown. Muted after ver: 5 commands sent and
// the HWID shown, but not the version.
const MuteCase muteCases[] = {
    {"AfterShowhwid", "showhwid", false, false, 4},
    {"AfterVer", "ver", true, false, 5},
};

class PromptMissing : public PanelSession, public testing::WithParamInterface<MuteCase> {};

TEST_P(PromptMissing, StopsSilentlyWithTheConnectionOpen)
{
    const MuteCase &c = GetParam();
    StartSim({"--mute-after", c.command});
    StartTool();
    // Provisioning is undimmed first, so the later check proves identification dims it when it
    // stops.
    SetDimmed(B_DO_PROVISIONING, 0);

    ClickConnect();

    // An empty output box: identification stops without a message.
    EXPECT_EQ(Lines(TB_OUTTEXT), std::vector<std::string>{});
    EXPECT_EQ(Text(T_HWID), c.hwidShown ? "SN= WGD23110042, HW-Version= C3, MAC= 0013A20041B7C9E5" : "");
    EXPECT_EQ(Text(T_SWID), c.swidShown ? SIM_DEFAULT_VERSION : "");
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    EXPECT_EQ(app.provisioningSupported, 0);
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(app.comOpen, 1);
    EXPECT_GE(GetInQLen(COM), 0) << "the port is still open";
    // The expected list is the first commandsSent entries. The cast turns the count into the
    // signed offset that iterator arithmetic takes.
    std::vector<std::string> expected(IDENTIFICATION_COMMANDS.begin(),
                                      IDENTIFICATION_COMMANDS.begin() + static_cast<long>(c.commandsSent));
    EXPECT_EQ(CommandTexts(Sent()), expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, PromptMissing, testing::ValuesIn(muteCases),
                         [](const testing::TestParamInfo<MuteCase> &info) { return info.param.name; });

// The detector vanishes after ver. The tool must report it gone, close the port as Close would,
// and keep the HWID it had already read. A fresh detector is then connected again without
// restarting the tool.
TEST_F(Identification, DetectorUnpluggedDuringIdentificationThenBackAgain)
{
    StartSim({"--hangup-after", "ver"});
    StartTool();

    auto wallStart = std::chrono::steady_clock::now();
    // ClickConnect returns the CPU time the press used. Staying under half the wall time is the
    // check that the tool did not spin on the vanished device.
    double cpu = ClickConnect();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // The simulator process must have exited within the wait once it hung up.
    EXPECT_TRUE(sim->waitForExit(5000));
    EXPECT_LT(cpu, wall / 2) << "no busy loop on the vanished device";
    EXPECT_LT(GetInQLen(COM), 0) << "the vanished device's port is closed";
    EXPECT_EQ(Lines(TB_OUTTEXT), std::vector<std::string>{"The detector on COM3 is gone."});
    EXPECT_EQ(Text(T_HWID), "SN= WGD23110042, HW-Version= C3, MAC= 0013A20041B7C9E5");
    EXPECT_EQ(Text(T_SWID), "");
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    // Closed as Close leaves it, without a press.
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(Dimmed(N_COMMPORT), 0);

    // Sent() here equals one identification, so it holds only the new simulator's commands.
    StartSim({"--scheme", "tagged"});
    ClickConnect();
    EXPECT_EQ(Lines(TB_OUTTEXT), std::vector<std::string>{"Device is connected."});
    EXPECT_EQ(app.provScheme, SCHEME_TAGGED);
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(CommandTexts(Sent()), IDENTIFICATION_COMMANDS);
}

// Connect to a port that cannot be opened: one message, and the panel stays disconnected.
TEST_F(Identification, ConnectToAPortThatIsGone)
{
    StartSim();
    StartTool();
    // The result holds exactly two lines, so this old message is gone: Connect clears the output
    // box first.
    AppendTextBox(TB_OUTTEXT, "old message");
    sim->stop();  // unplugged after the list was made

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT), (std::vector<std::string>{"Can not open the specified CommPort!", "COM3 is not there."}));
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(Dimmed(N_COMMPORT), 0);
    EXPECT_EQ(Dimmed(B_SENDCMD), 1);
    EXPECT_EQ(app.comOpen, 0);
}

TEST_F(Identification, ConnectToAPortThatIsBusy)
{
    StartSim();
    StartTool();
    // Another program holds the device.
    ASSERT_EQ(OpenComConfig(9, sim->slavePath().c_str(), 115200, 0, 8, 1, 1024, 1024), 0);

    ClickConnect();

    EXPECT_EQ(Lines(TB_OUTTEXT), (std::vector<std::string>{"Can not open the specified CommPort!",
                                                           "COM3 is in use by another program."}));
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_TRUE(Sent().empty());
    CloseCom(9);
}

}  // namespace
