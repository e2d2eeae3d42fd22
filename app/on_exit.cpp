#include "app/app_state.h"
#include "app/settings_file.h"
#include "link/rs232.h"
#include "provisioning/fmtio.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

// Releases the port, saves the settings and closes the log; a sequence waiting meanwhile runs to its end.
int OnExit(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (app.comOpen == 1) {
        CloseCom(app.comPort);
        app.comOpen = 0;
    }
    WriteIniFile();
    if (app.logFileOpen == 1) {
        CVI_CloseFile(app.logFileHandle);
        app.logFileOpen = 0;
    }
    QuitUserInterface(0);
    return 0;
}
