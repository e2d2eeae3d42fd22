#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_export.h"
#include "ui/uil.h"

#include <ctime>

int CreateYPIF(unsigned long *exportTime)
{
    YPIFExportValues values;
    values.networkId = app.networkId;
    values.macAddress = app.macAddress;
    values.deviceTag = app.deviceTag;
    values.joinKey = app.joinKey;
    values.time = static_cast<unsigned long>(std::time(nullptr));
    if (exportTime)
        *exportTime = values.time;

    char tempName[YPIF_TEMP_NAME_SIZE];
    // A failing rename is handled here, not reported by the run-time.
    int previous = SetBreakOnLibraryErrors(0);
    int renamed = ExportYPIFFile(values, app.ypifRecord, app.ypifFileName, tempName);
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
