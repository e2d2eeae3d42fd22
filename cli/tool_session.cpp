#include "cli/tool_session.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "link/console.h"
#include "link/port_names.h"
#include "link/rs232.h"
#include "provisioning/provisioning_run.h"
#include "records/records_observer.h"
#include "station/bench_live.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/termination_signals.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ToolSession::ToolSession(bool echoConsole, const char *retryAdvice) : echo_(echoConsole), retry_(retryAdvice)
{
    SetTextBoxObserver(&ToolSession::onLine, this);
    // A dialog would wait for ever on the hidden panel.
    SetConfirmAnswerer(&ToolSession::onQuestion, this);
    // Any stop lets the detector in hand finish; the caller stops before the next one. Only a second Ctrl-C
    // aborts at once: the row already says what reached the detector, the settings file is replaced whole or
    // not. A lost station or a logout may signal many times and never aborts a run.
    WatchTerminationSignals([this](bool fromTerminal) {
        if (fromTerminal && interrupted_) {
            std::fprintf(stderr, "Aborted.\n");
            std::_Exit(130);
        }
        if (!stopRequested_ || fromTerminal)
            std::fprintf(stderr, "Stopping after the detector in hand%s.\n", fromTerminal ? " (again to abort)" : "");
        interrupted_ = interrupted_ || fromTerminal;
        stopRequested_ = true;
    });
    app.panelHandle = LoadPanel(0, "vt_rpr.uir", MPANEL);
    AppInit();
}

ToolSession::~ToolSession()
{
    recordsSubscription_.reset();
    SetTextBoxObserver(nullptr, nullptr);
    SetConfirmAnswerer(nullptr, nullptr);
    DiscardPanel(app.panelHandle);
}

void ToolSession::onLine(int, int control, const char *line, void *context)
{
    auto *self = static_cast<ToolSession *>(context);
    if (control == TB_OUTTEXT) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    } else if (control == TB_COMMTEXT) {
        // Bounded: a flooding detector must not fill the memory; a command's answer is far shorter.
        if (self->console_.size() >= CONSOLE_LINE_LIMIT) {
            self->console_.pop_front();
            ++self->consoleDropped_;
        }
        self->console_.emplace_back(line);
        if (self->echo_) {
            std::fprintf(stderr, "%s\n", line);
            std::fflush(stderr);
        }
    }
}

int ToolSession::onQuestion(const char *title, const char *message, void *context)
{
    auto *self = static_cast<ToolSession *>(context);
    bool tag = std::strcmp(title, TAG_IN_USE_TITLE) == 0;
    bool yes = tag ? self->reuseTag_ : self->replace_;
    const char *option = tag ? "--reuse-tag" : "--replace";
    std::printf("%s: %s %s (%s%s).\n", title, message, yes ? "Yes" : "No", yes ? "" : "no ", option);
    std::fflush(stdout);
    return yes ? 1 : 0;
}

void ToolSession::answerQuestions(bool replace, bool reuseTag)
{
    replace_ = replace;
    reuseTag_ = reuseTag;
}

void ToolSession::keepRecords(const std::string &location)
{
    recordsSubscription_.reset();
    records_ = std::make_unique<RecordsObserver>(location, ComPortDescription);
    recordsSubscription_ = std::make_unique<SequenceSubscription>(records_.get());
}

void ToolSession::publishLive(const std::string &location, std::chrono::milliseconds heartbeat)
{
    liveSubscription_.reset();
    live_ = std::make_unique<BenchLive>(location, false, app.comPort, heartbeat);
    liveSubscription_ = std::make_unique<SequenceSubscription>(live_.get());
}

bool SequenceLog::onSequenceEvent(const SequenceReport &report, Refusal &)
{
    reports_.push_back(report);
    return true;
}

const SequenceReport *SequenceLog::lastSince(std::size_t mark, SequenceEvent event) const
{
    for (std::size_t i = reports_.size(); i > mark; --i)
        if (reports_[i - 1].event == event)
            return &reports_[i - 1];
    return nullptr;
}

bool ToolSession::selectPort(std::optional<int> port)
{
    int wanted = port.value_or(app.comPort);
    if (SetCtrlVal(app.panelHandle, N_COMMPORT, wanted) != 0) {
        std::printf("COM%d is not among the serial ports present (see: vt_zezezo-cli ports).\n", wanted);
        return false;
    }
    OnSelectPort(app.panelHandle, N_COMMPORT, EVENT_COMMIT, nullptr, 0, 0);
    return true;
}

bool ToolSession::connect()
{
    std::size_t before = mark();
    press(B_CONNECT);
    return isConnected() && reportSince(before, SequenceEvent::Identified) != nullptr;
}

bool ToolSession::isConnected() const
{
    char caption[16] = "";
    GetCtrlAttribute(app.panelHandle, B_CONNECT, ATTR_LABEL_TEXT, caption);
    return std::strcmp(caption, "Close") == 0;
}

void ToolSession::close()
{
    if (isConnected())
        press(B_CONNECT);
}

void ToolSession::press(int control)
{
    const struct {
        int control;
        CtrlCallbackPtr callback;
    } buttons[] = {{B_CONNECT, OnConnect}, {B_DO_PROVISIONING, OnDoProvisioning}, {B_RFD, OnRFD},
                   {B_SENDCMD, OnSendCmd}, {CB_RANDKEY, OnRandKey},          {B_EXIT, OnExit}};
    for (const auto &button : buttons)
        if (button.control == control)
            button.callback(app.panelHandle, control, EVENT_COMMIT, nullptr, 0, 0);
}

bool ToolSession::probe()
{
    if (OpenComConfig(app.comPort, nullptr, 115200, 0, 8, 1, 1024, 1024) < 0)
        return false;
    bool answered = false;
    if (InstallComCallback(app.comPort, LWRS_RXFLAG, 1, 0, vtcomm_receiver, nullptr) >= 0) {
        WakeUpExchange();
        answered = gotprompt() == 1;
    }
    CloseCom(app.comPort);
    return answered;
}

int ToolSession::finish()
{
    press(B_EXIT);
    // Exit asks the user interface to quit with its status; with no loop running that request is pending,
    // and running the user interface hands the status back at once.
    return RunUserInterface();
}
