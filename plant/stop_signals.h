// Ctrl-C and a service manager's SIGTERM stop the server cleanly.
#pragma once

#include <functional>

// Call before any thread starts: the signals then reach only the watcher, which calls `stop` once.
void WatchStopSignals(std::function<void()> stop);
