// The YPIF export: the record handed to the YPIF library and the file's final name.
#pragma once

#include "app/app_state.h"

#include <cstddef>

// Every export's file is first made as "new_created_ypif_file.<process>.<random>" in the YPIF folder.
constexpr char YPIF_TEMP_FILE_NAME[] = "new_created_ypif_file";
constexpr char16_t YPIF_TEMP_FILE_NAME_WIDE[] = u"new_created_ypif_file";
constexpr std::size_t YPIF_TEMP_NAME_SIZE = 64;

// Creates an empty file of a name no other export uses, exclusively, in the current directory:
// 0 with the name in `name`, or a negative status.
int CreateYPIFTempFile(char (&name)[YPIF_TEMP_NAME_SIZE]);

// The final name would leave the YPIF folder or is no file name at all.
constexpr int YPIF_INVALID_FILE_NAME = -5;

// What a YPIF file is made of; `time` is the record's time field (seconds of the run-time's clock).
struct YPIFExportValues {
    int networkId = 0;
    const char *macAddress = "";
    const char *deviceTag = "";
    const char *joinKey = "";
    unsigned long time = 0;
};

// The one export of a YPIF file, for a run and for a file made again from the records: composes the record
// into `record`, has the library make the file under a temporary name of its own in the current directory
// and gives it the final name "MAC-TAG.ypif" (into `fileName` once the library made it), never over an
// existing file. 0 on success; otherwise the library's non-zero result, a negative loader or rename status,
// or YPIF_INVALID_FILE_NAME. When the rename fails the made file stays under `tempName` (empty otherwise).
int ExportYPIFFile(const YPIFExportValues &values, char (&record)[YPIF_RECORD_SIZE], char (&fileName)[PATH_SIZE],
                   char (&tempName)[YPIF_TEMP_NAME_SIZE]);

// Makes the YPIF file of the provisioned device and gives it its final name in the current
// directory. 0 on success (ypifFileName then holds the name); otherwise the library's non-zero
// result, a negative loader or rename status, or YPIF_INVALID_FILE_NAME. `exportTime`, when given,
// receives the time written into the file's record.
int CreateYPIF(unsigned long *exportTime = nullptr);

// True for a plain file name: no folder part, no "..", no drive or stream colon, no control
// character, not empty.
bool IsPlainYPIFFileName(const char *name);

// Gives `existingName` the name `newName` in one step, replacing a file of that name.
// 0 on success, a negative status otherwise. (Not named ReplaceFile: <windows.h> makes that a macro.)
int RenameReplacing(const char *existingName, const char *newName);
