/*
 * Drives the tool under test against a simulated detector process. StartSim creates the ports
 * folder and a SimProcess for port number COM. StartTool sets app.comPort to COM, starts the tool
 * and checks the ring selected it. The other methods click controls or read their state through
 * the panel handle, and Sent turns the simulator's transcript into commands; the destructor closes
 * the port and stops the tool if it was started.
 */
#include "tests/link/tool_session.h"

#include "app/app_state.h"
#include "link/rs232.h"
#include "tests/link/pty.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QTest>
#include <QWidget>

#include <chrono>
#include <filesystem>

std::vector<SentCommand> SplitCommands(const std::vector<TranscriptChunk> &chunks)
{
    std::vector<SentCommand> commands;
    bool open = false;
    for (const TranscriptChunk &chunk : chunks) {
        for (char byte : chunk.bytes) {
            if (!open) {
                commands.push_back({"", chunk.time});
                open = true;
            }
            commands.back().bytes += byte;
            if (byte == '\r' || byte == '\0')
                open = false;
        }
    }
    return commands;
}

std::vector<std::string> CommandTexts(const std::vector<SentCommand> &commands)
{
    std::vector<std::string> texts;
    for (const SentCommand &command : commands)
        texts.push_back(command.bytes);
    return texts;
}

ToolSession::~ToolSession()
{
    // app.comPort is closed even if no connect ever opened it; the result is ignored.
    CloseCom(app.comPort);
    if (panel > 0)
        StopTool();
}

void ToolSession::StartSim(const std::vector<std::string> &options)
{
    std::filesystem::create_directories(home.portsDir());
    sim = std::make_unique<SimProcess>(home.portsDir(), COM, options);
    ASSERT_TRUE(sim->ready()) << sim->error();
}

void ToolSession::StartTool()
{
    app.comPort = COM;
    panel = ::StartTool();
    ASSERT_GT(panel, 0);
    // Reads the ring's value after start and requires it to be COM.
    ASSERT_EQ(Value(N_COMMPORT), COM);
}

void ToolSession::Click(int control)
{
    QWidget *widget = ControlWidget(panel, control);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Returns the CPU seconds used while the click is delivered, letting tests check that connecting
// does not spin.
double ToolSession::ClickConnect()
{
    double before = CpuSeconds();
    Click(B_CONNECT);
    return CpuSeconds() - before;
}

std::vector<std::string> ToolSession::Lines(int textBox)
{
    std::vector<std::string> lines;
    int count = 0;
    GetNumTextBoxLines(panel, textBox, &count);
    for (int i = 0; i < count; ++i) {
        char line[2048] = "";
        GetTextBoxLine(panel, textBox, i, line);
        lines.emplace_back(line);
    }
    return lines;
}

std::string ToolSession::Text(int control)
{
    char text[1024] = "";
    GetCtrlVal(panel, control, text);
    return text;
}

std::string ToolSession::Caption(int control)
{
    char text[64] = "";
    GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, text);
    return text;
}

int ToolSession::Dimmed(int control)
{
    // Stays -1 if GetCtrlAttribute writes nothing, as does Value's result below.
    int dimmed = -1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed);
    return dimmed;
}

int ToolSession::Value(int control)
{
    int value = -1;
    GetCtrlVal(panel, control, &value);
    return value;
}

int ToolSession::JoinKeyFlag()
{
    int flag = -1;
    GetCtrlAttribute(panel, S_JOIN_KEY, ATTR_JOIN_KEY_FLAG, &flag);
    return flag;
}

void ToolSession::SetDimmed(int control, int dimmed)
{
    SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
}

std::vector<SentCommand> ToolSession::Sent()
{
    return SplitCommands(sim->transcript());
}

// waits[i] is the least gap between command i and command i + 1, so sent must hold one more
// command than waits. For example, waits {0.5} needs the second command stamped at least 0.45 s
// after the first.
void ToolSession::ExpectGapsAtLeast(const std::vector<SentCommand> &sent, const std::vector<double> &waits)
{
    // The detector stamps what it reads; a little slack for when it got to read.
    constexpr double SLACK = 0.05;
    ASSERT_GE(sent.size(), waits.size() + 1);
    for (std::size_t i = 0; i < waits.size(); ++i)
        EXPECT_GE(sent[i + 1].time - sent[i].time, waits[i] - SLACK)
            << "after command " << i << " (" << sent[i].bytes.size() << " bytes)";
}
