#include "app/app_init.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "line/utf8_path.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {
// The longest file name put behind the home folder ("/vt_zezezo.ini" and "/vt_zezezo.log").
constexpr std::size_t FILE_NAME_ROOM = 14;
}

// HOMEDRIVE (an empty value counts as set) and HOMEPATH, else $HOME, followed by the folder Veltrona.
// A folder that would not leave room for the file names is not used at all rather than cut.
void FormHomeDir(char *homeDir, std::size_t size)
{
    CopyTextN(homeDir, size, "");
    std::string driveText, pathText;
    const bool hasDrive = EnvironmentText("HOMEDRIVE", driveText);
    const char *profile = nullptr;
    const char *path = "";
    if (hasDrive) {
        if (!EnvironmentText("HOMEPATH", pathText) || pathText.empty())
            return;
        path = pathText.c_str();
        profile = driveText.c_str();
    } else {
        profile = HomeFolderFallback();
        if (!profile || !*profile)
            return;
    }
    std::size_t length = std::strlen(profile) + std::strlen(path) + 1 + std::strlen("Veltrona");
    if (length + FILE_NAME_ROOM >= size)
        return;
    FormatTextN(homeDir, size, "%s%s%cVeltrona", profile, path, PATH_SEPARATOR);
}

bool MakeHomeDir(const char *homeDir)
{
    if (!homeDir || homeDir[0] == '\0')
        return false;
    MakeDir(homeDir);  // fails harmlessly when the folder is there already
    std::error_code error;
    return std::filesystem::is_directory(Utf8Path(homeDir), error);
}

std::string HomeFilePath(const char *homeDir, const char *fileName)
{
    if (!homeDir || homeDir[0] == '\0')
        return fileName;
    return std::string(homeDir) + PATH_SEPARATOR + fileName;
}
