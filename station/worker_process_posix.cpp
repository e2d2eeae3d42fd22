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
        // A process group of its own keeps the terminal's Ctrl-C away from the worker; a station that dies
        // stops its workers, each after its detector in hand (SIGTERM, as a first Ctrl-C).
        setpgid(0, 0);
        // Held until the worker watches them: a station that dies while its worker starts stops the worker
        // the same orderly way, never by the signal's default.
        sigset_t stops;
        sigemptyset(&stops);
        for (int stop : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&stops, stop);
        sigprocmask(SIG_BLOCK, &stops, nullptr);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    });
}
