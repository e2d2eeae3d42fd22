/*
 * strlen is taken first, so the key must end with a NUL; the loop then stops at the first
 * character that is not hex.
 */
#include "provisioning/join_key.h"

#include <cstring>

bool IsHexJoinKey(const char *key)
{
    if (std::strlen(key) != JOIN_KEY_DIGITS)
        return false;
    for (int i = 0; i < JOIN_KEY_DIGITS; ++i) {
        char c = key[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}
