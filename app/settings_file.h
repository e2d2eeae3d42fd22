// The settings file "vt_zezezo.ini": read once at start-up, written once at Exit.
#pragma once

int ReadIniFile();
// 0 when the file was written or is deliberately left alone (read-only, or read only in part at start-up);
// otherwise the settings file service's negative status.
int WriteIniFile();

#include <string>

// RecordsDatabase of the settings read at start-up (a PostgreSQL URL or a file), empty when absent. The tool
// never writes this item; a rewrite keeps it as the other items it does not know.
std::string RecordsDatabaseSetting();
