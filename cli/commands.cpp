/*
 * Runs the tool's commands by driving the application's panel through a ToolSession: values go
 * into controls with SetCtrlVal, a button is pressed, and the outcome is read from the sequence
 * reports recorded since a mark taken before the press. ProvisionDetector is the shared core:
 * RunProvision calls it once, and RunBatch and RunNamedBatch call it for each new detector that
 * appears on the port. Each runner turns its result, plus the records observer's warning and
 * refusal, into an exit status of 0 or 1. Shared state lives in the global app (port, identity,
 * scheme, log and YPIF paths) and in the session. ApplyFileChoices changes the working directory,
 * so relative paths resolve from the YPIF folder after it runs.
 */
#include "cli/commands.h"
#include "cli/batch_summary.h"
#include "cli/tool_session.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "line/batch_list.h"
#include "line/utf8_path.h"
#include "link/delay.h"
#include "link/identity_parse.h"
#include "provisioning/ypif_library.h"
#include "records/records_observer.h"
#include "station/station_engine.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Added to a detector's success line and to the batch warnings whenever the records observer left
// a warning for it.
constexpr const char *SENDING_WARNING = "the key is recorded as sending: check the records database";

// Names app.provScheme by index 0 to 2, and any other value as "unknown"; firmware without
// provisioning support is reported as such whatever the index.
const char *schemeName()
{
    if (!app.provisioningSupported)
        return "none (provisioning not supported)";
    static const char *const names[] = {"KEY_ONLY", "TAGGED", "YPIF"};
    return app.provScheme >= 0 && app.provScheme <= 2 ? names[app.provScheme] : "unknown";
}

// Errors are ignored on purpose: when resolution yields an empty path, the text given is returned
// unchanged. weakly_canonical also resolves parts that do not exist yet, and make_preferred gives
// the platform's separators.
std::string absolute(const char *path)
{
    std::error_code ignored;
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(Utf8Path(path), ignored), ignored);
    return resolved.empty() ? std::string(path) : Utf8String(resolved.make_preferred());
}

// The last `count` lines of a file (the record just written), read from its end only; false when the file
// can not be read.
bool lastLines(const std::string &path, int count, std::vector<std::string> &lines)
{
    // Opened at its end, so tellg gives the size; a failed open or tellg gives -1 and false.
    std::ifstream in(Utf8Path(path), std::ios::binary | std::ios::ate);
    std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0)
        return false;
    // Only the last 8192 bytes are read, so a line longer than that comes back without its start.
    std::streamoff start = size > 8192 ? size - 8192 : 0;
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.seekg(start);
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
        return false;
    std::size_t end = tail.size();
    // Walks back one line at a time, skipping any run of line ends. With tail "a\nb\r\n" and count
    // 2: lineEnd 3, begin 2, "b"; then lineEnd 1, no earlier newline, begin 0, "a". Inserting at
    // the front keeps the file's order.
    while (static_cast<int>(lines.size()) < count && end > 0) {
        std::size_t lineEnd = end;
        while (lineEnd > 0 && (tail[lineEnd - 1] == '\n' || tail[lineEnd - 1] == '\r'))
            --lineEnd;
        std::size_t begin = tail.rfind('\n', lineEnd == 0 ? 0 : lineEnd - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        lines.insert(lines.begin(), tail.substr(begin, lineEnd - begin));
        end = begin;
    }
    return true;
}

// A state the store could not write after the command went out: the row stays findable as `sending`.
void printRecordsWarning(ToolSession &session)
{
    // Prints nothing when there is no records observer or its warning is empty.
    if (session.records() && !session.records()->lastWarning().empty())
        std::printf("%s\n", session.records()->lastWarning().c_str());
}

void printIdentity()
{
    // Both reads share this buffer, which is sized for the software text plus room.
    char line[SW_VERSION_SIZE + 64] = "";
    GetCtrlVal(app.panelHandle, T_HWID, line);
    std::printf("Identity: %s\n", line);
    GetCtrlVal(app.panelHandle, T_SWID, line);
    std::printf("Software: %s\n", line);
    std::printf("Scheme: %s\n", schemeName());
}

// A reason on one line: a database's message may span several.
std::string oneLine(const std::string &text)
{
    // Collapses each run of spaces, tabs and line ends into one space and drops leading and
    // trailing blanks, so "a\n  b\t" becomes "a b".
    std::string line;
    for (char c : text) {
        bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (blank && (line.empty() || line.back() == ' '))
            continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Why the run since `mark` did not provision the detector, from its events and the store's refusal.
std::string failureSince(ToolSession &session, std::size_t mark)
{
    // The precedence is: the store's refusal, then an unconfirmed run, then a failed run, then the
    // default text.
    const SequenceReport *failed = session.reportSince(mark, SequenceEvent::Failed);
    const SequenceReport *unconfirmed = session.reportSince(mark, SequenceEvent::Unconfirmed);
    // The session's own log hears the approval before the store can refuse it: only then is the store's
    // refusal this run's.
    if (session.reportSince(mark, SequenceEvent::Approving) && session.records() &&
        session.records()->lastRefusal().kind != Refusal::None)
        return oneLine(session.records()->lastRefusal().message);
    if (unconfirmed)
        return DetectorFailure(*unconfirmed).toStdString();
    if (failed)
        return DetectorFailure(*failed).toStdString();
    return "the run stopped before anything was sent";
}

// Provisions the detector in hand; true when it was provisioned and every record and file was made. Else
// `why` says what went wrong.
bool ProvisionDetector(ToolSession &session, const CliOptions &options, int networkId, const std::string &tag,
                       std::string &why)
{
    // The mark is taken before connecting, so every report of this call, including the
    // connection's, counts as this run's.
    std::size_t mark = session.mark();
    // A batch arrives already connected by sawNewDetector; a single provision connects here. Each
    // early return below closes the port first.
    if (!session.isConnected() && !session.connect()) {
        why = "the detector did not answer";
        return false;
    }
    printIdentity();
    if (!app.provisioningSupported) {
        session.close();
        why = "provisioning is not supported by this detector's firmware";
        return false;
    }
    if (std::string missing = MissingIdentity(app.serialNumber, app.macAddress); !missing.empty()) {
        session.close();
        why = std::move(missing);
        return false;
    }
    SetCtrlVal(app.panelHandle, N_NETWORK_ID, networkId);
    SetCtrlVal(app.panelHandle, S_DEVICE_TAG, tag.c_str());
    // The box is ticked only when no key was given. Pressing it after setting lets the panel react
    // to the new value before the given key is typed in.
    SetCtrlVal(app.panelHandle, CB_RANDKEY, options.key ? 0 : 1);
    session.press(CB_RANDKEY);
    if (options.key)
        SetCtrlVal(app.panelHandle, S_JOIN_KEY, options.key->c_str());

    session.press(B_DO_PROVISIONING);

    // The outcome is judged only by a Provisioned report since the mark, not by the press itself.
    const SequenceReport *provisioned = session.reportSince(mark, SequenceEvent::Provisioned);
    if (session.isConnected())
        session.close();
    printRecordsWarning(session);
    if (!provisioned) {
        why = failureSince(session, mark);
        return false;
    }
    // A run counts as complete only when the log record was written and the YPIF result is 0; the
    // result is checked for every scheme.
    bool complete = provisioned->logWritten && provisioned->ypifResult == 0;
    if (!provisioned->logWritten)
        why = "provisioned, but the log record was not written";
    else if (provisioned->ypifResult != 0) {
        why = "provisioned, but the YPIF file was not made (error " + std::to_string(provisioned->ypifResult) + ")";
        if (const std::string trouble = YPIFLibraryTrouble(provisioned->ypifResult); !trouble.empty())
            why += ": " + trouble;
    }
    // The key-only scheme's record is read back as two lines and other schemes' as one. A record
    // that can not be read back makes the run incomplete, although the detector holds its key.
    if (app.logToFile && app.logFileOpen) {
        std::string log = absolute(app.logPath);
        std::printf("Log file: %s\n", log.c_str());
        std::vector<std::string> lines;
        if (lastLines(log, app.provScheme == SCHEME_KEY_ONLY ? 2 : 1, lines)) {
            for (const std::string &line : lines)
                std::printf("Record: %s\n", line.c_str());
        } else {
            std::printf("The log file can not be read back; the detector is provisioned.\n");
            why = "provisioned, but the log file can not be read back";
            complete = false;
        }
    }
    if (app.provScheme == SCHEME_YPIF && provisioned->ypifResult == 0)
        std::printf("YPIF file: %s\n", absolute(app.ypifFileName).c_str());
    return complete;
}

// True leaves the session connected to a detector whose MAC is not in `done`, so ProvisionDetector
// need not connect again; every false return leaves the port closed for the next probe.
bool sawNewDetector(ToolSession &session, const std::vector<std::string> &done)
{
    if (!session.probe())
        return false;
    if (!session.connect()) {
        session.close();  // identification stopped half-way with the port open; the next probe needs it closed
        return false;
    }
    for (const std::string &mac : done)
        if (mac == app.macAddress) {
            session.close();  // the detector just done is still attached
            return false;
        }
    return true;
}

// Where each row of a list that names its detectors stands in a one-port batch.
enum class NamedRow { Untaken, Provisioned, Failed };

// Returns 0 only when every row was provisioned and no detector was refused or warned about. For
// example, three rows all provisioned and one unlisted detector seen gives 1.
int NamedBatchSummary(const std::vector<BatchRow> &rows, const std::vector<NamedRow> &states,
                      const std::vector<BatchRowEnd> &ends, const std::vector<std::string> &refused,
                      const std::vector<std::string> &warned)
{
    std::vector<std::string> notStarted;
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (states[row] == NamedRow::Untaken)
            notStarted.push_back(rows[row].tag);
    const auto provisioned = std::count(states.begin(), states.end(), NamedRow::Provisioned);
    PrintBatchSummary(static_cast<int>(provisioned), ends, notStarted);
    for (const std::string &line : refused)
        std::printf("%s\n", line.c_str());
    for (const std::string &line : warned)
        std::printf("Warning: %s\n", line.c_str());
    const bool whole = provisioned == static_cast<std::ptrdiff_t>(rows.size());
    return whole && refused.empty() && warned.empty() ? 0 : 1;
}

// The untaken row the list names for the detector in hand, or -1 and why it gets none (`unlisted`: the list
// does not name it at all).
int NamedRowOf(const std::vector<BatchRow> &rows, const std::vector<NamedRow> &states, std::string &why,
               bool &unlisted)
{
    // Sets unlisted to false up front, so callers can read it after every return.
    unlisted = false;
    // A detector without a serial number or a valid MAC can not be matched, so it is refused
    // before the lookup.
    if (const std::string missing = MissingIdentity(app.serialNumber, app.macAddress); !missing.empty()) {
        why = app.serialNumber[0] == '\0' ? "identification incomplete: no serial number"
                                          : "identification incomplete: no MAC of 16 hex digits";
        return -1;
    }
    const BatchRow *named = RowOfDetector(rows, app.serialNumber, app.macAddress);
    if (!named) {
        why = "not in the list";
        unlisted = true;
        return -1;
    }
    // The row's index comes from the pointer's distance into `rows`.
    const auto row = static_cast<int>(named - rows.data());
    if (states[row] == NamedRow::Failed)
        why = "its tag " + named->tag + " failed in this batch";
    else if (states[row] == NamedRow::Provisioned)
        why = "already provisioned in this batch as " + named->tag;
    // A listed row that was already taken, whether it failed or was provisioned, is refused with
    // the reason set above.
    return states[row] == NamedRow::Untaken ? row : -1;
}

// A list that names its detectors on one port: each detector that comes takes the row of its serial number
// or MAC, in whatever order they come; one the list gives no row gets nothing sent and is named at the end.
int RunNamedBatch(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &rows)
{
    // Refused detectors are kept here too. Otherwise one left attached would be reported again on
    // every poll.
    std::vector<std::string> seen;  // MACs of the detectors handled or refused, so none is taken up twice
    std::vector<NamedRow> states(rows.size(), NamedRow::Untaken);
    std::vector<std::string> refused, warned;
    std::vector<BatchRowEnd> ends;
    std::size_t left = rows.size();
    // Ends when every row was taken, on a stop request, or when the records store becomes
    // unusable.
    while (left > 0 && !session.stopRequested()) {
        std::printf("Waiting for a detector (%zu of %zu rows left)...\n", left, rows.size());
        std::fflush(stdout);
        bool found = false;
        // Polls once a second until a new detector answers or a stop is requested; `found` stays
        // false only on a stop.
        while (!session.stopRequested() && !(found = sawNewDetector(session, seen)))
            DelayWithEventProcessing(1.0);
        if (!found)
            break;
        seen.emplace_back(app.macAddress);
        std::string why;
        bool unlisted = false;
        const int row = NamedRowOf(rows, states, why, unlisted);
        if (row < 0) {
            session.close();
            std::printf("%s SN=%s MAC=%s: nothing sent, take it off\n", why.c_str(), app.serialNumber,
                        app.macAddress);
            std::fflush(stdout);
            refused.push_back((unlisted ? "Not in the list: " : "Refused: ") + std::string("SN=") +
                              app.serialNumber + " MAC=" + app.macAddress + (unlisted ? "" : ": " + why));
            continue;
        }
        // A row is used up once taken, even if it fails: NamedRowOf refuses it afterwards, so
        // there is no retry.
        --left;
        const BatchRow &named = rows[row];
        std::size_t mark = session.mark();
        // The network ID is the row's own, else --network-id, else 0; ReadBatchList makes sure one
        // of the first two exists.
        bool ok = ProvisionDetector(session, options, named.networkId.value_or(options.networkId.value_or(0)),
                                    named.tag, why);
        bool unconfirmed = !ok && session.reportSince(mark, SequenceEvent::Unconfirmed) != nullptr;
        states[row] = ok ? NamedRow::Provisioned : NamedRow::Failed;
        if (!ok)
            ends.push_back({named.tag, "COM" + std::to_string(app.comPort), unconfirmed, why});
        RecordsObserver *records = session.records();
        std::string warning = records ? oneLine(records->lastWarning()) : std::string();
        // The number shown is the row's place in the list, not the detector's order of arrival.
        std::printf("[%d/%zu] %s: %s SN=%s MAC=%s%s\n", row + 1, rows.size(), named.tag.c_str(),
                    ok ? "provisioned" : (unconfirmed ? "UNCONFIRMED" : "FAILED"), app.serialNumber, app.macAddress,
                    ok ? (warning.empty() ? "" : (std::string("; ") + SENDING_WARNING).c_str())
                       : (": " + why).c_str());
        std::fflush(stdout);
        if (!warning.empty())
            warned.push_back(named.tag + ": " + SENDING_WARNING + " (" + warning + ")");
        // Without its records database no further detector may get a key.
        if (records && (records->lastRefusal().kind == Refusal::StoreError || !warning.empty())) {
            // The store warning, when present, is printed in place of the refusal message.
            std::printf("The batch stops: the records database can not be used.\n%s\n",
                        (warning.empty() ? oneLine(records->lastRefusal().message) : warning).c_str());
            break;
        }
    }
    return NamedBatchSummary(rows, states, ends, refused, warned);
}

}  // namespace

// The log box is cleared only for --no-log. A path must be shorter than PATH_SIZE, which leaves
// room for the terminator.
bool ApplyFileChoices(const CliOptions &options)
{
    SetCtrlVal(app.panelHandle, CB_LOG2FILE, options.noLog ? 0 : 1);
    if (options.logFile) {
        if (options.logFile->size() >= PATH_SIZE) {
            std::printf("The log file path is too long: %s\n", options.logFile->c_str());
            return false;
        }
        SetCtrlVal(app.panelHandle, S_LOGFILE, options.logFile->c_str());
    }
    if (options.ypifDir) {
        std::string folder = absolute(options.ypifDir->c_str());
        // YPIF files are written by relative name: the folder becomes the working directory.
        if (folder.size() >= PATH_SIZE || SetDir(folder.c_str()) != 0) {
            std::printf("Can not use the YPIF folder: %s\n", options.ypifDir->c_str());
            return false;
        }
        CopyText(app.ypifDir, folder.c_str());
        SetCtrlVal(app.panelHandle, S_YPIF_DIR, app.ypifDir);
    }
    return true;
}

// A port is marked only when it is the list control's value and also app.comPort; the caption is
// cut to 31 characters.
int RunPorts(ToolSession &)
{
    int count = 0;
    GetNumListItems(app.panelHandle, N_COMMPORT, &count);
    int selected = 0;
    bool hasSelection = GetCtrlVal(app.panelHandle, N_COMMPORT, &selected) == 0;
    for (int i = 0; i < count; ++i) {
        char caption[32] = "";
        int value = 0;
        GetLabelFromIndexText(app.panelHandle, N_COMMPORT, i, caption, sizeof caption);
        GetValueFromIndex(app.panelHandle, N_COMMPORT, i, &value);
        std::printf("%s%s\n", caption, hasSelection && value == selected && value == app.comPort ? " (selected)" : "");
    }
    if (count == 0)
        std::printf("No serial ports present.\n");
    return 0;
}

// The session is closed whether or not identification worked.
int RunIdentify(ToolSession &session)
{
    bool identified = session.connect();
    if (identified)
        printIdentity();
    session.close();
    return identified ? 0 : 1;
}

int RunProvision(ToolSession &session, const CliOptions &options)
{
    std::string why;
    // Dereferences networkId, so the command line must have supplied it.
    bool complete = ProvisionDetector(session, options, *options.networkId, options.tag, why);
    // A row the store could not finish (left "sending" while the key may be in the detector) fails the run.
    if (session.records() && !session.records()->lastWarning().empty())
        complete = false;
    return complete ? 0 : 1;
}

int RunReset(ToolSession &session, const CliOptions &)
{
    // The connection's outcome is taken from isConnected, not from connect's return value.
    std::size_t mark = session.mark();
    session.connect();
    if (!session.isConnected())
        return 1;
    session.press(B_RFD);
    const SequenceReport *reset = session.reportSince(mark, SequenceEvent::Reset);
    // Success needs a Reset report since the mark whose log record was written.
    bool complete = reset && reset->logWritten;
    session.close();
    printRecordsWarning(session);
    // A reset the records store refused is not recorded: that is a failure too.
    if (session.records() && !session.records()->lastWarning().empty())
        complete = false;
    return complete ? 0 : 1;
}

int RunSend(ToolSession &session, const CliOptions &options)
{
    session.connect();
    if (!session.isConnected())
        return 1;
    // Absolute number of the next console line: lines already dropped plus those held now.
    std::size_t first = session.consoleLinesDropped() + session.consoleLines().size();
    SetCtrlVal(app.panelHandle, S_COMMAND, options.sendText.c_str());
    // Cleared before the press, so a prompt seen earlier does not count as this answer.
    app.promptSeen = 0;
    session.press(B_SENDCMD);
    // The answer is complete with the next prompt; a silent detector gets three seconds.
    for (int tenth = 0; tenth < 30 && !app.promptSeen; ++tenth)
        DelayWithEventProcessing(0.1);
    bool answered = app.promptSeen != 0;
    const std::deque<std::string> &lines = session.consoleLines();
    std::size_t dropped = session.consoleLinesDropped();
    // Converts the absolute start back to a held index. With 10 dropped and 5 held, first is 15;
    // if 12 are dropped and 8 held afterwards, printing starts at index 3. If more lines than
    // those were dropped, printing starts at 0.
    for (std::size_t i = std::max(first, dropped) - dropped; i < lines.size(); ++i)
        std::printf("%s\n", lines[i].c_str());
    if (!answered)
        std::printf("No answer from device.\n");
    session.close();
    return answered ? 0 : 1;
}

// Every row needs a network ID, either its own or from --network-id; the error names the first
// line without one.
bool ReadBatchList(const CliOptions &options, std::vector<BatchRow> &rows, std::string &error)
{
    if (!LoadBatchFile(options.batchFile, rows, error))
        return false;
    for (const BatchRow &row : rows)
        if (!row.networkId && !options.networkId) {
            error = "batch list " + options.batchFile + ": line " + std::to_string(row.lineNumber) +
                    " has no network ID and --network-id is not given";
            return false;
        }
    return true;
}

// A list that names its detectors is matched by serial number or MAC. Otherwise each row in order
// takes whichever new detector comes next.
int RunBatch(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &rows)
{
    if (NamesDetectors(rows))
        return RunNamedBatch(session, options, rows);
    std::vector<std::string> done;  // MACs of the detectors handled, so none is provisioned twice
    std::vector<BatchRowEnd> ends;
    std::vector<std::string> warned;
    int provisioned = 0;
    std::size_t next = 0;
    for (; next < rows.size() && !session.stopRequested(); ++next) {
        const BatchRow &row = rows[next];
        std::printf("[%zu/%zu] %s: waiting for a detector...\n", next + 1, rows.size(), row.tag.c_str());
        std::fflush(stdout);
        bool found = false;
        while (!session.stopRequested() && !(found = sawNewDetector(session, done)))
            DelayWithEventProcessing(1.0);
        if (!found)
            break;
        // Recorded before provisioning, so a detector that fails is not taken up again by the next
        // row.
        done.emplace_back(app.macAddress);
        std::string why;
        std::size_t mark = session.mark();
        // The network ID falls back as in the named batch: the row's own, then --network-id, then
        // 0.
        bool ok = ProvisionDetector(session, options, row.networkId.value_or(options.networkId.value_or(0)), row.tag,
                                    why);
        bool unconfirmed = !ok && session.reportSince(mark, SequenceEvent::Unconfirmed) != nullptr;
        RecordsObserver *records = session.records();
        std::string warning = records ? oneLine(records->lastWarning()) : std::string();
        if (ok)
            std::printf("[%zu/%zu] %s: provisioned SN=%s MAC=%s%s\n", next + 1, rows.size(), row.tag.c_str(),
                        app.serialNumber, app.macAddress, warning.empty() ? "" : (std::string("; ") + SENDING_WARNING).c_str());
        else
            std::printf("[%zu/%zu] %s: %s SN=%s MAC=%s: %s\n", next + 1, rows.size(), row.tag.c_str(),
                        unconfirmed ? "UNCONFIRMED" : "FAILED", app.serialNumber, app.macAddress, why.c_str());
        std::fflush(stdout);
        if (ok)
            ++provisioned;
        else
            ends.push_back({row.tag, "COM" + std::to_string(app.comPort), unconfirmed, why});
        if (!warning.empty())
            warned.push_back(row.tag + ": " + SENDING_WARNING + " (" + warning + ")");
        // Without its records database no further detector may get a key.
        std::string storeDown;
        if (records && records->lastRefusal().kind == Refusal::StoreError)
            storeDown = oneLine(records->lastRefusal().message);
        else if (!warning.empty())
            storeDown = warning;
        if (!storeDown.empty()) {
            // The row just handled is counted as done, so the summary does not list it as not
            // started.
            ++next;
            std::printf("The batch stops: the records database can not be used.\n%s\n", storeDown.c_str());
            break;
        }
    }
    // On a stop request `next` is still the waiting row, so that row and all later ones are listed
    // as not started.
    std::vector<std::string> notStarted;
    for (std::size_t row = next; row < rows.size(); ++row)
        notStarted.push_back(rows[row].tag);
    PrintBatchSummary(provisioned, ends, notStarted);
    for (const std::string &line : warned)
        std::printf("Warning: %s\n", line.c_str());
    // Exit 0 needs no failed rows, no warnings, and every row reached.
    return ends.empty() && warned.empty() && next == rows.size() ? 0 : 1;
}
