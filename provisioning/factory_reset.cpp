#include "app/app_state.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "provisioning/log_records.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int OnRFD(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT)
        return 0;

    // 1.
    if (CheckLogFile() < 0)
        return 0;

    // 2. The provisioning fields no longer describe the device, whatever the outcome.
    SetCtrlVal(app.panelHandle, N_NETWORK_ID, 0);
    SetCtrlVal(app.panelHandle, S_DEVICE_TAG, "");

    // 3.
    WakeUpExchange();

    // 4. Only a "Done." that answers this rfd counts.
    app.doneSeen = 0;

    // 5.
    if (gotprompt()) {
        AppendTextBox(TB_OUTTEXT, "Send rfd command.");
        ComWrt(app.comPort, "rfd\r", 4);
        DelayWithEventProcessing(1.0);
    }

    // 6. and 7.
    if (app.doneSeen) {
        if (app.logToFile) {
            char record[RESET_RECORD_SIZE];
            ComposeResetRecord(record, sizeof record);
            WriteLogRecord(record);
        }
        AppendTextBox(TB_OUTTEXT, "Communication device is reset to factory default.");
        CloseConnectionAfterSequence(panel);
        AppendTextBox(TB_OUTTEXT, "Device disconnected!");
    } else {
        AppendTextBox(TB_OUTTEXT, "Error respknse from device!");
    }
    return 0;
}
