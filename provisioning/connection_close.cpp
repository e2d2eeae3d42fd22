/*
 * Reads the button caption into a 32-byte buffer; any caption other than Connect, including an
 * empty one that was never read, triggers OnConnect.
 */
#include "provisioning/connection_close.h"

#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>

void CloseConnectionAfterSequence(int panel)
{
    char caption[32] = "";
    GetCtrlAttribute(panel, B_CONNECT, ATTR_LABEL_TEXT, caption);
    if (std::strcmp(caption, "Connect") != 0)
        OnConnect(panel, B_CONNECT, EVENT_COMMIT, nullptr, 0, 0);
}
