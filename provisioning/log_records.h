// The provisioning log: opening it on demand, composing its records, writing them.
#pragma once

#include <cstddef>

constexpr std::size_t PROVISIONING_RECORD_SIZE = 512;
constexpr std::size_t RESET_RECORD_SIZE = 256;

// Reads CB_LOG2FILE into logToFile and opens the log when it is wanted and not open yet.
// Returns 0, or the negative open status after reporting it (the caller then sends nothing).
int CheckLogFile();

// The record of a successful provisioning in the form of the current provScheme. The key-only
// and tagged forms upper-case macAddress and joinKey in place. A record that would not fit is
// shortened in the version field and always ends with its line feed.
void ComposeProvisioningRecord(char *record, std::size_t size);
// The record of a successful factory reset, shortened the same way.
void ComposeResetRecord(char *record, std::size_t size);

// Writes a composed record to the open log; reports a failed write in TB_OUTTEXT.
// Returns 0 when written, 1 when no log is open, negative on a failed write.
int WriteLogRecord(const char *record);
