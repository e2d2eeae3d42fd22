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

    // MAC and tag come from the device and the user: the name must stay a file in this folder.
    char fileName[PATH_SIZE];
    FormatText(fileName, "%s-%s.ypif", app.macAddress, app.deviceTag);
    if (!IsPlainYPIFFileName(fileName))
        return YPIF_INVALID_FILE_NAME;

    int status = 0;
    MakeYPIFFileFn makeYPIFFile = LoadYPIFLibrary(&status);
    if (!makeYPIFFile)
        return status;
    // A name of this export's own: concurrent exports into one folder never write each other's file.
    char tempName[YPIF_TEMP_NAME_SIZE];
    // A file that cannot be made here is what the library would report for it, and is reported alike.
    if (CreateYPIFTempFile(tempName) != 0)
        return YPIF_CANNOT_CREATE;
    char16_t wideName[YPIF_TEMP_NAME_SIZE] = {};
    for (std::size_t i = 0; tempName[i] != '\0'; ++i)
        wideName[i] = static_cast<unsigned char>(tempName[i]);
    int result = makeYPIFFile(wideName, app.ypifRecord, static_cast<int>(TextLength(app.ypifRecord)),
                              parameterBlock, outArea);
    if (result != 0) {
        CVI_DeleteFile(tempName);  // nothing worth keeping: no whole file was made
        return result;
    }
    CopyText(app.ypifFileName, fileName);

    int previous = SetBreakOnLibraryErrors(0);
    // Never over a file of that name, even one that appeared a moment ago: that is the user's to decide.
    int renamed = RenameFile(tempName, app.ypifFileName);
    SetBreakOnLibraryErrors(previous);

    if (renamed == RENAME_TARGET_EXISTS) {
        char question[PATH_SIZE + 64];
        FormatText(question, "File %s already exists. Replace it with new file?", app.ypifFileName);
        // Replaced in one step, so the old file is never gone before the new one has its name.
        if (ConfirmPopup("File exists", question) == 1)
            renamed = RenameReplacing(tempName, app.ypifFileName);
    }
    // A file that did not get its name stays as it is: it is the export of a key the detector now holds.
    return renamed;
}
