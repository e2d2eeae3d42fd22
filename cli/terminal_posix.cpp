/*
 * Reads the terminal's width with TIOCGWINSZ; a SIGWINCH handler sets a flag that TerminalResized
 * clears, so several resizes between checks report once.
 */
#include "cli/terminal.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t resized = 0;

void OnResize(int)
{
    resized = 1;
}

}  // namespace

int TerminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void WatchTerminalResize()
{
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool TerminalResized()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}
