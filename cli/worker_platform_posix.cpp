#include "cli/worker_platform.h"

// The minimal platform loads no fonts: reading the font configuration was about a fifth of a worker's start.
const char *WorkerQtPlatform() { return "minimal"; }
