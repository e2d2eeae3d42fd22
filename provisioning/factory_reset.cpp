#include "app/app_state.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "link/sequence_lock.h"
#include "provisioning/log_records.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int OnRFD(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT || SequenceLock::Held())
        return 0;
    SequenceLock lock(panel);

    // The log first: a reset that cannot be recorded is not made.
    if (CheckLogFile() < 0)
        return 0;

    // The provisioning fields no longer describe the device, whatever the outcome.
    SetCtrlVal(app.panelHandle, N_NETWORK_ID, 0);
    SetCtrlVal(app.panelHandle, S_DEVICE_TAG, "");

    WakeUpExchange();

    // Only a "Done." that answers this rfd counts.
    app.doneSeen = 0;

    if (gotprompt()) {
        AppendTextBox(TB_OUTTEXT, "Send rfd command.");
        ComWrt(app.comPort, "rfd\r", 4);
        DelayWithEventProcessing(1.0);
    }

    // The record and the event carry the identity of the last identification.
    SequenceReport report = ReportFromAppState(SequenceEvent::Reset);
    if (app.doneSeen) {
        report.logWritten = true;
        if (app.logToFile) {
            char record[RESET_RECORD_SIZE];
            ComposeResetRecord(record, sizeof record);
            report.logWritten = WriteLogRecord(record) == 0;
        }
        PublishSequenceEvent(report);
        AppendTextBox(TB_OUTTEXT, "Communication device is reset to factory default.");
        CloseConnectionAfterSequence(panel);
        AppendTextBox(TB_OUTTEXT, "Device disconnected!");
    } else {
        report.event = SequenceEvent::Failed;
        report.reason = FailReason::ResetNotDone;
        PublishSequenceEvent(report);
        AppendTextBox(TB_OUTTEXT, "Error respknse from device!");
    }
    return 0;
}
