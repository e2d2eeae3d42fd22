/*
 * Connects to and disconnects from the detector's serial port through the Connect button. The
 * button's label picks the direction. Opening holds a SequenceLock while it opens the port,
 * installs the receive and port-lost callbacks, publishes Connecting, arms the controls and runs
 * identification. Closing publishes Closed and puts the controls back. app.comPort and app.comOpen
 * are the state shared with the rest of the link code.
 */
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/console.h"
#include "link/identification.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "link/sequence_lock.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>
#include <string>

namespace {

void CloseConnection(int panel)
{
    CloseCom(app.comPort);
    app.comOpen = 0;
    // The report carries the port so that listeners know which connection ended.
    SequenceReport closed;
    closed.event = SequenceEvent::Closed;
    closed.comPort = app.comPort;
    PublishSequenceEvent(closed);

    SetCtrlAttribute(panel, B_SENDCMD, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, B_DO_PROVISIONING, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, B_RFD, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, N_COMMPORT, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, B_CONNECT, ATTR_LABEL_TEXT, "Connect");
    SequenceLock::LockConnect(panel);
}

// The detector was unplugged: the read error has closed the port; the window closes as Close would,
// so one press of Connect identifies the next detector.
void OnPortLost(int port, void *)
{
    // CloseConnection clears comOpen, so a repeated loss report, or one for a port other than the
    // open one, does nothing.
    if (!app.comOpen || port != app.comPort)
        return;
    CloseConnection(app.panelHandle);
    // The longest text is 19 + 11 digits of an int + 9 = 39 characters plus the NUL, which fits in
    // 64 bytes.
    char message[64];
    FormatText(message, "The detector on COM%d is gone.", port);
    AppendTextBox(TB_OUTTEXT, message);
}

void OpenConnection(int panel)
{
    // The lock lives until this function returns, so it also covers DetectVersion.
    SequenceLock lock(panel);
    ResetTextBox(panel, TB_OUTTEXT, "");
    ResetTextBox(panel, TB_COMMTEXT, "");
    // The number typed in N_COMMPORT replaces app.comPort before the open.
    GetCtrlVal(panel, N_COMMPORT, &app.comPort);

    // Opens at 115200 baud, no parity, 8 data bits and 1 stop bit, with 1024-byte input and output
    // queues.
    if (OpenComConfig(app.comPort, nullptr, 115200, 0, 8, 1, 1024, 1024) < 0) {
        AppendTextBox(TB_OUTTEXT, "Can not open the specified CommPort!");
        // The reason is added as "COM<n> <reason>." only when ComOpenFailure gives one.
        if (const std::string why = ComOpenFailure(app.comPort); !why.empty())
            AppendTextBox(TB_OUTTEXT, ("COM" + std::to_string(app.comPort) + " " + why + ".").c_str());
        return;
    }
    // If this fails, the port is closed again with comOpen still 0 and the controls unchanged, so
    // Connect can simply be pressed again.
    if (InstallComCallback(app.comPort, LWRS_RXFLAG, 1, 0, vtcomm_receiver, nullptr) < 0) {
        CloseCom(app.comPort);
        return;
    }
    InstallComLostCallback(app.comPort, OnPortLost, nullptr);
    // comOpen becomes 1 only after both callbacks are in place.
    app.comOpen = 1;
    SequenceReport connecting;
    connecting.event = SequenceEvent::Connecting;
    connecting.comPort = app.comPort;
    PublishSequenceEvent(connecting);

    // B_DO_PROVISIONING is not undimmed here; only the close path touches it.
    SetCtrlAttribute(panel, B_SENDCMD, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, B_RFD, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, N_COMMPORT, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, B_CONNECT, ATTR_LABEL_TEXT, "Close");

    // Clears the previous detector's IDs before identification runs for the new one.
    SetCtrlVal(panel, T_HWID, "");
    SetCtrlVal(panel, T_SWID, "");

    DetectVersion();
}

}  // namespace

int OnConnect(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    (void)callbackData;
    (void)eventData1;
    (void)eventData2;
    if (event != EVENT_COMMIT)
        return 0;

    char label[32] = "";
    GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, label);
    // Any label other than "Connect" closes the connection, and that path does not check the
    // sequence lock.
    if (std::strcmp(label, "Connect") != 0)
        CloseConnection(panel);
    else if (!SequenceLock::Held()) {
        OpenConnection(panel);
        // Whatever identification found, the next scan replaces the tag instead of adding to it.
        SetActiveCtrl(panel, S_DEVICE_TAG);
    }
    return 0;
}
