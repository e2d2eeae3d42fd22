/*
 * Fills the buffer from getrandom and loops, because one call may return fewer bytes than asked;
 * an interrupted call is retried and any other error fails.
 */
#include "provisioning/random_key_platform.h"

#include <cerrno>
#include <sys/random.h>

bool SecureRandomBytes(unsigned char *buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
