/*
 * Accepts a name only when it is non-empty and none of its bytes is a control character, slash,
 * backslash or colon.
 */
#include "provisioning/ypif_export.h"

#include <cstring>

bool IsPlainYPIFFileName(const char *name)
{
    if (!name || name[0] == '\0')
        return false;
    // This rejects ".." anywhere in the name, so "a..b.ypif" fails too.
    if (std::strstr(name, "..") != nullptr)
        return false;
    for (const char *c = name; *c != '\0'; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == ':')
            return false;
    }
    return true;
}
