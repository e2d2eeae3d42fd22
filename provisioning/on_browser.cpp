/*
 * Picks a log file through a file dialog while no sequence holds the lock, puts its path in
 * S_LOGFILE and closes any open log.
 */
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/sequence_lock.h"
#include "provisioning/fmtio.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int OnBrowser(int /*panel*/, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/)
{
    if (event != EVENT_COMMIT || SequenceLock::Held())
        return 0;
    char path[PATH_SIZE] = "";
    // Failures come back negative and are shown in the words of GetUILErrorString.
    int result = FileSelectPopup("", "*.log", "*.log;*.txt", "Select Existing or Enter New File", VAL_OK_BUTTON, 0, 0,
                                 1, 0, path);
    if (result < 0) {
        char message[256];
        FormatText(message, "Select file error: %s", GetUILErrorString(result));
        AppendTextBox(TB_OUTTEXT, message);
    } else if (result == 1 || result == 2) {
        SetCtrlVal(app.panelHandle, S_LOGFILE, path);
        AppendTextBox(TB_OUTTEXT, result == 1 ? "Provisioning's log will be appended to selected file."
                                              : "Provisioning's log will be written to selected file.");
        // The next run or reset opens the file now named in S_LOGFILE.
        if (app.logFileOpen) {
            CVI_CloseFile(app.logFileHandle);
            app.logFileOpen = 0;
        }
    }
    return 0;
}
