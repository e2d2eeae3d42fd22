#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/settings_file.h"
#include "line/utf8_path.h"
#include "link/rs232.h"
#include "provisioning/fmtio.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

// Releases the port, saves the settings and closes the log; a sequence waiting meanwhile runs to its end.
// A save that failed is told before the window goes, since the technician is the one who can free the
// disk or fix the folder, and the tool then ends with status 1 for whatever started it.
int OnExit(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (app.comOpen == 1) {
        CloseCom(app.comPort);
        app.comOpen = 0;
    }
    int exitStatus = 0;
    if (WriteIniFile() < 0) {
        char message[2048];
        FormatText(message, "The settings could not be saved to %s.", WholePath(app.iniPath).c_str());
        MessagePopup("Settings not saved", message);
        exitStatus = 1;
    }
    if (app.logFileOpen == 1) {
        CVI_CloseFile(app.logFileHandle);
        app.logFileOpen = 0;
    }
    QuitUserInterface(exitStatus);
    return 0;
}
