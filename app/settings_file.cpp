#include "app/settings_file.h"

#include "app/app_state.h"
#include "app/inifile.h"
#include "line/utf8_path.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char SECTION[] = "vt_zezezo";

bool SettingsFileReadOnly()
{
    std::error_code error;
    auto status = std::filesystem::status(Utf8Path(app.iniPath), error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

// Reads the settings file once at start-up and takes the four values the tool keeps.
int ReadIniFile()
{
    app.iniHandle = Ini_New(0);
    if (!app.iniHandle)
        return -1;

    int status = Ini_ReadFromFile(app.iniHandle, app.iniPath);

    if (status == 0) {
        IniText ini = app.iniHandle;
        if (Ini_ItemExists(ini, SECTION, "CommPort"))
            Ini_GetInt(ini, SECTION, "CommPort", &app.comPort);
        if (Ini_ItemExists(ini, SECTION, "JoinKey"))
            Ini_GetStringIntoBuffer(ini, SECTION, "JoinKey", app.joinKey, sizeof app.joinKey);
        if (Ini_ItemExists(ini, SECTION, "YPIF_Dir"))
            Ini_GetStringIntoBuffer(ini, SECTION, "YPIF_Dir", app.ypifDir, sizeof app.ypifDir);
        if (Ini_ItemExists(ini, SECTION, "LogFileName"))
            Ini_GetStringIntoBuffer(ini, SECTION, "LogFileName", app.logPath, sizeof app.logPath);
        return 0;
    }

    if (status == INI_ERR_OPEN_READ || status == INI_ERR_FILE_NOT_FOUND)
        return 0;

    // Only part of the file was read: writing that back at Exit would destroy the rest of it,
    // so drop the object and leave the file alone.
    Ini_Dispose(app.iniHandle);
    app.iniHandle = nullptr;
    return -1;
}

// Puts the six values into the settings read at start-up and writes the whole file back.
int WriteIniFile()
{
    GetCtrlVal(app.panelHandle, S_JOIN_KEY, app.joinKey);
    GetCtrlVal(app.panelHandle, S_YPIF_DIR, app.ypifDir);
    GetCtrlVal(app.panelHandle, S_LOGFILE, app.logPath);

    IniText ini = app.iniHandle;
    if (!ini)
        return 0;  // no object, or a file that could not be read whole: leave the file as it is
    Ini_PutInt(ini, SECTION, "CommPort", app.comPort);
    Ini_PutInt(ini, SECTION, "NetworkID", app.networkId);
    Ini_PutString(ini, SECTION, "DeviceTag", app.deviceTag);
    Ini_PutString(ini, SECTION, "JoinKey", app.joinKey);
    Ini_PutString(ini, SECTION, "YPIF_Dir", app.ypifDir);
    Ini_PutString(ini, SECTION, "LogFileName", app.logPath);

    // A settings file without its owner's write bit was fixed on purpose: it is left as it is, unreported.
    if (SettingsFileReadOnly())
        return 0;
    return Ini_WriteToFile(ini, app.iniPath);
}

std::string RecordsDatabaseSetting()
{
    char value[2048] = "";
    if (app.iniHandle)
        Ini_GetStringIntoBuffer(app.iniHandle, SECTION, "RecordsDatabase", value, sizeof value);
    return value;
}
