#pragma once

#include <functional>

// A termination request (logout, kill, Ctrl-C) is handed to `onRequest` on the user-interface thread,
// so the tool can end the way its Exit button ends it. `fromTerminal` is true for each Ctrl-C (or Break)
// typed at the console, the one deliberate stop; logout, kill and a lost parent come as one false call per
// burst, however many signals it holds.
void WatchTerminationSignals(const std::function<void(bool fromTerminal)> &onRequest);
