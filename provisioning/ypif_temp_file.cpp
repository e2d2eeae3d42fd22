#include "provisioning/ypif_export.h"

#include "app/fixed_text.h"
#include "app/utility.h"

#include <cerrno>
#include <fcntl.h>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr int CREATE_FLAGS = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
constexpr int NEW_FILE_MODE = _S_IREAD | _S_IWRITE;
int ProcessId() { return _getpid(); }
#else
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int NEW_FILE_MODE = 0600;  // it will carry a join key
int ProcessId() { return static_cast<int>(getpid()); }
#endif

}  // namespace

int CreateYPIFTempFile(char (&name)[YPIF_TEMP_NAME_SIZE])
{
    // Process ID and a random part: two exports at once, from this process or any other on a shared
    // folder, never meet on one name; O_EXCL makes sure of it where they would.
    static std::mt19937 pick{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        FormatText(name, "%s.%d.%08x", YPIF_TEMP_FILE_NAME, ProcessId(), static_cast<unsigned>(pick()));
        int fd = ::open(name, CREATE_FLAGS, NEW_FILE_MODE);
        if (fd >= 0) {
            ::close(fd);
            return 0;
        }
        if (errno != EEXIST && errno != EINTR)
            return UtilityStatusFromErrno(errno);
    }
    return UTIL_GENERAL_IO_ERROR;
}
