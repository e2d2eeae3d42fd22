// Send Command and Test from the expanded panel.
#include "app/app_state.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "tests/link/pty.h"
#include "tests/support/panel_session.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class SendCommand : public PanelSession {};

TEST_F(SendCommand, TypedTextGoesOutWithOneCrAndTheAnswerIsEchoed)
{
    StartSim({"--version", "FW 9.9"});
    StartTool();
    ClickConnect();
    ASSERT_EQ(Caption(B_CONNECT), "Close");
    Click(B_MORE);
    std::size_t sentBefore = Sent().size();

    // The real QLineEdit behind S_COMMAND, so the text arrives through Qt key events as typed.
    auto *field = qobject_cast<QLineEdit *>(ControlWidget(panel, S_COMMAND));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "ver");
    Click(B_SENDCMD);
    // The delay lets the simulator's answer arrive and be echoed before the checks.
    DelayWithEventProcessing(1.0);

    std::vector<std::string> sent = CommandTexts(Sent());
    ASSERT_EQ(sent.size(), sentBefore + 1);
    EXPECT_EQ(sent.back(), "ver\r");
    EXPECT_EQ(Text(S_COMMAND), "ver") << "the field keeps its text";
    std::vector<std::string> console = Lines(TB_COMMTEXT);
    // The version text must be among the last six console lines, the answer to ver.
    EXPECT_NE(std::find(console.end() - 6, console.end(), "FW 9.9"), console.end());
    EXPECT_EQ(console.back(), "WGD> ");

    // An empty field sends a lone CR, which the device answers with a fresh prompt.
    field->clear();
    // The lone CR must add exactly one console line: the new prompt.
    std::size_t linesBefore = console.size();
    Click(B_SENDCMD);
    DelayWithEventProcessing(1.0);
    sent = CommandTexts(Sent());
    ASSERT_EQ(sent.size(), sentBefore + 2);
    EXPECT_EQ(sent.back(), "\r");
    console = Lines(TB_COMMTEXT);
    EXPECT_EQ(console.size(), linesBefore + 1);
    EXPECT_EQ(console.back(), "WGD> ");
}

TEST_F(SendCommand, ReturnSendsAsTheButtonDoesAndUpDownWalkTheSentCommands)
{
    StartSim();
    StartTool();
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::size_t before = Sent().size();

    // showhwid is sent twice, but the history keeps it once. That is why three Ups show showhwid,
    // ver, ver.
    for (const char *command : {"ver", "showhwid", "showhwid"}) {
        SetText(S_COMMAND, command);
        PressKey(S_COMMAND, Qt::Key_Return);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent().size() >= before + 3; }, 5000));
    std::vector<std::string> sent = CommandTexts(Sent());
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
              (std::vector<std::string>{"ver\r", "showhwid\r", "showhwid\r"}));

    SetText(S_COMMAND, "");
    std::vector<std::string> shown;
    for (int key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
        PressKey(S_COMMAND, key);
        shown.push_back(Text(S_COMMAND));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"showhwid", "ver", "ver", "showhwid", ""}));

    // Return does only what the button may do.
    SetDimmed(B_SENDCMD, 1);
    SetText(S_COMMAND, "ver");
    PressKey(S_COMMAND, Qt::Key_Return);
    DelayWithEventProcessing(0.5);
    EXPECT_EQ(Sent().size(), before + 3) << "Return sent while Send Command is dimmed";
}

// Runs without a simulator. TempHome gives the tool a private home, the tool is started as the
// fixture is built, and the destructor closes the port and stops the tool.
class ManualCommands : public testing::Test {
protected:
    TempHome home;
    // Members start in declaration order, so home exists before StartTool runs.
    int panel = StartTool();
    ~ManualCommands() override
    {
        CloseCom(app.comPort);
        StopTool();
    }

    std::vector<std::string> Messages()
    {
        std::vector<std::string> lines;
        int count = 0;
        GetNumTextBoxLines(panel, TB_OUTTEXT, &count);
        for (int i = 0; i < count; ++i) {
            char line[600] = "";
            GetTextBoxLine(panel, TB_OUTTEXT, i, line);
            lines.emplace_back(line);
        }
        return lines;
    }
};

TEST_F(ManualCommands, OverlongCommandIsCutTo510CharactersBeforeItsCr)
{
    Pty pty;
    std::filesystem::create_directories(home.portsDir());
    // A link named COM3 in the ports folder, so opening port 3 with no path reaches this
    // pseudo-terminal.
    ASSERT_TRUE(MakeLink(pty.slavePath(), home.portsDir() + "/COM3"));
    app.comPort = 3;
    ASSERT_EQ(OpenComConfig(3, nullptr, 115200, 0, 8, 1, 1024, 1024), 0);

    std::string text;
    // 600 characters of cycling digits, so a cut at any place shows as a distinct tail.
    for (int i = 0; text.size() < 600; ++i)
        text += std::to_string(i % 10);
    SetCtrlVal(panel, S_COMMAND, text.c_str());
    OnSendCmd(panel, B_SENDCMD, EVENT_COMMIT, nullptr, 0, 0);
    // The first read takes the 510 characters plus CR. The short second read must come back empty,
    // so nothing followed.
    EXPECT_EQ(pty.read(511, 5.0), text.substr(0, 510) + "\r");
    EXPECT_EQ(pty.read(1, 0.2), "");

    // A command of exactly 510 characters goes out unchanged.
    SetCtrlVal(panel, S_COMMAND, text.substr(0, 510).c_str());
    OnSendCmd(panel, B_SENDCMD, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(pty.read(511, 5.0), text.substr(0, 510) + "\r");

    OnSendCmd(panel, B_SENDCMD, EVENT_LEFT_CLICK, nullptr, 0, 0);
    EXPECT_EQ(pty.read(1, 0.3), "") << "only a commit sends";
}

TEST_F(ManualCommands, TestShowsTheValueOfAVariableAndNothingForAnUnsetName)
{
    // The value keeps its double blank, so it is shown without reformatting.
    setenv("VT_LINK_TEST_VARIABLE", "value with  blanks", 1);
    unsetenv("VT_LINK_TEST_UNSET");
    SetCtrlVal(panel, S_COMMAND, "VT_LINK_TEST_VARIABLE");
    QTest::mouseClick(ControlWidget(panel, B_TEST), Qt::LeftButton);
    EXPECT_EQ(Messages(), std::vector<std::string>{"value with  blanks"});

    SetCtrlVal(panel, S_COMMAND, "VT_LINK_TEST_UNSET");
    QTest::mouseClick(ControlWidget(panel, B_TEST), Qt::LeftButton);
    SetCtrlVal(panel, S_COMMAND, " VT_LINK_TEST_VARIABLE");  // looked up exactly as typed
    QTest::mouseClick(ControlWidget(panel, B_TEST), Qt::LeftButton);
    // The unset name and the name with a leading blank add no line, so only the first lookup's
    // value is shown.
    EXPECT_EQ(Messages(), std::vector<std::string>{"value with  blanks"});
    EXPECT_EQ(app.comOpen, 0) << "works without a connection";
}

TEST_F(ManualCommands, TestCutsAnOverlongNameTo127Characters)
{
    // 3 + 124 = 127 characters. With _TAIL the typed text is 132 characters, and only its first
    // 127 are looked up, which finds this variable.
    std::string name = "VT_" + std::string(124, 'N');
    ASSERT_EQ(name.size(), 127u);
    setenv(name.c_str(), "found", 1);
    SetCtrlVal(panel, S_COMMAND, (name + "_TAIL").c_str());
    OnTest(panel, B_TEST, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"found"});
    unsetenv(name.c_str());
}

}  // namespace
