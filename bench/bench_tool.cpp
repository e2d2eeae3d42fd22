/*
 * Drives the tool's main panel without a person, for benchmarks. StartTool loads and shows the
 * panel, keeps the lines written to TB_OUTTEXT and says yes to every confirmation; StopTool closes
 * an open port and removes both hooks. In between, Press and SelectPort call the controls'
 * callbacks directly with EVENT_COMMIT.
 */
#include "bench/bench_tool.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <cstdlib>
#include <cstring>

namespace {

// Grows for the whole run and is never cleared, so callers check from a mark taken with
// Messages().size().
std::vector<std::string> messages;

void OnLine(int, int control, const char *line, void *)
{
    // Only messages: console lines go by unseen, as they would in the tool.
    if (control == TB_OUTTEXT)
        messages.emplace_back(line);
}

int AnswerYes(const char *, const char *, void *)
{
    return 1;
}

}  // namespace

void StartTool()
{
    SetTextBoxObserver(OnLine, nullptr);
    SetConfirmAnswerer(AnswerYes, nullptr);
    app.panelHandle = LoadPanel(0, "vt_rpr.uir", MPANEL);
    AppInit();
    DisplayPanel(app.panelHandle);
    ProcessSystemEvents();
}

void StopTool()
{
    if (PortIsOpen())
        Press(B_CONNECT);
    SetTextBoxObserver(nullptr, nullptr);
    SetConfirmAnswerer(nullptr, nullptr);
    DiscardPanel(app.panelHandle);
}

bool SelectPort(int port)
{
    if (SetCtrlVal(app.panelHandle, N_COMMPORT, port) != 0)
        return false;
    OnSelectPort(app.panelHandle, N_COMMPORT, EVENT_COMMIT, nullptr, 0, 0);
    return true;
}

void Press(int control)
{
    const struct {
        int control;
        CtrlCallbackPtr callback;
    } buttons[] = {{B_CONNECT, OnConnect}, {B_DO_PROVISIONING, OnDoProvisioning}, {B_RFD, OnRFD},
                   {B_SENDCMD, OnSendCmd}, {CB_RANDKEY, OnRandKey}};
    for (const auto &button : buttons)
        if (button.control == control)
            button.callback(app.panelHandle, control, EVENT_COMMIT, nullptr, 0, 0);
}

bool PortIsOpen()
{
    char caption[16] = "";
    GetCtrlAttribute(app.panelHandle, B_CONNECT, ATTR_LABEL_TEXT, caption);
    return std::strcmp(caption, "Close") == 0;
}

const std::vector<std::string> &Messages()
{
    return messages;
}

bool SawSince(std::size_t mark, const char *prefix)
{
    for (std::size_t i = mark; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0)
            return true;
    return false;
}

const char *TextOption(int argc, char **argv, const char *name, const char *fallback)
{
    // i + 1 < argc keeps a name given last from reading past argv; the first match wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

double NumberOption(int argc, char **argv, const char *name, double fallback)
{
    const char *text = TextOption(argc, argv, name, nullptr);
    // atof gives 0 for text that is no number, so a bad value counts as 0, not as the fallback.
    return text ? std::atof(text) : fallback;
}
