#include "cli/worker_platform.h"

// The offscreen platform, as the command line itself uses: the one plugin shipped for programs that draw nothing.
const char *WorkerQtPlatform() { return "offscreen"; }
