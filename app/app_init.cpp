/*
 * Prepares the tool at start: forms and enters the home folder, points the settings, log and ypif
 * paths into it, then reads the settings, makes the ypif folder current and fills the panel and
 * port list. When the home folder can't be made or entered, the paths keep AppState's bare-name
 * defaults and ypifDir stays empty.
 */
#include "app/app_init.h"
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/settings_file.h"
#include "app/utility.h"
#include "link/port_discovery.h"
#include "ui/controls.h"
#include "ui/uil.h"

namespace {

// Makes the home folder the working directory, creating it when needed; reports nothing.
bool EnterHomeFolder()
{
    // Library error breaks are off while making and entering the folder, since a failure there is
    // an expected outcome; the previous setting is restored afterwards.
    int previous = SetBreakOnLibraryErrors(0);
    bool entered = MakeHomeDir(app.homeDir) && SetDir(app.homeDir) == 0;
    SetBreakOnLibraryErrors(previous);
    return entered;
}

void SetUpPanel()
{
    int panel = app.panelHandle;
    SetPanelAttribute(panel, ATTR_HEIGHT, PANEL_HEIGHT_COLLAPSED);
    SetCtrlAttribute(panel, B_MORE, ATTR_LABEL_TEXT, "More");
    SetCtrlVal(panel, T_HWID, "");
    SetCtrlVal(panel, T_SWID, "");
    SetCtrlVal(panel, N_NETWORK_ID, 0);
    SetCtrlVal(panel, S_DEVICE_TAG, "");
    SetCtrlVal(panel, S_JOIN_KEY, app.joinKey);
    SetCtrlAttribute(panel, S_JOIN_KEY, ATTR_JOIN_KEY_FLAG, 1);
    SetCtrlVal(panel, S_YPIF_DIR, app.ypifDir);
    SetCtrlVal(panel, S_LOGFILE, app.logPath);
    SetCtrlVal(panel, CB_LOG2FILE, app.logToFile);
    SetCtrlVal(panel, CB_RANDKEY, app.randomKey);
    SetPanelAttribute(panel, ATTR_TITLE, app.windowTitle);
}

}  // namespace

int AppInit()
{
    FormHomeDir(app.homeDir, sizeof app.homeDir);

    if (EnterHomeFolder()) {
        CopyText(app.iniPath, HomeFilePath(app.homeDir, SETTINGS_FILE_NAME).c_str());
        // FormHomeDir leaves room for the separator plus this 13-character name, so the log path
        // is never cut short.
        FormatText(app.logPath, "%s%cvt_zezezo.log", app.homeDir, PATH_SEPARATOR);
        CopyText(app.ypifDir, app.homeDir);
    }

    ReadIniFile();

    SetDir(app.ypifDir);
    app.logFileOpen = 0;

    SetUpPanel();
    ScanSerialComm(app.panelHandle, N_COMMPORT, app.comPort);
    return 0;
}
