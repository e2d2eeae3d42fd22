#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/rs232.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t MAX_COMMAND_LENGTH = 510;  // the CR and the NUL take the last two bytes

}  // namespace

int OnSendCmd(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;

    char command[512] = "";
    GetCtrlVal(panel, S_COMMAND, command);
    command[MAX_COMMAND_LENGTH] = '\0';  // a longer text is cut, so its CR still fits
    AppendFormat(command, "\r");
    ComWrt(app.comPort, command, static_cast<int>(std::strlen(command)));
    return 0;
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
