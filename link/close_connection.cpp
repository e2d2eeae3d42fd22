#include "link/console.h"

#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>

// Closes through OnConnect only while B_CONNECT reads "Close": when the user pressed Close during
// the last wait, OnConnect would otherwise open the port again and identify the device anew.
void CloseConnectionAfterSequence(int panel)
{
    char caption[32] = "";
    GetCtrlAttribute(panel, B_CONNECT, ATTR_LABEL_TEXT, caption);
    if (std::strcmp(caption, "Connect") != 0)
        OnConnect(panel, B_CONNECT, EVENT_COMMIT, nullptr, 0, 0);
}
