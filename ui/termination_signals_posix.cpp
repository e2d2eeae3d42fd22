#include "ui/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};  // written by the signal handler, read on the user-interface thread

void onSignal(int signal)
{
    // The handler may interrupt any call between its failure and the caller's look at errno.
    int savedErrno = errno;
    char byte = signal == SIGINT ? 'i' : 't';
    ssize_t ignored = write(wakeFds[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

}  // namespace

void WatchTerminationSignals(const std::function<void(bool fromTerminal)> &onRequest)
{
    if (wakeFds[0] >= 0 || pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onRequest] {
        char bytes[16];
        int interrupts = 0;
        bool other = false;
        for (ssize_t got = 0; (got = read(wakeFds[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < got; ++i) {
                interrupts += bytes[i] == 'i' ? 1 : 0;
                other = other || bytes[i] != 'i';
            }
        if (other)
            onRequest(false);
        for (int i = 0; i < interrupts; ++i)
            onRequest(true);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A process started with them held (a station's worker) gets now those that came meanwhile.
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&watched, signal);
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}
