#include "provisioning/ypif_export.h"

#include "app/fixed_text.h"
#include "app/utility.h"

#include "provisioning/ypif_temp_file_platform.h"

#include <cerrno>
#include <random>

int CreateYPIFTempFile(char (&name)[YPIF_TEMP_NAME_SIZE])
{
    // Process ID and a random part: two exports at once, from this process or any other on a shared
    // folder, never meet on one name; O_EXCL makes sure of it where they would.
    static std::mt19937 pick{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        FormatText(name, "%s.%d.%08x", YPIF_TEMP_FILE_NAME, ProcessId(), static_cast<unsigned>(pick()));
        int error = CreateNewEmptyFile(name);
        if (error == 0)
            return 0;
        if (error != EEXIST && error != EINTR)
            return UtilityStatusFromErrno(error);
    }
    return UTIL_GENERAL_IO_ERROR;
}
