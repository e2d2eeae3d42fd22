#include "app/app_init.h"

// Windows names the profile by HOMEDRIVE and HOMEPATH only; a HOME set by a POSIX shell is not the profile.
const char *HomeFolderFallback()
{
    return nullptr;
}
