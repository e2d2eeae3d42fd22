// The station window over the real engine: workers of vt_zezezo-cli on pseudo-terminals with wgd-sim at
// the other end, in a temporary home folder; the window is driven offscreen by its own keys.
#include "records/records_store.h"
#include "station/window/attention_list.h"
#include "station/window/port_tile.h"
#include "station/window/session_records.h"
#include "station/window/station_settings.h"
#include "station/window/station_window.h"
#include "tests/support/cli_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

// The tags the simulator was provisioned with, one per provisioning it saw.
std::vector<std::string> ProvisionedTags(const SimProcess &sim)
{
    // Only notes holding both "provisioned " and "tag=" count. The tag runs from just after "tag="
    // to the next blank, or to the end of the note when there is none, because substr clamps an
    // oversized length. For example, "provisioned netid=0384 tag=VT-201" gives "VT-201".
    std::vector<std::string> tags;
    for (const std::string &note : sim.notes()) {
        std::size_t at = note.find("provisioned ");
        std::size_t tag = note.find("tag=");
        if (at != std::string::npos && tag != std::string::npos)
            tags.push_back(note.substr(tag + 4, note.find(' ', tag) - tag - 4));
    }
    return tags;
}

// Every call writes the same line7.csv, replacing any earlier list. The header names a network_id
// column, but rows such as "VT-201\n" leave it empty, so those rows take the window's own network
// ID.
std::string BatchFile(const TempHome &home, const std::string &rows)
{
    std::string path = home.path() + "/line7.csv";
    WriteFile(path, "tag,network_id\n" + rows);
    return path;
}

// Answers the close question when it shows: the real message box, clicked offscreen.
void AnswerCloseQuestion(QMessageBox::StandardButton answer, bool *asked)
{
    // The question box runs its own event loop, so the call that raised it does not return until
    // the box is answered. This parentless timer fires every 50 ms inside that loop and clicks the
    // chosen button. It deletes itself only once a box has shown, so it must be armed before the
    // key or close that raises the question.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer, asked] {
        // Any active modal QMessageBox is taken to be the close question; nothing checks its text.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *asked = true;
            poll->deleteLater();
            box->button(answer)->click();
        }
    });
    poll->start(50);
}

// What the window shows, for a failure message.
std::string Describe(StationWindow &window)
{
    // Gathers the message line, the totals line, the records as CSV and one line per engine port,
    // so a failed assertion shows what the window held at that moment.
    std::string text = "message: " + window.message().toStdString() + "\n" + window.totalsText().toStdString() +
                       "\n" + window.records()->toCsv().toStdString();
    // The port state prints as its enum number, since nothing here turns it into a word.
    for (const PortStatus &port : window.engine().ports())
        text += port.port.toStdString() + " " + std::to_string(static_cast<int>(port.state)) + " " +
                port.failure.toStdString() + " / " + port.lastMessage.toStdString() + "\n";
    return text;
}

// True as soon as one tile has the Working look. Used to confirm that a detector is in hand before
// the close question is tried.
bool AnyTileWorking(const StationWindow &window)
{
    for (int index = 0; index < window.tileCount(); ++index)
        if (window.tile(index)->look() == TileLook::Working)
            return true;
    return false;
}

TEST(StationWindow, BatchOverTwoPortsFromAListAndAScannedTagStartedWithF5TakesEachRowOnceAndShowsTheRecords)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged", "--serial", "WGD23110077", "--mac", "0013A20041B7D000"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    // Two ports, a network ID of 900, and a list with one row that carries no network ID of its
    // own.
    StationOptions options{{"COM31", "COM32"}, 900, BatchFile(home, "VT-201\n")};

    StationWindow window(options, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Both ports named in the options come up ticked without any click.
    EXPECT_EQ(window.tickedPorts(), (QStringList{"COM31", "COM32"}));
    ASSERT_EQ(window.tileCount(), 2);
    // The 300 ms pause gives the window time to start anything on its own, so the check below
    // proves that only Start begins a batch.
    QTest::qWait(300);
    EXPECT_FALSE(window.engine().running()) << "nothing starts before Start";
    EXPECT_EQ(window.tile(0)->look(), TileLook::Waiting);

    // The second row comes from the scanner: typed into the tag field, ended with Return.
    auto *tagInput = window.findChild<QLineEdit *>("tagInput");
    ASSERT_NE(tagInput, nullptr);
    // The scanner sends tag and network ID separated by a comma; 0x385 is hex for 901.
    QTest::keyClicks(tagInput, "VT-202,0x385");
    QTest::keyClick(tagInput, Qt::Key_Return);
    ASSERT_EQ(window.batchRows().size(), 2u) << window.message().toStdString();
    EXPECT_EQ(window.batchRows().back().networkId, 0x385);
    // An accepted scan leaves the field empty for the next one.
    EXPECT_TRUE(tagInput->text().isEmpty());

    // The spy is made before F5 so that a quick finish can not be missed.
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    QTest::keyClick(&window, Qt::Key_F5);
    // A button's shortcut clicks it the way a mouse does, a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().running(); }, 2000)) << window.message().toStdString();
    // Each sim must run a whole provisioning, so the wait is long.
    ASSERT_TRUE(finished.wait(90000)) << window.message().toStdString();

    std::vector<std::string> tags = ProvisionedTags(com31);
    std::vector<std::string> more = ProvisionedTags(com32);
    // Each sim saw exactly one provisioning, so no row went to both ports.
    ASSERT_EQ(tags.size(), 1u) << Describe(window);
    ASSERT_EQ(more.size(), 1u) << Describe(window);
    tags.insert(tags.end(), more.begin(), more.end());
    // Which port took which row is not fixed, so the two tags are compared as a set.
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), (std::set<std::string>{"VT-201", "VT-202"}));
    std::string notes;
    for (const SimProcess *sim : {&com31, &com32})
        for (const std::string &note : sim->notes())
            notes += note + "\n";
    // The list row had no network ID, so it took the window's 900, which is 0384 in hex. The
    // scanned row kept its own 0x385.
    EXPECT_NE(notes.find("netid=0384 tag=VT-201"), std::string::npos) << notes;
    EXPECT_NE(notes.find("netid=0385 tag=VT-202"), std::string::npos) << notes;

    // One row per detector, from the engine's events and the store's record of that detector.
    SessionRecordsModel *records = window.records();
    // A message naming the records store would mean reading the store failed.
    EXPECT_EQ(window.message().indexOf("records store"), -1) << window.message().toStdString();
    ASSERT_EQ(records->rowCount(), 2);
    std::set<QString> shown;
    for (int row = 0; row < 2; ++row) {
        const SessionRecord &record = records->recordAt(row);
        EXPECT_EQ(record.state, "provisioned");
        bool first = record.port == "COM31";
        EXPECT_EQ(record.mac, first ? "0013A20041B7C9E5" : "0013A20041B7D000");
        EXPECT_EQ(record.serial, first ? "WGD23110042" : "WGD23110077");
        // The records show network IDs in decimal: 900 for VT-201 from the window's value, 901 for
        // VT-202 from 0x385.
        EXPECT_EQ(record.networkId, record.tag == "VT-201" ? "900" : "901");
        EXPECT_TRUE(record.reason.isEmpty()) << record.reason.toStdString();
        shown.insert(record.tag);
    }
    EXPECT_EQ(shown, (std::set<QString>{"VT-201", "VT-202"}));
    EXPECT_GE(records->recordAt(0).time, records->recordAt(1).time);  // newest first
    // The whole session is read once, at Start. After that each finished detector reads only its
    // own record, which makes two detector reads for two detectors.
    EXPECT_EQ(window.store().sessionReads(), 1) << "the session is read once, at the first Start";
    EXPECT_EQ(window.store().detectorReads(), 2);
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(window.tile(index)->look(), TileLook::Done);
        EXPECT_EQ(window.tile(index)->wordText(), "provisioned: take it off");
        EXPECT_FALSE(window.tile(index)->detectorText().isEmpty());
    }
    // startsWith is used because the totals line goes on past "Left 0".
    EXPECT_TRUE(window.totalsText().startsWith("Provisioned 2   Unconfirmed 0   Failed 0   In progress 0   Left 0"))
        << window.totalsText().toStdString();
    EXPECT_TRUE(window.message().startsWith("Batch done: 2 provisioned, 0 unconfirmed, 0 failed, 0 not started."))
        << window.message().toStdString();
    EXPECT_EQ(window.attention()->rowCount(), 0);

    // The exported file must match the model's own CSV byte for byte.
    std::string exported = home.path() + "/records.csv";
    ASSERT_TRUE(window.exportCsv(QString::fromStdString(exported)));
    EXPECT_EQ(ReadFile(exported), records->toCsv().toStdString());
    EXPECT_EQ(window.message(), QString("Wrote 2 rows to %1.").arg(QString::fromStdString(exported)));
    // The CSV header ends in CRLF.
    EXPECT_NE(ReadFile(exported).find("time,port,tag,serial,mac,network_id,state,failure_reason\r\n"), std::string::npos);
    // The folder does not exist, so the write fails and the message names the full path.
    std::string blocked = home.path() + "/no-such-folder/records.csv";
    EXPECT_FALSE(window.exportCsv(QString::fromStdString(blocked)));
    EXPECT_TRUE(window.message().startsWith(QString("Can not write %1").arg(QString::fromStdString(blocked))))
        << window.message().toStdString();
}

TEST(StationWindow, ClosingDuringABatchAsksThenStopsAfterTheDetectorInHandAndCloses)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    // Three rows on a single port, so rows are still waiting when the close is tried.
    StationOptions options{{"COM31"}, 900, BatchFile(home, "VT-301\nVT-302\nVT-303\n")};
    StationWindow window(options, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().running(); }, 2000)) << window.message().toStdString();
    // A detector in hand: it has its row and is being provisioned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().ports().at(0).state == PortState::Provisioning; }, 30000));
    EXPECT_TRUE(AnyTileWorking(window));

    // Ctrl+Q asks; No keeps the batch and the window.
    bool asked = false;
    // The poller is armed before Ctrl+Q because the key raises the box and blocks until it is
    // answered.
    AnswerCloseQuestion(QMessageBox::No, &asked);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 10000));
    // After No, 100 ms pass so that any close still pending would have happened before visibility
    // is checked.
    QTest::qWait(100);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.engine().running());

    // The close box asks too; Yes lets the detector in hand finish, then the window closes.
    asked = false;
    AnswerCloseQuestion(QMessageBox::Yes, &asked);
    // close() returns only after the box is answered, which is why asked can be checked on the
    // very next line.
    window.close();
    ASSERT_TRUE(asked);
    // Yes does not close the window at once: it stays until the detector in hand is done.
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000)) << window.message().toStdString();
    EXPECT_FALSE(window.engine().running());
    // Only the row in hand, VT-301, reached a detector; the stop let no further row go out.
    EXPECT_EQ(ProvisionedTags(com31), std::vector<std::string>{"VT-301"});
    ASSERT_EQ(window.records()->rowCount(), 1);
    EXPECT_EQ(window.records()->recordAt(0).state, "provisioned");
    EXPECT_TRUE(window.message().startsWith("Batch stopped: 1 provisioned")) << window.message().toStdString();
    // The two rows never handed out stay in the engine.
    EXPECT_EQ(window.engine().untakenRows().size(), 2u);
}

// The ports of `vt_zezezo-cli ports` for the same home folder, without its "(selected)" mark.
QStringList CliPorts(const TempHome &home)
{
    // Runs the command-line tool's "ports" against the same home folder. The first blank-separated
    // word of each line is kept, so "COM31 (selected)" becomes "COM31".
    CliResult listed = RunCli(home.path(), {"ports"});
    QStringList ports;
    for (const std::string &line : listed.out)
        ports << QString::fromStdString(line).section(' ', 0, 0);
    return ports;
}

// Tiles are found by their object name "tile_<port>". -1 means that port has no tile.
int TileOf(const StationWindow &window, const QString &port)
{
    for (int index = 0; index < window.tileCount(); ++index)
        if (window.tile(index)->objectName() == "tile_" + port)
            return index;
    return -1;
}

TEST(StationWindow, StartedWithoutPortsListsWhatTheCommandLineListsForTheSameHomeFolder)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    // The tool's own listing is the reference, read before the window exists.
    QStringList expected = CliPorts(home);
    ASSERT_TRUE(expected.contains("COM31") && expected.contains("COM32")) << expected.join(' ').toStdString();

    // Empty options tick no port, so the window lists what it finds.
    StationWindow window(StationOptions{}, StationSettingsPath());
    // QStringList equality also compares order, so the window keeps the tool's order.
    EXPECT_EQ(window.presentPorts(), expected);
    for (const QString &port : expected) {
        auto *tick = window.findChild<QCheckBox *>("port_" + port);
        ASSERT_NE(tick, nullptr) << port.toStdString();
        EXPECT_EQ(tick->text(), port);
        EXPECT_FALSE(tick->isChecked());
    }

    // A link added later shows after Refresh; a ticked port that went away stays, marked.
    SimProcess com35(home.portsDir(), 35, {"--scheme", "tagged"});
    ASSERT_TRUE(com35.ready()) << com35.error();
    // COM32 is ticked and then taken away, to check that a ticked port outlives its link.
    window.findChild<QCheckBox *>("port_COM32")->setChecked(true);
    com32.stop();
    QPushButton *refresh = nullptr;
    // The button is found by its text; if two matched, the last one found would be used.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == "Refresh")
            refresh = button;
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    // After Refresh the window lists what the tool lists now, with COM35 and without COM32.
    EXPECT_EQ(window.presentPorts(), CliPorts(home));
    EXPECT_TRUE(window.presentPorts().contains("COM35"));
    EXPECT_FALSE(window.presentPorts().contains("COM32"));
    // The tick on a port that went away is kept, so tickedPorts still names COM32.
    EXPECT_EQ(window.tickedPorts(), QStringList{"COM32"});
    EXPECT_EQ(window.findChild<QCheckBox *>("port_COM32")->text(), "COM32 (not present)");
    // Tiles follow ticked ports, so the one ticked port gives one tile, and it reads "not
    // present".
    ASSERT_EQ(window.tileCount(), 1);
    EXPECT_EQ(window.tile(0)->wordText(), "not present");
}

// `count` provisioned rows of this host on COM31 and COM32, now, in the store's own schema. One
// transaction: a commit each, as the tool makes them, would take minutes.
bool FillShift(const std::string &location, int count)
{
    {
        // The store is opened once and let go at the end of this scope. The inserts below rely on
        // that open having set up the events table.
        RecordsStore store(location);
        if (!store.open())
            return false;
    }
    bool filled = false;
    {
        // A named connection keeps these inserts apart from Qt's default connection. The inner
        // scope ends the database and query objects before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill-shift");
        db.setDatabaseName(QString::fromStdString(location));
        QSqlQuery query(db);
        // The chain stops at the first step that fails. The INSERT is prepared once and only its
        // bound values change from row to row.
        filled = db.open() && query.exec("BEGIN") &&
                 query.prepare("INSERT INTO events (time, station, port, serial, mac, scheme, network_id, tag, join_key, "
                               "state, state_time) VALUES (?, ?, ?, ?, ?, 'tagged', 900, ?, ?, 'provisioned', ?)");
        const QString host = QSysInfo::machineHostName();
        // The loop ends at the first failed insert, leaving filled false.
        for (int i = 0; filled && i < count; ++i) {
            // Every row gets the current UTC time, taken row by row, for both time and state_time.
            QString now = QString::fromStdString(RecordsStore::NowUtc());
            query.addBindValue(now);
            query.addBindValue(host);
            // Odd rows go to COM31 and even rows to COM32, so row 0 is on COM32.
            query.addBindValue(i % 2 ? "COM31 (/dev/pts/90)" : "COM32 (/dev/pts/91)");
            // For example, row 5 gets serial WGD30000005.
            query.addBindValue(QString("WGD%1").arg(30000000 + i));
            // The row number becomes seven zero-padded hex digits in upper case. Row 255 becomes
            // 00000FF, giving MAC 0013A200400000FF, so no two rows share a MAC.
            query.addBindValue(QString("0013A2004%1").arg(i, 7, 16, QChar('0')).toUpper());
            query.addBindValue(QString("S-%1").arg(i));
            // Every filler row has the same join key: 32 'a' characters.
            query.addBindValue(QString(32, 'a'));
            query.addBindValue(now);
            filled = query.exec();
        }
        // COMMIT is sent only if every insert succeeded; otherwise filled stays false.
        filled = filled && query.exec("COMMIT");
        db.close();
    }
    // Removal happens after the scope above, once no object uses the "fill-shift" connection.
    QSqlDatabase::removeDatabase("fill-shift");
    return filled;
}

TEST(StationWindow, ThirtyThousandSessionRowsThenTwoDetectorsFinishAndTheWindowAppendsTwoWithoutReadingTheSessionAgain)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged", "--serial", "WGD23110077", "--mac", "0013A20041B7D000"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    StationOptions options{{"COM31", "COM32"}, 900, BatchFile(home, "VT-601\nVT-602\n")};
    StationWindow window(options, StationSettingsPath());

    // A shift's rows on these ports, written after the window opened.
    const int shift = 30000;
    // The rows go in after the window is built but before Start, so the single session read at
    // Start is the one that sees them.
    ASSERT_TRUE(FillShift(StationRecordsLocation(), shift));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    // start() is called directly, and the engine is already running when it returns.
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    // Start loaded the whole shift into the model, exactly 30,000 rows.
    ASSERT_EQ(window.records()->rowCount(), shift) << window.message().toStdString();
    EXPECT_EQ(window.store().sessionReads(), 1);
    // These spies are made after the load, so they count only changes from the two detectors.
    QSignalSpy inserted(window.records(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(window.records(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(finished.wait(120000)) << Describe(window);

    EXPECT_EQ(window.store().sessionReads(), 1) << "the session is never read again";
    EXPECT_EQ(window.store().detectorReads(), 2) << "each finished detector reads its own record";
    // No reset and exactly two inserts: the two new rows are added one by one, never by reloading
    // the model.
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 2);
    ASSERT_EQ(window.records()->rowCount(), shift + 2);
    std::set<QString> top{window.records()->recordAt(0).tag, window.records()->recordAt(1).tag};
    EXPECT_EQ(top, (std::set<QString>{"VT-601", "VT-602"}));
    // Newest first: the two batch rows sit above S-29999, the last filler row, and S-0 sits at the
    // bottom, at index 30,001.
    EXPECT_EQ(window.records()->recordAt(2).tag, QString("S-%1").arg(shift - 1));
    EXPECT_EQ(window.records()->recordAt(shift + 1).tag, "S-0");
    EXPECT_EQ(window.records()->count("provisioned"), shift + 2);
    // The totals are the window's own detectors, counted as they came.
    EXPECT_TRUE(window.totalsText().startsWith("Provisioned 2   Unconfirmed 0   Failed 0")) << window.totalsText().toStdString();

    // At 1280x800 the columns fill the table's width and at least eight rows show; the shift scrolls.
    SessionRecordsView *view = window.recordsView();
    // The column widths are summed and may differ from the viewport width by up to one pixel per
    // column.
    int widths = 0;
    for (int column = 0; column < SessionRecordsModel::ColumnCount; ++column)
        widths += view->horizontalHeader()->sectionSize(column);
    EXPECT_NEAR(widths, view->viewport()->width(), SessionRecordsModel::ColumnCount);
    // Row 7 is the eighth row; its bottom edge must lie inside the viewport.
    EXPECT_LE(view->rowViewportPosition(7) + view->rowHeight(7), view->viewport()->height())
        << "rows of " << view->rowHeight(0) << " px in " << view->viewport()->height() << " px";
    // Scrolling to the bottom must reach the scroll bar's maximum.
    view->scrollToBottom();
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // The cell just above the viewport's lower edge must hold text, so the last rows draw.
    EXPECT_EQ(view->model()->data(view->indexAt(QPoint(5, view->viewport()->height() - 2))).toString().isEmpty(), false);
}

TEST(StationWindow, TilesSayWhatToDoAnUnconfirmedDetectorStaysUntilClickedAndTheEndNamesIt)
{
    TempHome home;
    // The first detector never confirms the command; the second, plugged in after it, is provisioned.
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged", "--count", "2", "--fail-detector", "1"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    StationOptions options{{"COM31", "COM33"}, 900, BatchFile(home, "VT-701\nVT-702\n")};
    StationWindow window(options, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.tileCount(), 2);
    int com33 = TileOf(window, "COM33");
    ASSERT_GE(com33, 0);
    // COM33 is not present even before Start, since no sim serves it.
    EXPECT_EQ(window.tile(com33)->wordText(), "not present");

    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    int com31Tile = TileOf(window, "COM31");
    // One entry in Needs attention means the first detector has ended unconfirmed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.attention()->rowCount() == 1; }, 60000)) << Describe(window);
    EXPECT_EQ(window.tile(com31Tile)->wordText(), "unconfirmed");
    // The reason says the detector may already hold the key, since the command went out but was
    // never confirmed.
    EXPECT_TRUE(window.tile(com31Tile)->reasonText().contains("it may hold the key"));
    ASSERT_TRUE(finished.wait(90000)) << Describe(window);

    // The next detector on the port is done, and the unconfirmed one still waits for the operator.
    PortTile *tile = window.tile(com31Tile);
    // Though the second detector finished, the tile still shows the unconfirmed first one: an
    // unconfirmed result stays until it is clicked.
    EXPECT_EQ(tile->look(), TileLook::Failed);
    EXPECT_EQ(tile->wordText(), "unconfirmed");
    EXPECT_EQ(tile->tagText(), "Tag VT-701");
    EXPECT_EQ(tile->detectorText(), "SN WGD23110042   MAC 0013A20041B7C9E5");
    AttentionList *attention = window.attention();
    EXPECT_EQ(attention->cell(0, AttentionList::Tag), "VT-701");
    EXPECT_EQ(attention->cell(0, AttentionList::Port), "COM31");
    EXPECT_EQ(attention->cell(0, AttentionList::Serial), "WGD23110042");
    EXPECT_EQ(attention->cell(0, AttentionList::Mac), "0013A20041B7C9E5");
    EXPECT_TRUE(attention->cell(0, AttentionList::Reason).startsWith("unconfirmed: the command went out"));
    EXPECT_FALSE(attention->acknowledged(0));
    // "waiting" marks an entry no one has seen to yet.
    EXPECT_EQ(attention->cell(0, AttentionList::SeenTo), "waiting");
    EXPECT_TRUE(window.message().startsWith("Batch done: 1 provisioned, 1 unconfirmed, 0 failed, 0 not started."))
        << window.message().toStdString();
    EXPECT_TRUE(window.message().contains("Unconfirmed: VT-701 (COM31).")) << window.message().toStdString();
    // A normal end stops nothing: no tile says "stopped", and a missing port says so once, without a bar.
    for (int index = 0; index < window.tileCount(); ++index)
        EXPECT_NE(window.tile(index)->wordText(), "stopped");
    EXPECT_EQ(window.tile(com33)->wordText(), "not present");
    EXPECT_FALSE(window.tile(com33)->progressShown());
    // "not among" appears exactly once, so the missing-port reason is not repeated, and no
    // command-line hint is added.
    EXPECT_EQ(window.tile(com33)->reasonText().count("not among"), 1);
    EXPECT_FALSE(window.tile(com33)->reasonText().contains("vt_zezezo-cli"));

    // Same words in the records.
    ASSERT_EQ(window.records()->rowCount(), 2);
    // Newest first: the provisioned VT-702 is above the unconfirmed VT-701.
    EXPECT_EQ(window.records()->recordAt(0).tag, "VT-702");
    EXPECT_EQ(window.records()->recordAt(0).state, "provisioned");
    EXPECT_EQ(window.records()->recordAt(1).state, "unconfirmed");
    EXPECT_TRUE(window.records()->recordAt(1).reason.contains("may hold the key"));

    // A click on the tile: seen to. The tile shows the detector done; the list keeps the entry, marked.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    // Once seen to, the tile moves on to the later result on its port, VT-702 done.
    EXPECT_EQ(tile->look(), TileLook::Done);
    EXPECT_EQ(tile->wordText(), "provisioned: take it off");
    EXPECT_EQ(tile->tagText(), "Tag VT-702");
    // The entry stays in the list; only its seen-to column changes.
    EXPECT_EQ(attention->rowCount(), 1);
    EXPECT_TRUE(attention->acknowledged(0));
    EXPECT_TRUE(attention->cell(0, AttentionList::SeenTo).startsWith("seen to ")) << attention->cell(0, AttentionList::SeenTo).toStdString();
}

TEST(StationWindow, ATypedTagThatCannotJoinTheListSaysWhy)
{
    TempHome home;
    StationWindow window(StationOptions{{"COM31"}, 900, BatchFile(home, "VT-101\n")}, StationSettingsPath());
    auto *tagInput = window.findChild<QLineEdit *>("tagInput");
    ASSERT_NE(tagInput, nullptr);
    // Each pair holds what is typed and the exact refusal. "VT-ABCDEFGHIJKL" has 15 characters,
    // one over the limit, and VT-101 already comes from the list.
    const std::pair<const char *, const char *> typed[] = {
        {"VT-ABCDEFGHIJKL", "Tag VT-ABCDEFGHIJKL refused: is longer than 14 characters."},
        {"VT 7", "Tag VT 7 refused: holds a blank."},
        {"VT-101", "Tag VT-101 refused: already in the list."},
    };
    // The field gets each tag fresh. The exact messages hold only if a refused Return leaves the
    // field empty again.
    for (auto [text, said] : typed) {
        QTest::keyClicks(tagInput, text);
        QTest::keyClick(tagInput, Qt::Key_Return);
        EXPECT_EQ(window.message(), said);
    }
    // None of the three got in, so the list keeps its one row.
    EXPECT_EQ(window.batchRows().size(), 1u);
    // Left 1 is the list's single row.
    EXPECT_TRUE(window.totalsText().endsWith("Left 1   no detector finished yet")) << window.totalsText().toStdString();
}

TEST(StationWindow, ANetworkIdOutsideOneTo65535IsRefusedAtStart)
{
    TempHome home;
    // The window is never shown here; start() is still reached by a direct call.
    StationWindow window(StationOptions{{"COM31"}, 900, BatchFile(home, "VT-101\n")}, StationSettingsPath());
    auto *networkId = window.findChild<QLineEdit *>("networkId");
    ASSERT_NE(networkId, nullptr);
    // 0 both in decimal and as 0x0, 65536 just past the top, and text that is not a number.
    for (const char *typed : {"0", "0x0", "65536", "abc"}) {
        networkId->setText(typed);
        window.start();
        // Each refused value leaves the engine stopped, so every turn of the loop starts from the
        // same state.
        EXPECT_FALSE(window.engine().running()) << typed;
        EXPECT_EQ(window.message(), "The network ID is 1 to 65535, decimal or 0x hex.") << typed;
    }
}

TEST(StationWindow, APortWhoseDetectorStopsAnsweringSaysNoAnswerAndAStopSaysStopped)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    // Answers the wake-up, then nothing from the identification's first command on.
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged", "--mac", "0013A20041B7D000", "--mute-after", "svl 0"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    StationWindow window(StationOptions{{"COM31", "COM32"}, 900, BatchFile(home, "VT-901\nVT-902\n")},
                         StationSettingsPath());
    window.show();
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    int com31Tile = TileOf(window, "COM31");
    int com32Tile = TileOf(window, "COM32");
    // The silent port is called "no answer" and given the Failed look.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(com32Tile)->wordText() == "no answer"; }, 60000)) << Describe(window);
    EXPECT_EQ(window.tile(com32Tile)->look(), TileLook::Failed);
    // One record is COM31's detector, provisioned with VT-901.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.records()->rowCount() == 1; }, 60000)) << Describe(window);
    // Three seconds later the word is still there, so silence does not clear it.
    QTest::qWait(3000);  // the port stays quiet: still said
    EXPECT_EQ(window.tile(com32Tile)->wordText(), "no answer");

    // Only Stop ends this batch, since COM32 would wait on its silent detector.
    window.stop();
    ASSERT_TRUE(finished.wait(60000)) << Describe(window);
    EXPECT_EQ(window.tile(com31Tile)->wordText(), "provisioned: take it off");
    // The port that was still waiting reads "stopped", while the finished port keeps its result.
    EXPECT_EQ(window.tile(com32Tile)->wordText(), "stopped");
    EXPECT_TRUE(window.message().startsWith("Batch stopped: 1 provisioned, 0 unconfirmed, 0 failed, 1 not started."))
        << window.message().toStdString();
    // VT-902 was never handed out, because COM32 went quiet before taking a row.
    EXPECT_TRUE(window.message().contains("Not started: VT-902.")) << window.message().toStdString();
    // The row not started stays in the list for the next Start.
    EXPECT_EQ(window.batchRows().size(), 1u) << "the row not started stays for the next Start";
}

TEST(StationWindow, StartedWithoutAListAnIdentifiedDetectorAsksForItsTagAndTakesTheScannedOne)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    // An empty list path means tags come only from the scanner, one per identified detector.
    StationWindow window(StationOptions{{"COM31"}, 900, ""}, StationSettingsPath());
    window.show();
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    // After identification the tile asks for a tag and keeps the Working look until one comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(0)->wordText() == "scan a tag"; }, 60000)) << Describe(window);
    EXPECT_EQ(window.tile(0)->look(), TileLook::Working);
    // Left 0: without a list nothing waits in the batch.
    EXPECT_TRUE(window.totalsText().endsWith("Left 0   no detector finished yet")) << window.totalsText().toStdString();

    auto *tagInput = window.findChild<QLineEdit *>("tagInput");
    QTest::keyClicks(tagInput, "VT-905");
    QTest::keyClick(tagInput, Qt::Key_Return);
    // The scanned tag goes to the detector that is waiting and is written to the records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.records()->rowCount() == 1; }, 60000)) << Describe(window);
    EXPECT_EQ(window.records()->recordAt(0).tag, "VT-905");
    EXPECT_EQ(window.tile(0)->wordText(), "provisioned: take it off");
    window.stop();
    ASSERT_TRUE(finished.wait(60000)) << Describe(window);
    // Stopping after a finished detector keeps its result rather than showing "stopped".
    EXPECT_EQ(window.tile(0)->wordText(), "provisioned: take it off");
}

// A scanned tag that no detector took before Stop is dropped with a message, never the next batch's list.
TEST(StationWindow, ScannedTagsNotStartedWhenStoppedAreDroppedWithAMessage)
{
    TempHome home;
    // The silent sim answers nothing, so no detector ever takes the queued tag.
    SimProcess com31(home.portsDir(), 31, {"--silent"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    StationWindow window(StationOptions{{"COM31"}, 900, ""}, StationSettingsPath());
    window.show();
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    // addTypedTag adds a tag just as a scan would, without the field.
    window.addTypedTag("VT-961");
    // While the engine runs, a scanned tag waits in a queue that nextScanText names.
    EXPECT_TRUE(window.nextScanText().contains("1 scanned tag queued (VT-961)")) << window.nextScanText().toStdString();
    window.stop();
    ASSERT_TRUE(finished.wait(30000)) << Describe(window);
    EXPECT_TRUE(window.message().contains("Not started: VT-961. Scan them again for the next batch."))
        << window.message().toStdString();
    EXPECT_TRUE(window.notices().contains("Not started: VT-961.")) << window.notices().toStdString();
    // After Stop the queued tag is gone: it shows in the message and notices, but the batch list
    // stays empty.
    EXPECT_TRUE(window.batchRows().empty());
}

// A list that names each detector by its serial number, shuffled against the ports, and a fifth detector it does
// not name: each named detector holds its own tag; the fifth gets nothing after identification and is shown as
// "not in the list" on its tile, in the records and in Needs attention. COM34's detector is plugged in only after
// that, so the batch is still running to refuse the fifth.
TEST(StationWindow, ASerialNumberListGivesEachDetectorItsOwnTagAndShowsTheOneNotInTheList)
{
    TempHome home;
    // Detector k has serial WGD2311010k and MAC 0013A20041B7E00k; detector 5 is not in the list.
    const std::pair<const char *, int> placed[] = {{"COM31", 3}, {"COM32", 1}, {"COM33", 5}, {"COM34", 4}, {"COM35", 2}};
    // The sim's port number is read from the port's name after "COM", so COM34 gives 34. An empty
    // sim is silent; otherwise it gets serial WGD2311010k and MAC 0013A20041B7E00k.
    auto plug = [&](const char *port, int detector, bool empty) {
        const std::string k = std::to_string(detector);
        return std::make_unique<SimProcess>(
            home.portsDir(), std::stoi(std::string(port).substr(3)),
            empty ? std::vector<std::string>{"--silent"}
                  : std::vector<std::string>{"--scheme", "tagged", "--serial", "WGD2311010" + k, "--mac",
                                             "0013A20041B7E00" + k});
    };
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const auto &[port, detector] : placed) {
        // Detector 4 starts as a silent sim, so COM34 has nothing to identify yet.
        sims.push_back(plug(port, detector, detector == 4));
        ASSERT_TRUE(sims.back()->ready()) << sims.back()->error();
    }
    const std::string list = home.path() + "/serials.csv";
    // The list pairs serials with tags in an order that matches neither the ports nor the detector
    // numbers.
    WriteFile(list, "serial,tag\nWGD23110104,ST-4\nWGD23110102,ST-2\nWGD23110101,ST-1\nWGD23110103,ST-3\n");
    StationWindow window(StationOptions{{"COM31", "COM32", "COM33", "COM34", "COM35"}, 900, list},
                         StationSettingsPath());
    window.show();
    // Four rows, one per serial in the list.
    ASSERT_EQ(window.batchRows().size(), 4u) << window.message().toStdString();
    // A scanned tag could only go astray: the list gives the tags.
    window.addTypedTag("VT-9");
    EXPECT_EQ(window.message(), "Tag VT-9 refused: the list gives each detector its tag by its serial number.");
    EXPECT_EQ(window.batchRows().size(), 4u);

    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    // Waiting for the refusal of detector 5 to reach Needs attention proves the batch is still
    // running before detector 4 is plugged in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.attention()->rowCount() == 1; }, 60000)) << Describe(window);
    // An answering detector 4 takes COM34's place, and the running batch must still take it.
    sims[3] = plug("COM34", 4, false);
    ASSERT_TRUE(sims[3]->ready()) << sims[3]->error();
    ASSERT_TRUE(finished.wait(90000)) << Describe(window);

    for (std::size_t i = 0; i < sims.size(); ++i) {
        const int detector = placed[i].second;
        if (detector == 5) {
            EXPECT_TRUE(ProvisionedTags(*sims[i]).empty());
            // After identification detector 5 receives no "rfd", so nothing is written to it.
            EXPECT_EQ(sims[i]->received().find("rfd"), std::string::npos) << "nothing is sent to it";
        } else {
            EXPECT_EQ(ProvisionedTags(*sims[i]), std::vector<std::string>{"ST-" + std::to_string(detector)})
                << placed[i].first;
        }
    }
    // The not-in-the-list tile shows the identified serial and MAC of detector 5.
    PortTile *tile = window.tile(TileOf(window, "COM33"));
    EXPECT_EQ(tile->look(), TileLook::Failed);
    EXPECT_EQ(tile->wordText(), "not in the list");
    EXPECT_EQ(tile->detectorText(), "SN WGD23110105   MAC 0013A20041B7E005");
    ASSERT_EQ(window.records()->rowCount(), 5) << Describe(window);
    int refused = 0;
    for (int row = 0; row < 5; ++row) {
        const SessionRecord &record = window.records()->recordAt(row);
        if (record.serial != "WGD23110105") {
            EXPECT_EQ(record.state, "provisioned") << record.serial.toStdString();
            continue;
        }
        ++refused;
        EXPECT_EQ(record.state, "refused");
        EXPECT_EQ(record.port, "COM33");
        EXPECT_TRUE(record.reason.startsWith("not in the list")) << record.reason.toStdString();
        EXPECT_TRUE(record.tag.isEmpty());
    }
    // The refused detector is seen more than once, yet it gets only one row.
    EXPECT_EQ(refused, 1) << "one row for the refused detector, though it is looked at again";
    EventRow stored;
    std::string error;
    // For a detector the store has no row of, readDetector returns false and leaves error empty.
    // The refusal lives only in the window's records.
    EXPECT_FALSE(window.store().readDetector("0013A20041B7E005", stored, error)) << "the records hold no row of it";
    EXPECT_EQ(error, "");
    // Detector 4, plugged in late, has a row in the store.
    EXPECT_TRUE(window.store().readDetector("0013A20041B7E004", stored, error)) << error;
    AttentionList *attention = window.attention();
    ASSERT_EQ(attention->rowCount(), 1);
    EXPECT_EQ(attention->cell(0, AttentionList::Serial), "WGD23110105");
    EXPECT_EQ(attention->cell(0, AttentionList::Mac), "0013A20041B7E005");
    EXPECT_TRUE(attention->cell(0, AttentionList::Reason).startsWith("refused: not in the list"));
    // Four provisioned and nothing failed: the refusal is counted apart and named in its own
    // sentence.
    EXPECT_TRUE(window.message().startsWith("Batch done: 4 provisioned, 0 unconfirmed, 0 failed, 0 not started."))
        << window.message().toStdString();
    EXPECT_TRUE(window.message().contains("Not in the list: SN WGD23110105 MAC 0013A20041B7E005 (COM33)."))
        << window.message().toStdString();
}

// The settings are written as the window closes: a folder standing where the file goes makes that fail, and
// the technician is told in a box that names the whole path before the window goes.
TEST(StationWindow, SettingsThatCanNotBeWrittenAtCloseAreToldInABox)
{
    // The same close is run twice, with a fresh home folder each time: once writable, once with a
    // folder where the settings file should be.
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a folder in the file's place" : "a writable home folder");
        TempHome home;
        const std::string path = StationSettingsPath();
        if (blocked)
            std::filesystem::create_directory(path);
        StationWindow window(StationOptions{{"COM31"}, 900, ""}, path);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        QString told;
        // This poller reads the box's text and accepts it. It deletes itself only if a box
        // appears.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, &told] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told = box->text();
                poll->deleteLater();
                box->accept();
            }
        });
        poll->start(50);
        // close() returns only after the settings write and any box it raised.
        window.close();

        // In both cases the window is gone, so a failed save does not keep it open.
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.settingsSaved(), !blocked);
        if (blocked) {
            EXPECT_EQ(told.toStdString(), "The station's settings could not be saved to " + path + ".");
        } else {
            // No box showed in the writable case, so the poller never deleted itself and is
            // deleted here.
            delete poll;
            EXPECT_TRUE(told.isEmpty()) << told.toStdString();
            // Loading the file back gives the one ticked port.
            EXPECT_EQ(LoadStationSettings(path).ports, std::vector<std::string>{"COM31"});
        }
    }
}

}  // namespace
