#include "station/open_files.h"

// Windows has no per-process descriptor limit to raise for pipes to child processes.
long RaiseOpenFileLimit()
{
    return 0;
}
