#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "ui/uil.h"

#include <cstring>
#include <ctime>

int CreateYPIF()
{
    unsigned char parameterBlock[YPIF_PARAM_BLOCK_SIZE] = {0x59, 0x30, 0x59, 0x30, 0x01, 0x02,
                                                           0x04, 0x00, 0x01, 0x01, 0x00, 0x00};
    unsigned char outArea[YPIF_OUT_AREA_SIZE] = {};

    std::time_t now = std::time(nullptr);

    FormatText(app.ypifRecord, "%04x,%s,%s,%s,%lu,DefaultUser\r\n", app.networkId, app.macAddress, app.deviceTag,
               app.joinKey, static_cast<unsigned long>(now));

    int status = 0;
    MakeYPIFFileFn makeYPIFFile = LoadYPIFLibrary(&status);
    if (!makeYPIFFile)
        return status;
    int result = makeYPIFFile(YPIF_TEMP_FILE_NAME_WIDE, app.ypifRecord,
                              static_cast<int>(TextLength(app.ypifRecord)), parameterBlock, outArea);
    if (result != 0)
        return result;

    // MAC and tag come from the device and the user: the name must stay a file in this folder.
    char fileName[PATH_SIZE];
    FormatText(fileName, "%s-%s.ypif", app.macAddress, app.deviceTag);
    if (!IsPlainYPIFFileName(fileName))
        return YPIF_INVALID_FILE_NAME;
    CopyText(app.ypifFileName, fileName);

    int previous = SetBreakOnLibraryErrors(0);
    int renamed = RenameFile(YPIF_TEMP_FILE_NAME, app.ypifFileName);
    SetBreakOnLibraryErrors(previous);

    if (renamed == RENAME_TARGET_EXISTS) {
        char question[PATH_SIZE + 64];
        FormatText(question, "File %s already exists. Replace it with new file?", app.ypifFileName);
        // Replaced in one step, so the old file is never gone before the new one has its name.
        if (ConfirmPopup("File exists", question) == 1)
            renamed = RenameReplacing(YPIF_TEMP_FILE_NAME, app.ypifFileName);
    }
    return renamed;
}
