#include "station/worker_process.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

void KeepWithStation(QProcess &worker)
{
    worker.setChildProcessModifier([] {
        // A process group of its own keeps the terminal's Ctrl-C away from the worker.
        setpgid(0, 0);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
}
