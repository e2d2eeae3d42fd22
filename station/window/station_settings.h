// What the station window remembers between runs: vt_zezezo_station.ini in the home folder, section
// [vt_zezezo_station]. The single-port tool's vt_zezezo.ini is never touched.
#pragma once

#include <string>
#include <vector>

struct StationWindowSettings {
    std::vector<std::string> ports;  // the ticked ports
    int networkId = 0;
    std::string batchFolder;         // where Open... starts
};

// The file's path: in the home folder, or the whole path of the name in the working directory when there is none.
std::string StationSettingsPath();
// Missing file or items leave the defaults.
StationWindowSettings LoadStationSettings(const std::string &path);
// Keeps everything else in the file; false when it could not be written.
bool SaveStationSettings(const std::string &path, const StationWindowSettings &settings);

// The records store the workers write to: RecordsDatabase of the tool's settings file (only read), else
// the default store in the home folder.
std::string StationRecordsLocation();
