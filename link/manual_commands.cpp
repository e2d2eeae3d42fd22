#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/command_history.h"
#include "link/rs232.h"
#include "link/sequence_lock.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t MAX_COMMAND_LENGTH = 510;  // the CR and the NUL take the last two bytes

CommandHistory &SentCommands()
{
    static CommandHistory history;
    return history;
}

bool Dimmed(int panel, int control)
{
    int dimmed = 1;
    GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed);
    return dimmed != 0;
}

}  // namespace

int OnSendCmd(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT || SequenceLock::Held())
        return 0;

    char command[512] = "";
    GetCtrlVal(panel, S_COMMAND, command);
    command[MAX_COMMAND_LENGTH] = '\0';  // a longer text is cut, so its CR still fits
    std::string text = command;
    AppendFormat(command, "\r");
    if (ComWrt(app.comPort, command, static_cast<int>(std::strlen(command))) >= 0)
        SentCommands().Add(text);
    return 0;
}

// Return sends the command as Send Command does, when that button may be pressed; Up and Down walk
// through the commands sent before.
int OnCommandKey(int panel, int, int event, void *, int key, int)
{
    if (event != EVENT_KEYPRESS)
        return 0;
    switch (key) {
    case VKEY_RETURN:
        if (!Dimmed(panel, B_SENDCMD))
            OnSendCmd(panel, B_SENDCMD, EVENT_COMMIT, nullptr, 0, 0);
        return 1;
    case VKEY_UP:
        SetCtrlVal(panel, S_COMMAND, SentCommands().Older().c_str());
        return 1;
    case VKEY_DOWN:
        SetCtrlVal(panel, S_COMMAND, SentCommands().Newer().c_str());
        return 1;
    default:
        return 0;
    }
}

int OnTest(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;

    char name[128] = "";
    GetCtrlVal(app.panelHandle, S_COMMAND, name);  // a longer name is cut to 127 characters
    if (const char *value = std::getenv(name))
        AppendTextBox(TB_OUTTEXT, value);
    return 0;
}
