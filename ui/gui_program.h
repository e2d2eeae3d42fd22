// What a windowed program does before its QApplication exists, as each system needs it.
#pragma once

// False, after telling the user in a message box, when a file the windows need is missing beside the
// program (Qt's own box for a missing platform plugin speaks of reinstalling Qt).
bool GuiProgramCanStart(const char *programName);
// Qt's diagnostics go where a user finds them: on Windows a GUI program has no console, so they go to
// vt_zezezo-diagnostics.log in the home folder, and a fatal one also to a message box. Elsewhere they stay on
// standard error.
void SendDiagnosticsToHomeLog();
