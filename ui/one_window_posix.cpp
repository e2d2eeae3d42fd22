#include "ui/one_window.h"

#include <cstdio>

// A desktop here gives no program the right to raise another's window; a terminal shows standard error.
void SayAlreadyRunning(const char *title, qint64 pid)
{
    if (pid > 0)
        std::fprintf(stderr, "%s is running already (process %lld): use its window.\n", title,
                     static_cast<long long>(pid));
    else
        std::fprintf(stderr, "%s is running already: use its window.\n", title);
}
