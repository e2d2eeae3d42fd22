#include "link/identification.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/identity_parse.h"
#include "link/retry_advice.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>

namespace {

constexpr int LINE_SIZE = 256;
int CommLineCount()
{
    int lines = 0;
    GetNumTextBoxLines(app.panelHandle, TB_COMMTEXT, &lines);
    return lines;
}

// Reads console line `index` into `line`; a line before the first is not read and the caller skips it.
bool ReadCommLine(int index, char (&line)[LINE_SIZE])
{
    return index >= 0 && GetTextBoxLine(app.panelHandle, TB_COMMTEXT, index, line) >= 0;
}

void SetDimmed(int control, int dimmed)
{
    SetCtrlAttribute(app.panelHandle, control, ATTR_DIMMED, dimmed);
}

void PrepareScheme(int scheme)
{
    if (scheme != SCHEME_KEY_ONLY)  // key-only leaves provScheme at the 0 it was given at the start
        app.provScheme = scheme;
    app.provisioningSupported = 1;

    SetDimmed(S_DEVICE_TAG, scheme == SCHEME_KEY_ONLY);
    SetDimmed(S_YPIF_DIR, scheme != SCHEME_YPIF);
    SetDimmed(B_SELECT_YPIF_DIR, scheme != SCHEME_YPIF);
    app.randomKey = 1;
    SetCtrlVal(app.panelHandle, CB_RANDKEY, 1);
    SetDimmed(CB_RANDKEY, scheme == SCHEME_YPIF);
    SetDimmed(S_JOIN_KEY, scheme == SCHEME_YPIF);
    SetCtrlAttribute(app.panelHandle, S_JOIN_KEY, ATTR_JOIN_KEY_FLAG, scheme == SCHEME_YPIF);
}

}  // namespace

void DetectVersion()
{
    char identityLine[LINE_SIZE] = "";
    char secondLine[LINE_SIZE];

    // Nothing is known of the device until it answers.
    std::memset(secondLine, 0, sizeof secondLine);
    app.provisioningSupported = 0;
    app.provScheme = SCHEME_KEY_ONLY;

    WakeUpExchange();

    // A console that shows its prompt is switched to short answers; one that does not is rebooted.
    if (gotlateprompt()) {
        ComWrt(app.comPort, "svl 0\r", 6);
        DelayWithEventProcessing(0.5);
    } else {
        AppendTextBox(TB_OUTTEXT, "No response from device. Try to reboot device");
        AppendTextBox(TB_OUTTEXT, "Please wait...");
        ComWrt(app.comPort, "r\0", 2);
        DelayWithEventProcessing(15.0);
        gotprompt();
        ComWrt(app.comPort, "\r", 1);
        DelayWithEventProcessing(0.5);
    }

    bool contacted = true;
    if (gotlateprompt()) {
        ComWrt(app.comPort, "showhwid\r", 9);
        DelayWithEventProcessing(1.0);
    } else {
        AppendTextBox(TB_OUTTEXT, "Error: Can not contact device!");
        AppendTextBox(TB_OUTTEXT, "Please reconnect the device, wait for 15 seconds...");
        char again[LINE_SIZE];
        FormatText(again, "and %s.", RetryAdvice::Again());
        AppendTextBox(TB_OUTTEXT, again);
        CloseConnectionAfterSequence(app.panelHandle);
        contacted = false;
    }

    // The answer to "showhwid": SN line, MAC line, one more line, then the prompt.
    if (contacted && gotlateprompt()) {
        int n = CommLineCount();
        bool haveIdentity = ReadCommLine(n - 4, identityLine);
        bool haveMac = ReadCommLine(n - 3, secondLine);

        if (haveIdentity) {
            ScanField identity[] = {{app.serialNumber, sizeof app.serialNumber},
                                    {app.hwVersion, sizeof app.hwVersion}};
            ScanText(identityLine, "SN: %s - HW-version: %s", identity, 2);
        }
        if (haveMac) {
            ScanField mac[] = {{app.macAddress, sizeof app.macAddress}};
            ScanText(secondLine, "MAC: %s", mac, 1);
        }

        FormatText(identityLine, "SN= %s, HW-Version= %s, MAC= %s", app.serialNumber, app.hwVersion,
                   app.macAddress);
        SetCtrlVal(app.panelHandle, T_HWID, identityLine);

        ComWrt(app.comPort, "ver\r", 4);
        DelayWithEventProcessing(1.0);
    }

    // The answer to "ver": the version line, three more lines, then the prompt.
    if (contacted && gotlateprompt()) {
        int n = CommLineCount();
        if (n - 5 >= 0)
            GetTextBoxLine(app.panelHandle, TB_COMMTEXT, n - 5, app.swVersion);
        SetCtrlVal(app.panelHandle, T_SWID, app.swVersion);

        ComWrt(app.comPort, "rpr\r", 4);
        DelayWithEventProcessing(1.0);
    }

    // The answer to "rpr" names the scheme; without its prompt the device cannot be provisioned.
    if (!contacted || !gotlateprompt()) {
        SetDimmed(B_DO_PROVISIONING, 1);
        SequenceReport report = ReportFromAppState(SequenceEvent::Failed);
        report.reason = contacted ? FailReason::NoPrompt : FailReason::NoContact;
        PublishSequenceEvent(report);
        return;
    }

    // The answer to "rpr": the scheme line, one more line, then the prompt.
    int n = CommLineCount();
    int length = -1;
    if (n - 3 >= 0 && GetTextBoxLineLength(app.panelHandle, TB_COMMTEXT, n - 3, &length) >= 0 && length >= 0 &&
        length < LINE_SIZE)
        GetTextBoxLine(app.panelHandle, TB_COMMTEXT, n - 3, secondLine);

    int scheme = FindScheme(secondLine);
    if (scheme >= 0)
        PrepareScheme(scheme);

    if (app.provisioningSupported) {
        // A record and a YPIF file are found by the detector's MAC: without its identity it is not provisioned.
        const std::string missing = MissingIdentity(app.serialNumber, app.macAddress);
        SetDimmed(B_DO_PROVISIONING, !missing.empty());
        AppendTextBox(TB_OUTTEXT, "Device is connected.");
        if (!missing.empty())
            AppendTextBox(TB_OUTTEXT, missing.c_str());
    } else {
        AppendTextBox(TB_OUTTEXT, "Device is connected.");
        AppendTextBox(TB_OUTTEXT, "This Software version does not support Provisioning!");
    }
    PublishSequenceEvent(ReportFromAppState(SequenceEvent::Identified));
}
