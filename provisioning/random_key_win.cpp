/*
 * One BCryptGenRandom call on the system-preferred generator fills the whole buffer or fails.
 */
#include "provisioning/random_key_platform.h"

#include <windows.h>
#include <bcrypt.h>

bool SecureRandomBytes(unsigned char *buffer, std::size_t size)
{
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
