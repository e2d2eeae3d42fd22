// The station window over the real engine: workers of vt_zezezo-cli on pseudo-terminals with wgd-sim at
// the other end, in a temporary home folder; the window is driven offscreen by its own keys.
#include "station/window/port_tile.h"
#include "station/window/session_records.h"
#include "station/window/station_window.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The tags the simulator was provisioned with, one per provisioning it saw.
std::vector<std::string> ProvisionedTags(const SimProcess &sim)
{
    std::vector<std::string> tags;
    for (const std::string &note : sim.notes()) {
        std::size_t at = note.find("provisioned ");
        std::size_t tag = note.find("tag=");
        if (at != std::string::npos && tag != std::string::npos)
            tags.push_back(note.substr(tag + 4, note.find(' ', tag) - tag - 4));
    }
    return tags;
}

std::string BatchFile(const TempHome &home, const std::string &rows)
{
    std::string path = home.path() + "/line7.csv";
    WriteFile(path, "tag,network_id\n" + rows);
    return path;
}

// Answers the close question when it shows: the real message box, clicked offscreen.
void AnswerCloseQuestion(QMessageBox::StandardButton answer, bool *asked)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer, asked] {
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
    std::string text = "message: " + window.message().toStdString() + "\n" + window.records()->toCsv().toStdString();
    for (const PortStatus &port : window.engine().ports())
        text += port.port.toStdString() + " " + std::to_string(static_cast<int>(port.state)) + " " +
                port.failure.toStdString() + " / " + port.lastMessage.toStdString() + "\n";
    return text;
}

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
    StationOptions options{{"COM31", "COM32"}, 900, BatchFile(home, "VT-201\n")};

    StationWindow window(options, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.tickedPorts(), (QStringList{"COM31", "COM32"}));
    ASSERT_EQ(window.tileCount(), 2);
    QTest::qWait(300);
    EXPECT_FALSE(window.engine().running()) << "nothing starts before Start";
    EXPECT_EQ(window.tile(0)->look(), TileLook::Waiting);

    // The second row comes from the scanner: typed into the tag field, ended with Return.
    auto *tagInput = window.findChild<QLineEdit *>("tagInput");
    ASSERT_NE(tagInput, nullptr);
    QTest::keyClicks(tagInput, "VT-202,0x385");
    QTest::keyClick(tagInput, Qt::Key_Return);
    ASSERT_EQ(window.batchRows().size(), 2u) << window.message().toStdString();
    EXPECT_EQ(window.batchRows().back().networkId, 0x385);
    EXPECT_TRUE(tagInput->text().isEmpty());

    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    QTest::keyClick(&window, Qt::Key_F5);
    // A button's shortcut clicks it the way a mouse does, a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().running(); }, 2000)) << window.message().toStdString();
    ASSERT_TRUE(finished.wait(90000)) << window.message().toStdString();

    std::vector<std::string> tags = ProvisionedTags(com31);
    std::vector<std::string> more = ProvisionedTags(com32);
    ASSERT_EQ(tags.size(), 1u) << Describe(window);
    ASSERT_EQ(more.size(), 1u) << Describe(window);
    tags.insert(tags.end(), more.begin(), more.end());
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), (std::set<std::string>{"VT-201", "VT-202"}));
    std::string notes;
    for (const SimProcess *sim : {&com31, &com32})
        for (const std::string &note : sim->notes())
            notes += note + "\n";
    EXPECT_NE(notes.find("netid=0384 tag=VT-201"), std::string::npos) << notes;
    EXPECT_NE(notes.find("netid=0385 tag=VT-202"), std::string::npos) << notes;

    // The table is read from the records store the workers wrote.
    SessionRecordsTable *records = window.records();
    EXPECT_EQ(window.message().indexOf("records store"), -1) << window.message().toStdString();
    ASSERT_EQ(records->rowCount(), 2);
    std::set<QString> shown;
    for (int row = 0; row < 2; ++row) {
        SessionRecord record = records->recordAt(row);
        EXPECT_EQ(record.state, "provisioned");
        EXPECT_EQ(record.mac, record.port == "COM31" ? "0013A20041B7C9E5" : "0013A20041B7D000");
        shown.insert(record.tag);
    }
    EXPECT_EQ(shown, (std::set<QString>{"VT-201", "VT-202"}));
    EXPECT_GE(records->recordAt(0).time, records->recordAt(1).time);  // newest first
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(window.tile(index)->look(), TileLook::Done);
        EXPECT_FALSE(window.tile(index)->detectorText().isEmpty());
    }
    EXPECT_EQ(window.engine().totals().done, 2);

    std::string exported = home.path() + "/records.csv";
    ASSERT_TRUE(window.exportCsv(QString::fromStdString(exported)));
    EXPECT_EQ(ReadFile(exported), records->toCsv().toStdString());
}

TEST(StationWindow, ClosingDuringABatchAsksThenStopsAfterTheDetectorInHandAndCloses)
{
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    ASSERT_TRUE(com31.ready()) << com31.error();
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
    AnswerCloseQuestion(QMessageBox::No, &asked);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.engine().running());

    // The close box asks too; Yes lets the detector in hand finish, then the window closes.
    asked = false;
    AnswerCloseQuestion(QMessageBox::Yes, &asked);
    window.close();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000)) << window.message().toStdString();
    EXPECT_FALSE(window.engine().running());
    EXPECT_EQ(ProvisionedTags(com31), std::vector<std::string>{"VT-301"});
    ASSERT_EQ(window.records()->rowCount(), 1);
    EXPECT_EQ(window.records()->recordAt(0).state, "provisioned");
    EXPECT_EQ(window.engine().untakenRows().size(), 2u);
}

}  // namespace
