// The station window's parts that need no batch: tiles as the engine's port states and the detectors'
// outcomes paint them, the grid, the totals, typed tags, the command line, the settings file of its own,
// and the records' table and CSV.
#include "line/csv.h"
#include "station/window/port_tile.h"
#include "station/window/session_records.h"
#include "station/window/station_options.h"
#include "station/window/station_settings.h"
#include "station/window/station_tally.h"
#include "station/window/typed_tag.h"
#include "tests/support/bad_tags.h"
#include "line/device_tag.h"
#include "tests/support/cli_process.h"
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A fixed clock in milliseconds for every test here. Statuses are backdated from it and the same
// value is handed to ViewOfPort and the tally, so elapsed times and countdowns come out exact
// instead of depending on when the test runs.
constexpr qint64 NOW = 1'800'000'000'000;

// Builds the status the engine would report for COM31, with stateSinceMs set elapsedMs before NOW
// so the tile can tell how long the port has been in that state. Only Provisioning, Done and
// Failed carry a detector. Its row is 0 while provisioning and -1 otherwise.
PortStatus Status(PortState state, qint64 elapsedMs = 0)
{
    PortStatus status;
    status.port = "COM31";
    status.state = state;
    status.stateSinceMs = NOW - elapsedMs;
    // The detector in hand ends in C9E5, while the one in Outcome ends in C9E4. That lets the
    // table tell whether a tile shows the live detector or the one it remembers.
    if (state == PortState::Provisioning || state == PortState::Done || state == PortState::Failed) {
        status.tag = "VT-101";
        status.row = state == PortState::Provisioning ? 0 : -1;
        status.serialNumber = "WGD23110042";
        status.macAddress = "0013A20041B7C9E5";
    }
    return status;
}

// A finished detector's outcome on COM31 for VT-100. Only the reason varies between callers, so a
// tile's detector line can be checked against the fixed serial and MAC.
DetectorOutcome Outcome(SequenceEvent event, const QString &reason = QString())
{
    return {event, "COM31", "VT-100", "WGD23110041", "0013A20041B7C9E4", reason, QString()};
}

// One row of the tile table: the engine's status and the tile's memory going in, and the look,
// texts and progress that must come out.
struct TileCase {
    const char *name;
    PortStatus current;
    TileMemory memory;
    TileLook look;
    const char *word;
    const char *detector;
    bool progressShown;
    const char *progressText;  // when shown
    const char *reasonHas;     // a part of the reason line, "" for none
};

TEST(StationTile, EachStateAndOutcomeTellsTheOperatorWhatToDoWithTheDetectorItIsAbout)
{
    PortStatus identified = Status(PortState::Identifying, 1000);
    identified.serialNumber = "WGD23110050";
    identified.macAddress = "0013A20041B7C9F0";
    // A port that failed with no detector attached. It starts from Waiting so no tag, serial or
    // MAC is set, then only the state and the failure text change.
    PortStatus portFailed = Status(PortState::Waiting);
    portFailed.state = PortState::Failed;
    portFailed.failure = "COM31 can not be opened: busy, or no right to use it";
    TileMemory done;
    done.done = Outcome(SequenceEvent::Provisioned);
    TileMemory failed;
    failed.attention = Outcome(SequenceEvent::Failed, "the detector stopped answering before the key was sent");
    TileMemory unconfirmed;
    unconfirmed.attention = Outcome(SequenceEvent::Unconfirmed, "engine words");
    // noAnswer is the memory of a port where rows waited and no detector took one. The table
    // expects it to stay Failed through later Identifying and Waiting states.
    TileMemory silent;
    silent.noAnswer = true;
    TileMemory waitsForTag;
    waitsForTag.needsTag = true;
    waitsForTag.waitingSerial = "WGD23110050";
    waitsForTag.waitingMac = "0013A20041B7C9F0";
    TileMemory missing;
    missing.notPresent = true;
    TileMemory stopped;
    stopped.stopAsked = true;
    // A provisioned outcome with a warning still needs the operator. The table expects the Failed
    // look, the F8 hint and a non-empty warning line.
    TileMemory warned;
    warned.attention = Outcome(SequenceEvent::Provisioned);
    warned.attention->warning = "row 7 stays sending";

    // The next detector on the port, identified and waiting for its tag, and then given a scanned one.
    PortStatus waiting = Status(PortState::Waiting, 500);
    // A detector waiting for its tag is named by waitingSerial and waitingMac, not by serialNumber
    // and macAddress. waitingSinceMs must be above zero for the next-scan mark to show.
    waiting.waitingSerial = "WGD23110050";
    waiting.waitingMac = "0013A20041B7C9F0";
    waiting.waitingSinceMs = NOW - 700;
    // The same detector once a scanned tag reserved row 3. Any reservedRow of 0 or more hides the
    // next-scan mark, as the check in the loop states.
    PortStatus taking = waiting;
    taking.reservedRow = 3;
    taking.reservedTag = "VT-104";
    TileMemory marked;
    marked.nextScan = true;
    // A detector a list that names its detectors does not name: looked at again while it stays on the port.
    PortStatus refused = Status(PortState::Identifying, 1000);
    refused.serialNumber = "WGD23110060";
    refused.macAddress = "0013A20041B7CA00";
    refused.refusal = "not in the list";
    // refusedSerial and refusedMac keep the refused detector after serialNumber and macAddress are
    // cleared. That is how the case between two looks still names it.
    refused.refusedSerial = refused.serialNumber;
    refused.refusedMac = refused.macAddress;
    PortStatus refusedBetweenLooks = refused;
    refusedBetweenLooks.state = PortState::Waiting;
    refusedBetweenLooks.stateSinceMs = NOW - 500;
    refusedBetweenLooks.serialNumber.clear();
    refusedBetweenLooks.macAddress.clear();
    PortStatus refusedThenQuiet = refusedBetweenLooks;
    // After 5000 ms of Waiting the table expects the tile back to "waiting for a detector", while
    // 500 ms still shows the refusal. The waitsForTag cases expect the same split.
    refusedThenQuiet.stateSinceMs = NOW - 5000;
    TileMemory refusedHeld;
    refusedHeld.attention = Outcome(SequenceEvent::Failed);
    // A refused outcome carries no tag. Its refusal text becomes the tile's word, and the reason
    // line says nothing was sent.
    refusedHeld.attention->tag.clear();
    refusedHeld.attention->refusal = "already provisioned in this batch as VT-100";
    // The two detector lines the table expects: held for the remembered outcome's detector, inHand
    // for the one Status puts on a provisioning port.
    const char *held = "SN WGD23110041   MAC 0013A20041B7C9E4";
    const char *inHand = "SN WGD23110042   MAC 0013A20041B7C9E5";
    // Progress words from the table: identifying shows 6.0 s left at 1.5 s and 3.0 s left at 9 s.
    // Provisioning shows 1.5 s left at 1.5 s and 0.0 s left at 60 s.
    const TileCase cases[] = {
        {"nothing plugged", Status(PortState::Waiting), {}, TileLook::Waiting, "waiting for a detector", "", false, "", ""},
        {"identifying", Status(PortState::Identifying, 1500), {}, TileLook::Working, "identifying", "", true, "6.0 s left", ""},
        {"identifying past its waits", Status(PortState::Identifying, 9000), {}, TileLook::Working, "identifying", "", true, "3.0 s left", ""},
        {"identified, no row", identified, {}, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", ""},
        {"provisioning", Status(PortState::Provisioning, 1500), {}, TileLook::Working, "provisioning", inHand, true, "1.5 s left", ""},
        {"provisioning past its waits", Status(PortState::Provisioning, 60000), {}, TileLook::Working, "provisioning", inHand, true, "0.0 s left", ""},
        {"done, held while the port looks again", Status(PortState::Identifying, 500), done, TileLook::Done, "provisioned: take it off", held, false, "", ""},
        {"failed", Status(PortState::Waiting), failed, TileLook::Failed, "failed: take it off and put it aside", held, false, "", "stopped answering before the key"},
        {"unconfirmed", Status(PortState::Waiting), unconfirmed, TileLook::Failed, "unconfirmed", held, false, "", "may hold the key"},
        {"failed, the next detector on", Status(PortState::Provisioning, 1500), failed, TileLook::Failed, "failed: take it off and put it aside", held, true, "1.5 s left", "stopped answering"},
        {"no answer", Status(PortState::Identifying, 1000), silent, TileLook::Failed, "no answer", "", false, "", "did not answer"},
        {"no answer, looking again", Status(PortState::Waiting, 500), silent, TileLook::Failed, "no answer", "", false, "", "did not answer"},
        {"waits for a tag, looked at again", Status(PortState::Identifying, 1000), waitsForTag, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "waits for its tag"},
        {"waits for a tag, between two looks", Status(PortState::Waiting, 500), waitsForTag, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "waits for its tag"},
        {"waits for a tag, then nothing plugged", Status(PortState::Waiting, 5000), waitsForTag, TileLook::Waiting, "waiting for a detector", "", false, "", ""},
        {"no answer, the port quiet since", Status(PortState::Waiting, 5000), silent, TileLook::Failed, "no answer", "", false, "", "did not answer"},
        {"not present", Status(PortState::Failed), missing, TileLook::Waiting, "not present", "", false, "", "not among the ports"},
        {"port not usable", portFailed, {}, TileLook::Failed, "port not usable", "", false, "", "busy"},
        {"batch over", Status(PortState::Stopped), {}, TileLook::Waiting, "batch over", "", false, "", ""},
        {"stopped by Stop", Status(PortState::Stopped), stopped, TileLook::Waiting, "stopped", "", false, "", ""},
        {"waits for a tag behind a done one", waiting, done, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "scans go to the marked tile"},
        {"waits for a tag behind a failed one", waiting, failed, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "scans go to the marked tile"},
        {"waits for a tag, marked", waiting, marked, TileLook::Working, "scan a tag", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "next tag scanned goes to this detector"},
        {"its tag scanned", taking, marked, TileLook::Working, "tag scanned: taking it", "SN WGD23110050   MAC 0013A20041B7C9F0", false, "", "looked at again"},
        {"refused, looked at again", refused, {}, TileLook::Failed, "not in the list", "SN WGD23110060   MAC 0013A20041B7CA00", false, "", "nothing was sent"},
        {"refused, between two looks", refusedBetweenLooks, silent, TileLook::Failed, "not in the list", "SN WGD23110060   MAC 0013A20041B7CA00", false, "", "nothing was sent"},
        {"refused, then nothing plugged", refusedThenQuiet, {}, TileLook::Waiting, "waiting for a detector", "", false, "", ""},
        {"refused, held until seen to", Status(PortState::Waiting), refusedHeld, TileLook::Failed, "already provisioned in this batch as VT-100", held, false, "", "nothing was sent"},
        {"record left as sending", Status(PortState::Waiting), warned, TileLook::Failed, "provisioned: take it off and see to it", held, false, "", ""},
    };
    // One tile is reused for every case, so each case also proves that nothing from the previous
    // view lingers.
    PortTile tile("COM31");
    for (const TileCase &c : cases) {
        SCOPED_TRACE(c.name);
        tile.showView(ViewOfPort(c.current, c.memory, NOW));
        EXPECT_EQ(tile.look(), c.look);
        // The window background must be the look's own colour, so the look and the palette cannot
        // drift apart.
        EXPECT_EQ(tile.palette().color(QPalette::Window), QColor(LookColour(c.look)));
        EXPECT_EQ(tile.wordText(), c.word);
        EXPECT_EQ(tile.detectorText(), c.detector);
        EXPECT_EQ(tile.progressShown(), c.progressShown);
        // progressText is compared only when the bar is shown. Hidden cases hold "" that is never
        // checked.
        if (c.progressShown) {
            EXPECT_EQ(tile.progressText(), c.progressText);
        }
        // An empty reasonHas means the reason line must be blank, not merely missing some text.
        if (*c.reasonHas)
            EXPECT_TRUE(tile.reasonText().contains(c.reasonHas)) << tile.reasonText().toStdString();
        else
            EXPECT_TRUE(tile.reasonText().isEmpty()) << tile.reasonText().toStdString();
        // A detector that needs the operator says how to clear it; the warning shows whenever it is given.
        EXPECT_EQ(tile.nowText().contains("F8"), c.memory.attention.has_value());
        // The warning line is non-empty exactly when a held attention outcome carries a warning.
        EXPECT_EQ(tile.warningText().isEmpty(), !c.memory.attention || c.memory.attention->warning.isEmpty());
        // Marked only while its detector waits for the next scan.
        EXPECT_EQ(tile.nextScanShown(), c.memory.nextScan && c.current.waitingSinceMs > 0 && c.current.reservedRow < 0);
    }
    // No tile points a window user to the command line.
    for (const TileCase &c : cases) {
        // Checked on the view itself, with word, reason and now joined, so text the tile might not
        // display is covered too.
        TileView view = ViewOfPort(c.current, c.memory, NOW);
        EXPECT_FALSE((view.word + view.reason + view.now).contains("vt_zezezo-cli")) << c.name;
    }
}

// Drives one TileMemory through a run of engine states. After each step the done, noAnswer and
// needsTag flags must match that row.
TEST(StationTile, TheMemoryEndsADoneDisplayWithTheNextDetectorAndTellsASilentPortFromOneWaitingForItsTag)
{
    // rowsWaiting says whether batch rows were waiting for a detector at that step. The three
    // flags after it are the memory expected afterwards.
    struct Step {
        PortState engine;
        bool rowsWaiting;
        bool doneHeld;
        bool noAnswer;
        bool needsTag;
    };
    TileMemory memory;
    memory.done = Outcome(SequenceEvent::Provisioned);
    // Trace: done survives Waiting and Identifying and is dropped at the first Provisioning. An
    // identify-then-wait cycle with rows waiting then sets noAnswer, without rows it sets
    // needsTag, and Provisioning clears both.
    const Step steps[] = {
        {PortState::Waiting, true, true, false, false},
        {PortState::Identifying, true, true, false, false},
        {PortState::Waiting, true, true, false, false},        // the detector done, still attached: looked at again
        {PortState::Provisioning, true, false, false, false},  // a new detector has its row: the one done is off
        {PortState::Waiting, true, false, false, false},
        {PortState::Identifying, true, false, false, false},
        {PortState::Waiting, true, false, true, false},        // rows were waiting and none was taken: silent
        {PortState::Identifying, false, false, true, false},
        {PortState::Waiting, false, false, false, true},       // no row to take: it waits for a scanned tag
        {PortState::Identifying, false, false, false, true},
        {PortState::Provisioning, true, false, false, false},
    };
    for (const Step &step : steps) {
        // The rowsWaiting argument is all that separates a silent port from one waiting for a
        // scanned tag.
        FollowState(Status(step.engine), memory, step.rowsWaiting);
        EXPECT_EQ(memory.done.has_value(), step.doneHeld) << static_cast<int>(step.engine);
        EXPECT_EQ(memory.noAnswer, step.noAnswer) << static_cast<int>(step.engine);
        EXPECT_EQ(memory.needsTag, step.needsTag) << static_cast<int>(step.engine);
    }
    // The detector waiting for its tag is remembered from its identification until a row is provisioned.
    TileMemory tagless;
    PortStatus identified = Status(PortState::Identifying);
    identified.serialNumber = "WGD23110050";
    identified.macAddress = "0013A20041B7C9F0";
    // The serial and MAC come from the Identifying status. The following Waiting status carries
    // none, so the memory must keep them until Provisioning clears them.
    FollowState(identified, tagless, false);
    FollowState(Status(PortState::Waiting), tagless, false);
    EXPECT_TRUE(tagless.needsTag);
    EXPECT_EQ(tagless.waitingMac, "0013A20041B7C9F0");
    FollowState(Status(PortState::Provisioning), tagless, true);
    EXPECT_TRUE(tagless.waitingSerial.isEmpty() && tagless.waitingMac.isEmpty());

    // A held failure is no silent port either, and only the operator clears it.
    TileMemory failed;
    failed.attention = Outcome(SequenceEvent::Failed);
    // With an attention outcome held, an identify-then-wait cycle leaves noAnswer false even with
    // rows waiting. Provisioning the next detector leaves the outcome in place.
    FollowState(Status(PortState::Identifying), failed, true);
    FollowState(Status(PortState::Waiting), failed, true);
    EXPECT_FALSE(failed.noAnswer);
    FollowState(Status(PortState::Provisioning), failed, true);
    EXPECT_TRUE(failed.attention.has_value());

    // Nor is a detector the list refused, once seen to, while it stays on the port.
    TileMemory seenTo;
    // A refusal on the status keeps both noAnswer and needsTag false across the same cycle.
    PortStatus refused = Status(PortState::Identifying);
    refused.refusal = "not in the list";
    FollowState(refused, seenTo, true);
    refused.state = PortState::Waiting;
    FollowState(refused, seenTo, true);
    EXPECT_FALSE(seenTo.noAnswer);
    EXPECT_FALSE(seenTo.needsTag);
}

TEST(StationTile, OneWordPerOutcomeFourLooksFourColoursAndANearSquareGrid)
{
    EXPECT_EQ(OutcomeWord(SequenceEvent::Provisioned), "provisioned");
    EXPECT_EQ(OutcomeWord(SequenceEvent::Unconfirmed), "unconfirmed");
    EXPECT_EQ(OutcomeWord(SequenceEvent::Failed), "failed");
    // Each pair of looks is compared both ways: equal looks must give equal colours and different
    // looks different colours.
    const TileLook looks[] = {TileLook::Waiting, TileLook::Working, TileLook::Done, TileLook::Failed};
    for (TileLook a : looks)
        for (TileLook b : looks)
            EXPECT_EQ(a == b, QString(LookColour(a)) == LookColour(b)) << LookName(a) << " " << LookName(b);
    // The expected columns are the smallest n with n times n at least the tile count, and never
    // fewer than one. For example, 5 tiles give 3 and 10 give 4.
    const std::pair<int, int> columns[] = {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {16, 4}};
    for (auto [tiles, expected] : columns)
        EXPECT_EQ(GridColumns(tiles), expected) << tiles << " tiles";
}

TEST(StationTile, AClickOrSpaceOnTheTileAcknowledges)
{
    PortTile tile("COM31");
    // The tile is sized so the click at 120,80 lands at its centre.
    tile.resize(240, 160);
    QSignalSpy acknowledged(&tile, &PortTile::acknowledged);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(120, 80));
    QTest::keyClick(&tile, Qt::Key_Space);
    QTest::keyClick(&tile, Qt::Key_A);  // other keys do nothing
    // Two: the click and Space. The A key adds nothing.
    EXPECT_EQ(acknowledged.count(), 2);
}

TEST(StationTotals, CountersAlwaysPaceAndTimeToFinishOnlyAfterThreeDoneOverTheLastTenMinutes)
{
    const qint64 minute = 60'000;
    StationTally tally;
    // batchStarted sets the moment the pace is first measured from.
    tally.batchStarted(NOW);
    EXPECT_EQ(tally.line(2, 10, NOW + minute),
              "Provisioned 0   Unconfirmed 0   Failed 0   In progress 2   Left 10   no detector finished yet");
    tally.finished(SequenceEvent::Provisioned, NOW + 1 * minute);
    tally.finished(SequenceEvent::Failed, NOW + 2 * minute);
    tally.finished(SequenceEvent::Unconfirmed, NOW + 3 * minute);
    tally.finished(SequenceEvent::Provisioned, NOW + 4 * minute);
    // Four finishes, but only two of them Provisioned, so perHour stays empty. Once there are
    // three Provisioned the pace counts every outcome: five in five minutes gives 60 an hour.
    EXPECT_FALSE(tally.perHour(NOW + 4 * minute)) << "two done are not enough";
    EXPECT_EQ(tally.line(1, 5, NOW + 4 * minute),
              "Provisioned 2   Unconfirmed 1   Failed 1   In progress 1   Left 5");
    tally.finished(SequenceEvent::Provisioned, NOW + 5 * minute);
    // Five finished in the five minutes since the start: 60 an hour; six left (in progress counted): 6 min.
    EXPECT_EQ(tally.perHour(NOW + 5 * minute), 60);
    EXPECT_EQ(tally.line(2, 6, NOW + 5 * minute),
              "Provisioned 3   Unconfirmed 1   Failed 1   In progress 2   Left 6   60 an hour   6 min to finish");
    // Twenty minutes on, only what finished in the last ten minutes counts: nothing, no time to finish.
    EXPECT_EQ(tally.perHour(NOW + 25 * minute), 0);
    // At 0 an hour the pace is still printed, but no time to finish is given.
    EXPECT_EQ(tally.line(0, 6, NOW + 25 * minute),
              "Provisioned 3   Unconfirmed 1   Failed 1   In progress 0   Left 6   0 an hour");
    // Seven finishes 10 s apart from minute 26. At minute 30 these are the only ones in the
    // ten-minute window, so 7 times 6 gives 42 an hour.
    for (int i = 0; i < 7; ++i)
        tally.finished(SequenceEvent::Provisioned, NOW + 26 * minute + qint64{i} * 10'000);
    // Seven in the last ten minutes: 42 an hour, a whole number; 21 left take half an hour.
    EXPECT_EQ(tally.perHour(NOW + 30 * minute), 42);
    // 21 left at 42 an hour is half an hour, 1800 s.
    EXPECT_EQ(tally.secondsToFinish(21, NOW + 30 * minute), 1800);
    // Minutes round up: 1 left is about 86 s and shows 2 min. 100 left is about 142.9 minutes and
    // shows 2 h 23 min.
    const std::pair<int, const char *> finishing[] = {{1, "2 min"}, {21, "30 min"}, {100, "2 h 23 min"}};
    for (auto [left, words] : finishing)
        EXPECT_TRUE(tally.line(0, left, NOW + 30 * minute).endsWith(QString("42 an hour   %1 to finish").arg(words)))
            << tally.line(0, left, NOW + 30 * minute).toStdString();
    // Only Provisioned outcomes count here: 3 before plus the 7 later ones.
    EXPECT_EQ(tally.provisioned(), 10);
}

TEST(StationTags, ATypedTagJoinsTheListOrIsRefusedWithTheReason)
{
    // The list already holds VT-101, so a duplicate is caught even with blanks around it and a
    // network ID after it.
    std::vector<BatchRow> list{{"VT-101", std::nullopt, 1}};
    const std::pair<const char *, const char *> refused[] = {
        {"VT-ABCDEFGHIJKL", "is longer than 14 characters"},
        {"VT 102", "holds a blank"},
        {"VT:102", "holds a character a file name cannot hold (/ \\ : * ? \" < > |)"},
        {"VT-101", "already in the list"},
        {" VT-101 ,900", "already in the list"},
        {"VT-103,70000", "the network ID must be a number from 1 to 65535"},
        {",900", "is empty"},
    };
    // Each reason must match its words exactly, not just be non-empty.
    for (auto [text, why] : refused) {
        QString reason;
        EXPECT_FALSE(TypedRow(text, list, reason)) << text;
        EXPECT_EQ(reason, why) << text;
    }
    QString reason;
    // Blanks are trimmed and a 14-character tag is accepted, one character short of the refused
    // one. The hex ID 0x385 reads as 901.
    std::optional<BatchRow> row = TypedRow(" VT-ABCDEFGHIJK,0x385 ", list, reason);
    ASSERT_TRUE(row) << reason.toStdString();
    EXPECT_EQ(row->tag, "VT-ABCDEFGHIJK");
    EXPECT_EQ(row->networkId, 0x385);
}

// The station refuses what the window and the command line refuse, in the same words.
TEST(StationTags, ATagOutsideTheRuleIsRefusedWithTheRulesReason)
{
    for (const BadTag &row : BadTags()) {
        QString reason;
        // Built from data and size, so every byte of the tag reaches TypedRow.
        const QString text = QString::fromUtf8(row.tag.data(), static_cast<int>(row.tag.size()));
        EXPECT_FALSE(TypedRow(text, {}, reason)) << row.name;
        // The reason must equal DeviceTagProblem's words for the same tag, so the window and the
        // command line cannot word a refusal differently.
        EXPECT_EQ(reason.toStdString(), DeviceTagProblem(row.tag)) << row.name;
    }
}

TEST(StationOptions, CommandLineFillsTheSetUpOrIsRefusedAndHelpEndsWithStatusZero)
{
    StationOptions options;
    std::string error;
    // "32" becomes COM32 and "com31" repeats COM31, so two ports remain. 0x384 reads as 900.
    ASSERT_TRUE(ParseStationOptions({"--port", "COM31", "--port", "32", "--port", "com31", "--network-id", "0x384",
                                     "--batch", "line7.csv"},
                                    options, error))
        << error;
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM31", "COM32"}));
    EXPECT_EQ(options.networkId, 900);
    EXPECT_EQ(options.batchFile, "line7.csv");

    // In order: a missing value, a non-number, port 0, an ID past 65535, an option the station
    // lacks, and a bare word.
    const std::vector<std::string> refused[] = {
        {"--port"}, {"--port", "COMX"}, {"--port", "0"}, {"--network-id", "65536"}, {"--tag", "VT-1"}, {"provision"},
    };
    for (const auto &arguments : refused) {
        StationOptions ignored;
        EXPECT_FALSE(ParseStationOptions(arguments, ignored, error)) << arguments.front();
        EXPECT_FALSE(error.empty());
    }

    for (const char *help : {"--help", "-h"}) {
        QProcess station;
        // Help must win even with other options given: status 0 and exactly StationUsage on
        // standard output.
        station.start(VT_BINARY_DIR "/bin/vt_zezezo-station", {"--port", "COM31", help});
        ASSERT_TRUE(station.waitForFinished(30000)) << help;
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0) << help;
        EXPECT_EQ(station.readAllStandardOutput().toStdString(), StationUsage()) << help;
    }
    QProcess wrong;
    // An unknown option ends with status 2 and a usage line on standard error.
    wrong.start(VT_BINARY_DIR "/bin/vt_zezezo-station", {"--colour"});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(wrong.readAllStandardError().contains("usage:"));
}

TEST(StationSettings, OwnFileAndSectionInTheHomeFolderKeepOtherSectionsAndLeaveTheToolsFileAlone)
{
    TempHome home;
    std::string path = StationSettingsPath();
    EXPECT_EQ(path, home.veltrona() + "/vt_zezezo_station.ini");
    // An existing file with a comment, another section and CRLF endings. Those bytes must survive
    // saving unchanged.
    WriteFile(path, "; bench 3\r\n[other]\r\nKey = 1\r\n\r\n");

    // The folder holds a comma and blanks to prove it round-trips as one value.
    StationWindowSettings saved{{"COM31", "COM32"}, 900, "/srv/batches, line 7"};
    ASSERT_TRUE(SaveStationSettings(path, saved));
    StationWindowSettings loaded = LoadStationSettings(path);
    EXPECT_EQ(loaded.ports, saved.ports);
    EXPECT_EQ(loaded.networkId, 900);
    EXPECT_EQ(loaded.batchFolder, saved.batchFolder);

    std::string text = ReadFile(path);
    EXPECT_NE(text.find("[vt_zezezo_station]"), std::string::npos) << text;
    EXPECT_NE(text.find("; bench 3\r\n[other]\r\nKey = 1\r\n"), std::string::npos) << text;
    struct stat info {};
    // The tools' own vt_zezezo.ini must not be created.
    EXPECT_FALSE(stat((home.veltrona() + "/vt_zezezo.ini").c_str(), &info) == 0);

    // A missing file yields no ports and network ID 0 rather than an error.
    StationWindowSettings fresh = LoadStationSettings(home.veltrona() + "/missing.ini");
    EXPECT_TRUE(fresh.ports.empty());
    EXPECT_EQ(fresh.networkId, 0);
}

TEST(StationRecords, ModelShowsNewestFirstKeepsCountsAndExportsEveryColumnAsCsvNoSpreadsheetRuns)
{
    SessionRecordsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // reset fires modelReset once. Each append then fires rowsInserted at row 0 instead of
    // resetting.
    model.reset({{"2026-12-17 05:00:01", "COM31", "VT-101", "WGD23110042", "0013A20041B7C9E5", "900", "provisioned", ""}});
    // append returns a key, and the key stays valid while new rows push this row from 0 down to 1.
    int key = model.append({"2026-12-17 05:00:09", "COM32", "=cmd|x", "WGD23110043", "0013A20041B7C9E6", "900",
                            "failed", "the detector did not answer"});
    // A serial of "-1" and a reason of "+sum" exercise the export's guard against cells a
    // spreadsheet would evaluate.
    model.append({"2026-12-17 05:00:15", "COM31", "VT-103", "-1", "0013A20041B7C9E7", "901", "unconfirmed", "+sum"});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0) << "each new row goes on top, nothing else moves";
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Serial number");
    EXPECT_EQ(model.data(model.index(0, SessionRecordsModel::Tag)).toString(), "VT-103");
    EXPECT_EQ(model.data(model.index(2, SessionRecordsModel::Tag)).toString(), "VT-101");
    EXPECT_EQ(model.count("provisioned"), 1);
    EXPECT_EQ(model.count("failed"), 1);
    EXPECT_EQ(model.count("unconfirmed"), 1);

    // Row 1 is the one appended with key, now second from the top.
    SessionRecord changed = model.recordAt(1);
    changed.state = "provisioned";
    model.update(key, changed);
    EXPECT_EQ(model.data(model.index(1, SessionRecordsModel::State)).toString(), "provisioned");
    // Counts follow the update: failed drops to 0 and provisioned rises to 2.
    EXPECT_EQ(model.count("provisioned"), 2);
    EXPECT_EQ(model.count("failed"), 0);

    // Newest first with CRLF endings. Fields starting with =, + or - get a leading apostrophe, the
    // "-1" serial included.
    EXPECT_EQ(model.toCsv(), "time,port,tag,serial,mac,network_id,state,failure_reason\r\n"
                             "2026-12-17 05:00:15,COM31,VT-103,'-1,0013A20041B7C9E7,901,unconfirmed,'+sum\r\n"
                             "2026-12-17 05:00:09,COM32,'=cmd|x,WGD23110043,0013A20041B7C9E6,900,provisioned,"
                             "the detector did not answer\r\n"
                             "2026-12-17 05:00:01,COM31,VT-101,WGD23110042,0013A20041B7C9E5,900,provisioned,\r\n");

    // A comma forces quotes, quotes are doubled inside them, a leading +, - or @ gets an
    // apostrophe, and empty stays empty.
    const std::pair<const char *, const char *> fields[] = {
        {"VT-1", "VT-1"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"+1", "'+1"}, {"-1", "'-1"}, {"@sum", "'@sum"}, {"", ""},
    };
    for (auto [text, expected] : fields)
        EXPECT_EQ(CsvField(text), expected) << text;
}

}  // namespace
