// The settings file "vt_zezezo.ini": read once at start-up, written once at Exit.
#pragma once

int ReadIniFile();
// 0 when the file was written or is deliberately left alone (read-only, or read only in part at start-up);
// otherwise the settings file service's negative status.
int WriteIniFile();
