/*
 * Blocks SIGINT and SIGTERM for the calling thread and the threads it starts later; one detached
 * thread waits for either signal, then calls stop.
 */
#include "plant/stop_signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

void WatchStopSignals(std::function<void()> stop)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, stop = std::move(stop)] {
        int received = 0;
        sigwait(&signals, &received);
        stop();
    }).detach();
}
