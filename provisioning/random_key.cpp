#include "provisioning/random_key.h"

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#elif defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>
#endif

namespace {

// Fills all of buffer or fails; no fallback to anything weaker.
bool SecureRandomBytes(unsigned char *buffer, std::size_t size)
{
#if defined(_WIN32)
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#elif defined(__linux__)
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
#else
    arc4random_buf(buffer, size);
    return true;
#endif
}

}  // namespace

int GenRandomKey(char key[RANDOM_KEY_SIZE])
{
    static const char digits[] = "0123456789abcdef";
    // One byte per digit; its low nibble is uniform over 0..15.
    unsigned char bytes[RANDOM_KEY_SIZE - 1];
    if (!SecureRandomBytes(bytes, sizeof bytes))
        return RANDOM_SOURCE_FAILED;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        key[i] = digits[bytes[i] & 0x0f];
    key[RANDOM_KEY_SIZE - 1] = '\0';
    // The raw bytes are key material: don't leave them on the stack.
    volatile unsigned char *wipe = bytes;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        wipe[i] = 0;
    return 0;
}
