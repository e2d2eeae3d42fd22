// The parts of the utility services that differ by platform (utility_posix.cpp, utility_win.cpp).
#pragma once

#include <ctime>

// The local time now, broken down; thread-safe.
std::tm LocalNow();
