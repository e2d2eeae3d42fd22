/*
 * Reads and writes the station window's own INI file, and finds the records store from the tool's
 * settings file. Each load or save opens a fresh INI object through IniScope, which disposes of it
 * when the function returns, so no handle is shared between calls. Saving reads the existing file
 * first, so items other than the three the station writes survive the rewrite.
 */
#include "station/window/station_settings.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "app/inifile.h"
#include "app/utility.h"
#include "line/utf8_path.h"
#include "records/records_store.h"

#include <sstream>

namespace {

constexpr char SECTION[] = "vt_zezezo_station";
constexpr char FILE_NAME[] = "vt_zezezo_station.ini";

// Owns one INI object for the length of a load or a save.
struct IniScope {
    // Ini_New may give a null handle, so every caller checks handle before using it.
    IniText handle = Ini_New(0);
    ~IniScope() { Ini_Dispose(handle); }
};

std::string ReadString(IniText ini, const char *item)
{
    // The buffer starts empty, so the returned string is well formed even when nothing is copied
    // into it.
    char buffer[PATH_SIZE] = "";
    Ini_GetStringIntoBuffer(ini, SECTION, item, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

std::string StationSettingsPath()
{
    char home[PATH_SIZE] = "";
    FormHomeDir(home, sizeof home);
    // A home path too long for a PATH_SIZE buffer is treated like a home folder that cannot be
    // made.
    std::string path = HomeFilePath(home, FILE_NAME);
    // Without a home folder, the working directory the station started in, named whole in every message.
    if (path.size() >= PATH_SIZE || !MakeHomeDir(home))
        return WholePath(FILE_NAME);
    return path;
}

StationWindowSettings LoadStationSettings(const std::string &path)
{
    StationWindowSettings settings;
    IniScope ini;
    if (!ini.handle || Ini_ReadFromFile(ini.handle, path.c_str()) != 0)
        return settings;
    // Ports are stored comma-separated; empty pieces, as in "COM3,,COM4" or after a trailing
    // comma, are skipped.
    std::istringstream ports(ReadString(ini.handle, "Ports"));
    for (std::string port; std::getline(ports, port, ',');)
        if (!port.empty())
            settings.ports.push_back(port);
    int networkId = 0;
    // A NetworkID that is unreadable or outside 0 to 65535 keeps the default 0 rather than failing
    // the load.
    if (Ini_GetInt(ini.handle, SECTION, "NetworkID", &networkId) == 1 && networkId >= 0 && networkId <= 65535)
        settings.networkId = networkId;
    settings.batchFolder = ReadString(ini.handle, "BatchFolder");
    return settings;
}

bool SaveStationSettings(const std::string &path, const StationWindowSettings &settings)
{
    IniScope ini;
    if (!ini.handle)
        return false;
    int read = Ini_ReadFromFile(ini.handle, path.c_str());
    // A missing file is not an error: the save starts from the empty object and creates the file.
    if (read != 0 && read != INI_ERR_FILE_NOT_FOUND)
        return false;  // a file read only in part is left as it is
    std::string ports;
    // Joins with commas in the form LoadStationSettings splits: {"COM3","COM4"} gives "COM3,COM4".
    for (const std::string &port : settings.ports)
        ports += (ports.empty() ? "" : ",") + port;
    // && stops at the first put that fails, so the file is written only when all three items were
    // set.
    return Ini_PutString(ini.handle, SECTION, "Ports", ports.c_str()) == 0 &&
           Ini_PutInt(ini.handle, SECTION, "NetworkID", settings.networkId) == 0 &&
           Ini_PutString(ini.handle, SECTION, "BatchFolder", settings.batchFolder.c_str()) == 0 &&
           Ini_WriteToFile(ini.handle, path.c_str()) == 0;
}

std::string StationRecordsLocation()
{
    char home[PATH_SIZE] = "";
    FormHomeDir(home, sizeof home);
    std::string toolSettings = HomeFilePath(home, SETTINGS_FILE_NAME);
    IniScope ini;
    // Stays empty when the tool's settings file cannot be read; RecordsLocation then receives the
    // empty value.
    char database[2048] = "";
    if (ini.handle && Ini_ReadFromFile(ini.handle, toolSettings.c_str()) == 0)
        Ini_GetStringIntoBuffer(ini.handle, "vt_zezezo", "RecordsDatabase", database, sizeof database);
    return RecordsLocation(std::nullopt, database, home);
}
