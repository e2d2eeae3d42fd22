/*
 * Sets SIGPIPE to be ignored, so a write to a closed pipe fails with EPIPE.
 */
#include "cli/broken_pipe.h"

#include <csignal>

void IgnoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}
