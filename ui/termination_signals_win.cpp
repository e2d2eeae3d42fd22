#include "ui/termination_signals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

// Set once, before the handler is installed, and read by the console's handler thread.
std::function<void(bool)> *request = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !request)
        return FALSE;
    std::function<void(bool)> onRequest = *request;
    bool fromTerminal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    QMetaObject::invokeMethod(application, [onRequest, fromTerminal] { onRequest(fromTerminal); },
                              Qt::QueuedConnection);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // Closing the console, logout and shutdown end the process when this handler returns: give the tool the
    // few seconds Windows allows to save its settings.
    Sleep(4000);
    return TRUE;
}

}  // namespace

void WatchTerminationSignals(const std::function<void(bool fromTerminal)> &onRequest)
{
    if (request)
        return;
    request = new std::function<void(bool)>(onRequest);  // the handler may run until the process ends
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
