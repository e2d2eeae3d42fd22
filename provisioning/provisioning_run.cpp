#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "provisioning/join_key.h"
#include "provisioning/log_records.h"
#include "provisioning/random_key.h"
#include "provisioning/ypif_export.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>

int OnDoProvisioning(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                     int /*eventData2*/)
{
    if (event != EVENT_COMMIT)
        return 0;

    // 1. Only a device whose scheme identification recognised.
    if (!app.provisioningSupported)
        return 0;

    // 2. The log first: a device must not get a key that cannot be recorded.
    if (CheckLogFile() < 0)
        return 0;

    // 3. Validation: every check runs and reports.
    int errorCount = 0;
    GetCtrlVal(app.panelHandle, N_NETWORK_ID, &app.networkId);
    if (app.networkId == 0) {
        ++errorCount;
        AppendTextBox(TB_OUTTEXT, "Error: Netword ID can not be 0!");
    }
    GetCtrlVal(app.panelHandle, S_DEVICE_TAG, app.deviceTag);
    // Key-only detectors take no tag: their tag field is dimmed and neither sent nor logged.
    if (app.provScheme != SCHEME_KEY_ONLY) {
        if (app.deviceTag[0] == '\0') {
            ++errorCount;
            AppendTextBox(TB_OUTTEXT, "Error: Device Tag can not be blank!");
        } else if (std::strchr(app.deviceTag, ' ') != nullptr) {
            ++errorCount;
            AppendTextBox(TB_OUTTEXT, "Error: Device Tag shall be a string without spaces.");
        }
    }
    if (app.provScheme == SCHEME_YPIF || app.randomKey != 0) {
        if (GenRandomKey(app.joinKey) == 0) {
            SetCtrlVal(app.panelHandle, S_JOIN_KEY, app.joinKey);
        } else {
            ++errorCount;
            AppendTextBox(TB_OUTTEXT, "Error: no secure random source for the join key!");
        }
    } else {
        GetCtrlVal(app.panelHandle, S_JOIN_KEY, app.joinKey);
    }
    if (!IsHexJoinKey(app.joinKey)) {
        ++errorCount;
        AppendTextBox(TB_OUTTEXT, "Error: Join Key must be a hex-string of 32 hexadecimal digits!");
    }

    // 4.
    if (errorCount != 0)
        return 0;

    // 5. The device takes the key as two halves of 16 digits.
    char firstHalf[17];
    char secondHalf[17];
    CopyText(firstHalf, app.joinKey, 16);
    CopyText(secondHalf, app.joinKey + 16, 16);

    // 6.
    char command[128];
    if (app.provScheme == SCHEME_KEY_ONLY)
        FormatText(command, "rpr %04x %s %s\r", app.networkId, firstHalf, secondHalf);
    else
        FormatText(command, "rpr %04x %s %s %s\r", app.networkId, app.deviceTag, firstHalf, secondHalf);

    // 7.
    WakeUpExchange();

    // 8. to 10. Each step goes on only when the device showed its prompt after the one before.
    if (gotprompt()) {
        AppendTextBox(TB_OUTTEXT, "Send rfd command.");
        ComWrt(app.comPort, "rfd\r", 4);
        DelayWithEventProcessing(1.0);

        if (gotprompt()) {
            if (app.provScheme == SCHEME_YPIF)
                app.echoComm = 0;  // the device echoes the key; keep it off the screen
            app.doneSeen = 0;
            AppendTextBox(TB_OUTTEXT, "Send provisioning command.");
            ComWrt(app.comPort, command, static_cast<int>(std::strlen(command)));
            DelayWithEventProcessing(1.0);

            if (gotprompt()) {
                if (app.doneSeen) {
                    char record[PROVISIONING_RECORD_SIZE];
                    if (app.logToFile) {
                        ComposeProvisioningRecord(record, sizeof record);
                        WriteLogRecord(record);
                    }
                    if (app.provScheme == SCHEME_YPIF) {
                        int result = CreateYPIF();
                        if (result == 0)
                            FormatText(record, "YPIF-file %s created.", app.ypifFileName);
                        else
                            FormatText(record, "YPIF-file creation error! error = %d", result);
                        AppendTextBox(TB_OUTTEXT, record);
                    }
                    AppendTextBox(TB_OUTTEXT, "Provisioning is done!");
                    CloseConnectionAfterSequence(panel);
                    AppendTextBox(TB_OUTTEXT, "Device disconnected!");
                } else {
                    AppendTextBox(TB_OUTTEXT, "Error response from device!");
                }
            }
        }
    }

    // 11.
    app.echoComm = 1;
    return 0;
}
