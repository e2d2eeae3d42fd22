#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/identity_parse.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "line/device_tag.h"
#include "link/sequence_lock.h"
#include "provisioning/join_key.h"
#include "provisioning/log_records.h"
#include "provisioning/provisioning_run.h"
#include "provisioning/random_key.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>
#include <string>

namespace {

constexpr int COMMAND_SIZE = 128;

// The window's own words for an empty tag and a blank; every other fault in the words of the tag rule.
std::string DeviceTagError(const char *tag, const std::string &why)
{
    if (tag[0] == '\0')
        return "Error: Device Tag can not be blank!";
    if (std::strchr(tag, ' ') != nullptr)
        return "Error: Device Tag shall be a string without spaces.";
    return "Error: Device Tag " + why + "!";
}

// Reads network ID, tag and key from the panel (making a fresh key where one is wanted) and reports
// every fault it finds; returns their number.
int CheckProvisioningInput()
{
    int errorCount = 0;
    if (const std::string missing = MissingIdentity(app.serialNumber, app.macAddress); !missing.empty()) {
        ++errorCount;
        AppendTextBox(TB_OUTTEXT, missing.c_str());
    }
    GetCtrlVal(app.panelHandle, N_NETWORK_ID, &app.networkId);
    if (app.networkId == 0) {
        ++errorCount;
        AppendTextBox(TB_OUTTEXT, "Error: Netword ID can not be 0!");
    }
    GetCtrlVal(app.panelHandle, S_DEVICE_TAG, app.deviceTag);
    // Key-only detectors take no tag: their tag field is dimmed and neither sent nor logged.
    if (app.provScheme != SCHEME_KEY_ONLY) {
        if (const std::string why = DeviceTagProblem(app.deviceTag); !why.empty()) {
            ++errorCount;
            AppendTextBox(TB_OUTTEXT, DeviceTagError(app.deviceTag, why).c_str());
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
    return errorCount;
}

// The device takes the key as two halves of 16 digits, after the network ID and (tagged and YPIF) the tag.
void ComposeProvisioningCommand(char (&command)[COMMAND_SIZE])
{
    char firstHalf[17];
    char secondHalf[17];
    CopyText(firstHalf, app.joinKey, 16);
    CopyText(secondHalf, app.joinKey + 16, 16);
    if (app.provScheme == SCHEME_KEY_ONLY)
        FormatText(command, "rpr %04x %s %s\r", app.networkId, firstHalf, secondHalf);
    else
        FormatText(command, "rpr %04x %s %s %s\r", app.networkId, app.deviceTag, firstHalf, secondHalf);
}

// Asks the listeners whether the run may go ahead. A tag that another detector holds is given again
// only when the technician says so; any other refusal stops the run with its message.
bool ApproveRun(SequenceReport &report)
{
    Refusal refusal;
    if (PublishSequenceEvent(report, &refusal))
        return true;
    if (refusal.kind == Refusal::TagTaken) {
        char question[PATH_SIZE + 128];
        FormatText(question, "Device Tag %s is already given to device %s (%s). Give it to this device too?",
                   app.deviceTag, refusal.otherMac.c_str(), refusal.otherTime.c_str());
        if (ConfirmPopup(TAG_IN_USE_TITLE, question) == 1) {
            // Asked again with the answer: the listeners keep the key and move the tag before rfd.
            report.reuseTag = true;
            refusal = Refusal();
            if (PublishSequenceEvent(report, &refusal))
                return true;
        }
    }
    AppendTextBox(TB_OUTTEXT, refusal.message.c_str());
    return false;
}

void ReportFailure(SequenceReport report, FailReason reason)
{
    report.event = SequenceEvent::Failed;
    report.reason = reason;
    PublishSequenceEvent(report);
}

// After "Done.": the log record, the YPIF file, then the word to the technician and the listeners.
void FinishProvisioning(int panel, SequenceReport &report)
{
    report.event = SequenceEvent::Provisioned;
    report.logWritten = true;
    char record[PROVISIONING_RECORD_SIZE];
    if (app.logToFile) {
        ComposeProvisioningRecord(record, sizeof record);
        report.logWritten = WriteLogRecord(record) == 0;
    }
    if (app.provScheme == SCHEME_YPIF) {
        report.ypifResult = CreateYPIF(&report.ypifTime);
        if (report.ypifResult == 0) {
            report.ypifFile = app.ypifFileName;
            FormatText(record, "YPIF-file %s created.", app.ypifFileName);
        } else {
            FormatText(record, "YPIF-file creation error! error = %d", report.ypifResult);
        }
        AppendTextBox(TB_OUTTEXT, record);
        // The number alone does not tell a technician that a file of the program is missing.
        if (const std::string trouble = YPIFLibraryTrouble(report.ypifResult); !trouble.empty())
            AppendTextBox(TB_OUTTEXT, (trouble + ".").c_str());
    }
    PublishSequenceEvent(report);
    AppendTextBox(TB_OUTTEXT, "Provisioning is done!");
    CloseConnectionAfterSequence(panel);
    AppendTextBox(TB_OUTTEXT, "Device disconnected!");
}

// The console sequence: rfd, then the provisioning command, each only after the prompt that answers
// the step before. The key is made durable by the listeners before the command goes out.
void SendProvisioning(int panel, SequenceReport &report, const char *command)
{
    WakeUpExchange();
    if (!gotlateprompt()) {
        ReportFailure(report, FailReason::NoPrompt);
        return;
    }
    Refusal refusal;
    report.event = SequenceEvent::Resetting;
    if (!PublishSequenceEvent(report, &refusal)) {
        AppendTextBox(TB_OUTTEXT, refusal.message.c_str());
        ReportFailure(report, FailReason::Refused);
        return;
    }
    AppendTextBox(TB_OUTTEXT, "Send rfd command.");
    ComWrt(app.comPort, "rfd\r", 4);
    DelayWithEventProcessing(1.0);
    if (!gotlateprompt()) {
        AppendTextBox(TB_OUTTEXT, "No prompt from device after rfd: it was reset and holds no key.");
        ReportFailure(report, FailReason::NoPrompt);
        return;
    }

    report.event = SequenceEvent::Sending;
    refusal = Refusal();
    if (!PublishSequenceEvent(report, &refusal)) {
        AppendTextBox(TB_OUTTEXT, refusal.message.c_str());
        ReportFailure(report, FailReason::Refused);
        return;
    }
    if (app.provScheme == SCHEME_YPIF)
        app.echoComm = 0;  // the device echoes the key; keep it off the screen
    app.doneSeen = 0;
    AppendTextBox(TB_OUTTEXT, "Send provisioning command.");
    ComWrt(app.comPort, command, static_cast<int>(std::strlen(command)));
    DelayWithEventProcessing(1.0);

    // From here on the detector may hold the key: a missing answer leaves the run unconfirmed.
    bool prompt = gotlateprompt();
    if (prompt && app.doneSeen) {
        FinishProvisioning(panel, report);
        return;
    }
    report.event = SequenceEvent::Unconfirmed;
    PublishSequenceEvent(report);
    if (prompt)
        AppendTextBox(TB_OUTTEXT, "Error response from device!");
}

// Checks, asks the listeners and sends; every way out of it ends the run.
void RunProvisioning(int panel)
{
    SequenceLock lock(panel);

    // The log first: a device must not get a key that cannot be recorded.
    if (CheckLogFile() < 0)
        return;

    // Every check runs and reports; any fault stops the run before anything is sent.
    if (CheckProvisioningInput() != 0)
        return;

    char command[COMMAND_SIZE];
    ComposeProvisioningCommand(command);

    // The report carries the key as it goes out: the log record upper-cases app.joinKey later.
    SequenceReport report = ReportFromAppState(SequenceEvent::Approving);
    if (ApproveRun(report))
        SendProvisioning(panel, report, command);

    // The console echo is back on whatever happened.
    app.echoComm = 1;
}

}  // namespace

int OnDoProvisioning(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                     int /*eventData2*/)
{
    if (event != EVENT_COMMIT || SequenceLock::Held())
        return 0;

    // Only a device whose scheme identification recognised.
    if (!app.provisioningSupported)
        return 0;
    RunProvisioning(panel);
    // Done, refused or failed: the tag stays to be read, selected, so the next scan replaces it.
    SetActiveCtrl(panel, S_DEVICE_TAG);
    return 0;
}
