#include "provisioning/ypif_export.h"

#include "app/utility.h"

#include <cerrno>
#include <cstdio>

int RenameReplacing(const char *existingName, const char *newName)
{
    // rename() swaps the name over atomically: the old file keeps its name until the new one has it.
    if (std::rename(existingName, newName) == 0)
        return 0;
    return UtilityStatusFromErrno(errno);
}
