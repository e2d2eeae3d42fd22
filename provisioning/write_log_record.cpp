#include "provisioning/log_records.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "line/utf8_path.h"
#include "provisioning/fmtio.h"
#include "ui/callbacks.h"
#include "ui/controls.h"

#include <cstring>

int WriteLogRecord(const char *record)
{
    // Exit or Select... may have closed the log while the device was answering.
    if (!app.logFileOpen)
        return 1;
    long length = static_cast<long>(std::strlen(record));
    long written = CVI_WriteFile(app.logFileHandle, record, length);
    if (written == length)
        return 0;
    // A lost record must not pass unnoticed: the log is the only trace of the device's key.
    char message[2048];
    FormatText(message, "Log write error: %s: %s", WholePath(app.logPath).c_str(), GetFmtIOErrorString(GetFmtIOError()));
    AppendTextBox(TB_OUTTEXT, message);
    return written < 0 ? static_cast<int>(written) : -1;
}
