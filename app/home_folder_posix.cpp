/*
 * Reads environment variables as they are on POSIX systems, with $HOME as the home-folder
 * fallback.
 */
#include "app/app_init.h"

#include <cstdlib>

bool EnvironmentText(const char *name, std::string &value)
{
    const char *text = std::getenv(name);
    if (!text)
        return false;
    value = text;
    return true;
}

const char *HomeFolderFallback()
{
    return std::getenv("HOME");
}
