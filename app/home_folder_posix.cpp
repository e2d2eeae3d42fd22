#include "app/app_init.h"

#include <cstdlib>

const char *HomeFolderFallback()
{
    return std::getenv("HOME");
}
