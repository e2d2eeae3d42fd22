#include "link/rs232_platform.h"

#include "app/fixed_text.h"

bool RealDevicePath(const char *name, char (&path)[4096])
{
    // Device names are no links there.
    CopyText(path, name);
    return true;
}
