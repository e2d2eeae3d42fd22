#include "link/rs232_platform.h"

#include <climits>
#include <cstdlib>

bool RealDevicePath(const char *name, char (&path)[4096])
{
    return realpath(name, path) != nullptr;
}
