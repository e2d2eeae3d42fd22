#include "provisioning/ypif_export.h"

#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_library.h"

int ExportYPIFFile(const YPIFExportValues &values, char (&record)[YPIF_RECORD_SIZE], char (&fileName)[PATH_SIZE],
                   char (&tempName)[YPIF_TEMP_NAME_SIZE])
{
    unsigned char parameterBlock[YPIF_PARAM_BLOCK_SIZE] = {0x59, 0x30, 0x59, 0x30, 0x01, 0x02,
                                                           0x04, 0x00, 0x01, 0x01, 0x00, 0x00};
    unsigned char outArea[YPIF_OUT_AREA_SIZE] = {};
    tempName[0] = '\0';

    FormatText(record, "%04x,%s,%s,%s,%lu,DefaultUser\r\n", values.networkId, values.macAddress, values.deviceTag,
               values.joinKey, values.time);

    // MAC and tag come from the device and the user: the name must stay a file in this folder.
    char finalName[PATH_SIZE];
    FormatText(finalName, "%s-%s.ypif", values.macAddress, values.deviceTag);
    if (!IsPlainYPIFFileName(finalName))
        return YPIF_INVALID_FILE_NAME;

    int status = 0;
    MakeYPIFFileFn makeYPIFFile = LoadYPIFLibrary(&status);
    if (!makeYPIFFile)
        return status;
    // A name of this export's own: concurrent exports into one folder never write each other's file.
    // A file that cannot be made here is what the library would report for it, and is reported alike.
    if (CreateYPIFTempFile(tempName) != 0) {
        tempName[0] = '\0';
        return YPIF_CANNOT_CREATE;
    }
    char16_t wideName[YPIF_TEMP_NAME_SIZE] = {};
    for (std::size_t i = 0; tempName[i] != '\0'; ++i)
        wideName[i] = static_cast<unsigned char>(tempName[i]);
    int result = makeYPIFFile(wideName, record, static_cast<int>(TextLength(record)), parameterBlock, outArea);
    if (result != 0) {
        CVI_DeleteFile(tempName);  // nothing worth keeping: no whole file was made
        tempName[0] = '\0';
        return result;
    }
    CopyText(fileName, finalName);
    // Never over a file of that name, even one that appeared a moment ago: that is the caller's to decide.
    int renamed = RenameFile(tempName, fileName);
    if (renamed == 0)
        tempName[0] = '\0';
    return renamed;
}
