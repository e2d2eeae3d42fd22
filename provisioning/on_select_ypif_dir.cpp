/*
 * Picks the YPIF folder through a folder dialog while no sequence holds the lock, enters it, and
 * records it in app.ypifDir and S_YPIF_DIR only once it has been entered.
 */
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "link/sequence_lock.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int OnSelectYPIF_Dir(int /*panel*/, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                     int /*eventData2*/)
{
    if (event != EVENT_COMMIT || SequenceLock::Held())
        return 0;
    char path[PATH_SIZE] = "";
    int result = DirSelectPopup(app.ypifDir, "Select Folder to store log file & YPIF file", 1, 1, path);
    if (result < 0) {
        char message[256];
        FormatText(message, "Select file error: %s", GetUILErrorString(result));
        AppendTextBox(TB_OUTTEXT, message);
    } else if (result == 1) {
        // YPIF files are written by relative name, so the folder must become the working directory.
        int previous = SetBreakOnLibraryErrors(0);
        int entered = SetDir(path);
        SetBreakOnLibraryErrors(previous);
        // A folder that SetDir refuses is dropped without a message, so app.ypifDir and its field
        // keep naming the previous folder.
        if (entered == 0) {
            CopyText(app.ypifDir, path);
            SetCtrlVal(app.panelHandle, S_YPIF_DIR, app.ypifDir);
        }
    }
    return 0;
}
