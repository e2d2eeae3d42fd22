// The settings file "vt_zezezo.ini": read once at start-up, written once at Exit.
#pragma once

int ReadIniFile();
int WriteIniFile();
