#include "app/app_init.h"
#include "app/wide_text_win.h"

#include <cstdlib>

// The wide environment: the narrow one is in the ANSI code page, which can not hold every user's name.
bool EnvironmentText(const char *name, std::string &value)
{
    const wchar_t *wide = _wgetenv(WideText(name).c_str());
    if (!wide)
        return false;
    value = Utf8Text(wide);
    return true;
}

// Windows names the profile by HOMEDRIVE and HOMEPATH only; a HOME set by a POSIX shell is not the profile.
const char *HomeFolderFallback()
{
    return nullptr;
}
