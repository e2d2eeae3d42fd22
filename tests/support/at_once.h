// Several processes doing the same work at the same moment, as a station's workers do.
#pragma once

#include <functional>

// Forks `processes` children, lets them all start `work(index)` together and waits for them; returns
// how many did not end with `work` returning true.
int RunAtOnce(int processes, const std::function<bool(int index)> &work);
