/*
 * Test fixture that drives the tool's real panel against a simulated detector process on COM3 and
 * records what each side saw. Text-box lines arrive through the observer registered in StartTool
 * or StartPanelOnly; it appends each line to lines and advances any triggers set by AfterLines.
 * Bytes on the detector side come from the sim's transcript and its received buffer. StartBench
 * orders the setup: the sim first, then the tool, then Connect. The destructor undoes this setup:
 * it resumes a paused detector, disconnects, stops the tool and closes the port.
 */
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "link/rs232.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

// A command opens at the first byte after a CR or NUL and takes the time of the chunk holding that
// byte. Bytes after the last terminator form an unfinished last command. For example, chunks "\r"
// at 1.0 and "svl 0\rver" at 1.5 give "\r" at 1.0, "svl 0\r" at 1.5 and "ver" at 1.5.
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
    texts.reserve(commands.size());
    for (const SentCommand &command : commands)
        texts.push_back(command.bytes);
    return texts;
}

PanelSession::~PanelSession()
{
    // The observer is cleared first, because its context pointer is this object, which is being
    // destroyed.
    SetTextBoxObserver(nullptr, nullptr);
    // A detector left stopped by PauseDetector is continued so that it can be ended.
    if (sim)
        ResumeDetector();
    if (panel) {
        // While the port is open, the Connect handler is called with a commit event, as a second
        // press of the button would be, before the tool is stopped.
        if (app.comOpen)
            OnConnect(panel, B_CONNECT, EVENT_COMMIT, nullptr, 0, 0);
        StopTool();
    }
    CloseCom(app.comPort);
}

void PanelSession::StartSim(const std::vector<std::string> &options)
{
    // The ports folder must exist before the sim is given it.
    fs::create_directories(home.portsDir());
    sim = std::make_unique<SimProcess>(home.portsDir(), COM, options);
    ASSERT_TRUE(sim->ready()) << sim->error();
}

void PanelSession::ReplugSim(const std::vector<std::string> &options)
{
    // The old detector process is ended first, then a new one starts on the same COM number.
    sim.reset();
    StartSim(options);
}

void PanelSession::StartTool()
{
    // comPort is set before the tool starts so the panel comes up with COM3 as its port; reading
    // N_COMMPORT back confirms this.
    app.comPort = COM;
    panel = ::StartTool();
    ASSERT_GT(panel, 0);
    SetTextBoxObserver(&PanelSession::Observe, this);
    ASSERT_EQ(Value(N_COMMPORT), COM);
}

void PanelSession::StartBench(const std::vector<std::string> &detectorOptions, bool connect)
{
    StartSim(detectorOptions);
    // An ASSERT inside a helper returns only from that helper, so HasFatalFailure is what stops
    // the next step.
    if (HasFatalFailure())
        return;
    StartTool();
    if (connect && !HasFatalFailure())
        Connect();
}

void PanelSession::StartPanelOnly()
{
    panel = ::StartTool();
    ASSERT_GT(panel, 0);
    SetTextBoxObserver(&PanelSession::Observe, this);
}

void PanelSession::Connect()
{
    // The mark is taken before the click so only lines from this connect are checked; the last of
    // them must be "Device is connected."
    std::size_t mark = Mark();
    ASSERT_EQ(SetCtrlVal(panel, N_COMMPORT, COM), 0);
    Click(B_CONNECT);
    ASSERT_EQ(Caption(B_CONNECT), "Close");
    std::vector<std::string> out = Out(mark);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back(), "Device is connected.");
    ASSERT_FALSE(Dimmed(B_DO_PROVISIONING));
}

void PanelSession::Click(int control)
{
    QWidget *widget = ControlWidget(panel, control);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

double PanelSession::ClickConnect()
{
    // This measures processor time, not wall time: a click whose wait spins shows a large figure,
    // while one that sleeps shows little.
    double before = CpuSeconds();
    Click(B_CONNECT);
    return CpuSeconds() - before;
}

void PanelSession::PressKey(int control, int qtKey)
{
    QWidget *widget = ControlWidget(panel, control);
    ASSERT_NE(widget, nullptr);
    QTest::keyClick(widget, static_cast<Qt::Key>(qtKey));
}

std::string PanelSession::Text(int control)
{
    char text[1024] = "";
    GetCtrlValText(panel, control, text, sizeof text);
    return text;
}

std::vector<std::string> PanelSession::Lines(int textBox)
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


std::string PanelSession::Caption(int control)
{
    char text[64] = "";
    GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, text);
    return text;
}

int PanelSession::Dimmed(int control)
{
    // -1 comes back unchanged if the call leaves the value untouched.
    int dimmed = -1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed);
    return dimmed;
}

int PanelSession::Value(int control)
{
    int value = -1;
    GetCtrlVal(panel, control, &value);
    return value;
}

int PanelSession::JoinKeyFlag()
{
    int flag = -1;
    GetCtrlAttribute(panel, S_JOIN_KEY, ATTR_JOIN_KEY_FLAG, &flag);
    return flag;
}

void PanelSession::SetDimmed(int control, int dimmed)
{
    SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
}

std::vector<SentCommand> PanelSession::Sent()
{
    return SplitCommands(sim->transcript());
}

void PanelSession::ExpectGapsAtLeast(const std::vector<SentCommand> &sent, const std::vector<double> &waits)
{
    // The detector stamps what it reads; a little slack for when it got to read.
    constexpr double SLACK = 0.05;
    // Each wait is checked between command i and command i+1, so there must be at least one more
    // command than waits. For example, waits {0.5, 1.0} with commands at 0, 0.47 and 1.5 pass,
    // because 0.47 ≥ 0.45 and 1.03 ≥ 0.95.
    ASSERT_GE(sent.size(), waits.size() + 1);
    for (std::size_t i = 0; i < waits.size(); ++i)
        EXPECT_GE(sent[i + 1].time - sent[i].time, waits[i] - SLACK)
            << "after command " << i << " (" << sent[i].bytes.size() << " bytes)";
}


void PanelSession::SetText(int control, const std::string &text)
{
    ASSERT_EQ(SetCtrlVal(panel, control, text.c_str()), 0);
}

void PanelSession::SetNumber(int control, int value)
{
    ASSERT_EQ(SetCtrlVal(panel, control, value), 0);
}

std::vector<std::string> PanelSession::Out(std::size_t from, int control) const
{
    // Passing 0 as the control selects TB_OUTTEXT.
    if (control == 0)
        control = TB_OUTTEXT;
    std::vector<std::string> texts;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].control == control)
            texts.push_back(lines[i].text);
    return texts;
}

std::string PanelSession::Received(std::size_t from, std::size_t atLeast) const
{
    std::string bytes = sim->received();
    // qWaitFor processes events while it polls, so the tool can keep sending. On the 10 s timeout
    // a failure is recorded, but the bytes after `from` are still returned.
    bool arrived = QTest::qWaitFor([&] {
        bytes = sim->received();
        return bytes.size() >= from + atLeast;
    }, 10000);
    EXPECT_TRUE(arrived) << "the detector received only " << bytes.size() - std::min(bytes.size(), from) << " bytes";
    return bytes.size() > from ? bytes.substr(from) : std::string();
}

int PanelSession::detectorPid() const
{
    return static_cast<int>(sim->pid());
}

void PanelSession::PauseDetector()
{
    int pid = detectorPid();
    ASSERT_GT(pid, 0);
    // SIGSTOP freezes the detector so it neither reads nor answers; ResumeDetector's SIGCONT
    // undoes this and does nothing without a positive pid.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
}

void PanelSession::ResumeDetector()
{
    int pid = detectorPid();
    if (pid > 0)
        kill(pid, SIGCONT);
}

void PanelSession::OnNextModal(std::function<void(QWidget *)> action)
{
    // The timer is parented to qApp so it outlives this call. It polls every 20 ms and deletes
    // itself after acting or after 20 s.
    auto *timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // Only from inside the dialog's own loop: answered while it is still being shown, the
    // dialog would hide before its loop starts and that loop would never end.
    const int level = QThread::currentThread()->loopLevel();
    QObject::connect(timer, &QTimer::timeout, [timer, started, action = std::move(action), level] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && QThread::currentThread()->loopLevel() > level) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (started->elapsed() > 20000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog came up in time";
            // On timeout, a modal that is not a QDialog is left as it is.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();  // fail, but don't hang
        }
    });
    timer->start(20);
}

void PanelSession::AfterLines(std::vector<Expected> steps, std::function<void()> action)
{
    // A trigger starts with no steps matched and can fire only once.
    triggers_.push_back({std::move(steps), std::move(action), 0});
}

std::function<void(QWidget *)> PanelSession::Choose(const std::string &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not a file dialog";
            return;
        }
        // As a user does: go to the folder, then type the name (a folder is chosen by standing in it).
        auto *nameField = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (fs::is_directory(path)) {
            dialog->setDirectory(QString::fromStdString(path));
            if (nameField)
                nameField->clear();
        } else {
            fs::path file(path);
            dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
            if (nameField)
                nameField->setText(QString::fromStdString(file.filename().string()));
        }
        QStringList selected = dialog->selectedFiles();
        // The dialog must resolve to exactly the requested path; otherwise it is rejected so the
        // wait does not hang.
        if (selected.size() != 1 || selected.first().toStdString() != path) {
            ADD_FAILURE() << "the dialog holds " << selected.join("|").toStdString() << ", not " << path;
            dialog->reject();
            return;
        }
        static_cast<QDialog *>(dialog)->accept();  // as the Open button does
        // A dialog still visible after accept did not take the selection.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog did not take " << path;
            dialog->reject();
        }
    };
}

std::function<void(QWidget *)> PanelSession::Cancel()
{
    return [](QWidget *modal) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            ADD_FAILURE() << "not a dialog";
    };
}

void PanelSession::Observe(int, int control, const char *line, void *context)
{
    auto *bench = static_cast<PanelSession *>(context);
    bench->lines.push_back({control, line});
    // A trigger moves forward only when its next expected step matches, and lines that match
    // nothing are skipped without a reset. For example, steps A then B fire on the lines A, X, B.
    // The action is queued as a zero-delay single shot, so it runs from the event loop and not
    // inside this observer call.
    for (Trigger &trigger : bench->triggers_) {
        if (trigger.matched >= trigger.steps.size())
            continue;
        const Expected &next = trigger.steps[trigger.matched];
        if (next.control == control && std::string(line).starts_with(next.prefix)) {
            if (++trigger.matched == trigger.steps.size())
                QTimer::singleShot(0, qApp, trigger.action);
        }
    }
}

std::string RprCommand(int networkId, const std::string &tag, const std::string &key)
{
    char id[8];
    // The network id is written as four zero-padded lowercase hex digits, so 890 becomes "037a".
    // The key is split into two 16-character halves, so a 32-character key gives two full halves.
    std::snprintf(id, sizeof id, "%04x", networkId);
    return "rpr " + std::string(id) + " " + tag + " " + key.substr(0, 16) + " " + key.substr(16, 16) + "\r";
}

std::string RprCommandKeyOnly(int networkId, const std::string &key)
{
    char id[8];
    std::snprintf(id, sizeof id, "%04x", networkId);
    return "rpr " + std::string(id) + " " + key.substr(0, 16) + " " + key.substr(16, 16) + "\r";
}

std::vector<std::string> YpifTempFiles(const std::string &folder)
{
    std::vector<std::string> names;
    // Only file names that start with "new_created_ypif_file" are collected. The bare names are
    // returned, in the order the directory lists them.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("new_created_ypif_file"))
            names.push_back(entry.path().filename().string());
    return names;
}
