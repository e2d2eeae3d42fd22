#pragma once

#include <functional>

// A termination request (logout, kill, Ctrl-C) is handed to `onRequest` on the user-interface thread,
// so the tool can end the way its Exit button ends it.
void WatchTerminationSignals(const std::function<void()> &onRequest);
