// Qt's own messages in a port's worker (the runtime folder's owner or mode, a driver's notice) say something
// about the program, not about the detector: they go to vt_zezezo-diagnostics.log in the home folder, each
// with its port, so the station never shows one as that port's message. An error that ends the worker also
// stays on standard error, where the station reads why a worker could not start.
#pragma once

// Installed before the worker's QApplication, which is where Qt first warns. Without a home folder Qt's
// own handler stays.
void SendWorkerDiagnosticsToHomeLog(int port);

// The diagnostics log grows to this size; then it starts anew and the former one is kept beside it.
inline constexpr long long DIAGNOSTICS_LOG_LIMIT = 1024LL * 1024;
inline constexpr const char *DIAGNOSTICS_LOG_NAME = "vt_zezezo-diagnostics.log";
inline constexpr const char *DIAGNOSTICS_OLD_LOG_NAME = "vt_zezezo-diagnostics.old.log";
