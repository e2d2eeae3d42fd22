#include "provisioning/random_key.h"

#include "provisioning/random_key_platform.h"

#include <cstddef>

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
