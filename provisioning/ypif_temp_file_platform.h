// Exclusive creation of an export's temporary file (ypif_temp_file_posix.cpp, ypif_temp_file_win.cpp).
#pragma once

int ProcessId();

// Creates the empty file `name`, failing when it exists; 0, or the errno value of the failure.
int CreateNewEmptyFile(const char *name);
