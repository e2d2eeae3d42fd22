/*
 * Copies CB_LOG2FILE's value into app.logToFile and, when logging is wanted but no log is open,
 * opens the S_LOGFILE path for appending text and keeps its handle.
 */
#include "provisioning/log_records.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "provisioning/fmtio.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int CheckLogFile()
{
    GetCtrlVal(app.panelHandle, CB_LOG2FILE, &app.logToFile);
    // An already open log is reused, even if S_LOGFILE has changed since it was opened.
    if (app.logToFile && !app.logFileOpen) {
        GetCtrlVal(app.panelHandle, S_LOGFILE, app.logPath);
        int handle = CVI_OpenFile(app.logPath, FMTIO_WRITE_ONLY, FMTIO_APPEND, FMTIO_TEXT);
        if (handle < 0) {
            char message[256];
            FormatText(message, "Open Log File Error: %s", GetFmtIOErrorString(GetFmtIOError()));
            AppendTextBox(TB_OUTTEXT, message);
            // Logging was asked for: provisioning a device whose record cannot be kept would lose its key.
            return handle;
        }
        app.logFileHandle = handle;
        app.logFileOpen = 1;
    }
    return 0;
}
