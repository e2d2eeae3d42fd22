// The real station window on a private X server (tests/station/window/on_private_x), in this process:
// xdotool moves the pointer and presses the keys as an operator does, the test reads what the window shows.
#include "station/window/attention_list.h"
#include "station/window/port_tile.h"
#include "station/window/session_records.h"
#include "station/window/station_settings.h"
#include "station/window/station_window.h"
#include "tests/support/cli_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace {

// Runs xdotool on this test's X server; true when it ends with status 0.
bool Xdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    return xdotool.waitForFinished(20000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A left click at `point` of `widget` (its middle by default), through the X server.
bool Click(QWidget &window, QWidget *widget, QPoint point = QPoint(-1, -1))
{
    QPoint at = widget->mapTo(&window, point.x() < 0 ? widget->rect().center() : point);
    return Xdotool({"mousemove", "--sync", "--window", QString::number(window.winId()), QString::number(at.x()),
                    QString::number(at.y()), "click", "1"});
}

bool Key(QWidget &window, const QString &key)
{
    return Xdotool({"windowfocus", "--sync", QString::number(window.winId())}) && Xdotool({"key", key});
}

int TileOf(const StationWindow &window, const QString &port)
{
    for (int index = 0; index < window.tileCount(); ++index)
        if (window.tile(index)->objectName() == "tile_" + port)
            return index;
    return -1;
}

std::string Describe(StationWindow &window)
{
    std::string text = "message: " + window.message().toStdString() + "\n" + window.totalsText().toStdString() +
                       "\n" + window.records()->toCsv().toStdString();
    for (const PortStatus &port : window.engine().ports())
        text += port.port.toStdString() + " " + std::to_string(static_cast<int>(port.state)) + " " +
                port.failure.toStdString() + "\n";
    return text;
}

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

// The tiles marked as the next scan's target.
std::vector<int> MarkedTiles(const StationWindow &window)
{
    std::vector<int> marked;
    for (int index = 0; index < window.tileCount(); ++index)
        if (window.tile(index)->nextScanShown())
            marked.push_back(index);
    return marked;
}

// Typed as a scanner does: the label's characters, then Return, into whatever has the keyboard.
bool Scan(QWidget &window, const QString &label)
{
    return Xdotool({"windowfocus", "--sync", QString::number(window.winId())}) &&
           Xdotool({"type", "--delay", "20", label}) && Xdotool({"key", "Return"});
}

TEST(StationWindowOnX, EachScanGoesToTheDetectorMarkedWhileItWasScannedTheOneThatWaitedLongest)
{
    if (std::getenv("VT_NO_X"))
        GTEST_SKIP() << "needs Xvfb and xdotool (installed by scripts/test)";
    TempHome home;
    // Four empty ports: what is there answers nothing, until a detector is plugged in in its place.
    std::map<int, std::unique_ptr<SimProcess>> sims;
    for (int com : {31, 32, 33, 34}) {
        sims[com] = std::make_unique<SimProcess>(home.portsDir(), com, std::vector<std::string>{"--silent"});
        ASSERT_TRUE(sims[com]->ready()) << sims[com]->error();
    }
    StationWindow window(StationOptions{{"COM31", "COM32", "COM33", "COM34"}, 900, ""}, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();

    // Plugged in one after another, each once the one before waits for its tag.
    const std::vector<int> plugged{33, 31, 34, 32};
    for (std::size_t n = 0; n < plugged.size(); ++n) {
        int com = plugged[n];
        sims[com]->stop();
        QString serial = QString("WGD2311010%1").arg(n);
        QString mac = QString("0013A20041B7D0%1").arg(com);
        sims[com] = std::make_unique<SimProcess>(home.portsDir(), com,
                                                 std::vector<std::string>{"--scheme", "tagged", "--serial",
                                                                          serial.toStdString(), "--mac",
                                                                          mac.toStdString()});
        ASSERT_TRUE(sims[com]->ready()) << sims[com]->error();
        int index = TileOf(window, QString("COM%1").arg(com));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().ports()[index].waitingSinceMs > 0; }, 30000))
            << Describe(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(index)->wordText() == "scan a tag"; }, 2000));
        EXPECT_EQ(window.tile(index)->detectorText(), "SN " + serial + "   MAC " + mac);
    }

    // Each scan while one tile is marked: that tile's detector, the one plugged in earliest of those left.
    std::map<int, std::string> expected;
    for (std::size_t n = 0; n < plugged.size(); ++n) {
        int index = TileOf(window, QString("COM%1").arg(plugged[n]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return MarkedTiles(window) == std::vector<int>{index}; }, 2000))
            << "scan " << n << ": " << Describe(window);
        const PortStatus &port = window.engine().ports()[index];
        EXPECT_TRUE(window.nextScanText().startsWith(QString("Next scan goes to COM%1, SN %2").arg(plugged[n]).arg(port.waitingSerial)))
            << window.nextScanText().toStdString();
        std::string tag = "VT-4" + std::to_string(n);
        expected[plugged[n]] = tag;
        ASSERT_TRUE(Scan(window, QString::fromStdString(tag)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(index)->tagText() == QString::fromStdString("Tag " + tag); }, 5000))
            << Describe(window);
    }
    EXPECT_TRUE(MarkedTiles(window).empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.records()->rowCount() == 4; }, 60000)) << Describe(window);
    for (const auto &[com, tag] : expected)
        EXPECT_EQ(ProvisionedTags(*sims[com]), std::vector<std::string>{tag}) << "COM" << com;
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.stop();
    ASSERT_TRUE(finished.wait(30000)) << Describe(window);
}

// Once a modal dialog shows (its own event loop runs then), types a file name into it and Return.
void AnswerFileDialog(const QString &path, bool *answered)
{
    QTimer::singleShot(50, [=] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return AnswerFileDialog(path, answered);
        *answered = Xdotool({"windowfocus", "--sync", QString::number(dialog->winId())}) &&
                    Xdotool({"key", "ctrl+a"}) && Xdotool({"type", "--delay", "10", path}) &&
                    Xdotool({"key", "Return"});
    });
}

TEST(StationWindowOnX, AfterAClickOnATileRefreshAndExportCsvATypedTagStillReachesTheDetector)
{
    if (std::getenv("VT_NO_X"))
        GTEST_SKIP() << "needs Xvfb and xdotool (installed by scripts/test)";
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    StationWindow window(StationOptions{{"COM31"}, 900, ""}, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(Key(window, "F5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().running(); }, 10000)) << window.message().toStdString();

    ASSERT_TRUE(Click(window, window.tile(0)));
    auto *refresh = window.findChild<QPushButton *>("refresh");
    ASSERT_NE(refresh, nullptr);
    ASSERT_TRUE(Click(window, refresh));
    auto *exportButton = window.findChild<QPushButton *>("exportCsv");
    ASSERT_NE(exportButton, nullptr);
    QString csv = QString::fromStdString(home.path() + "/records.csv");
    bool answered = false;
    AnswerFileDialog(csv, &answered);
    ASSERT_TRUE(Click(window, exportButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.notices().contains("Wrote 0 rows to " + csv); }, 5000))
        << window.notices().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(0)->wordText() == "scan a tag"; }, 30000)) << Describe(window);
    ASSERT_TRUE(Scan(window, "VT-52"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(0)->tagText() == "Tag VT-52"; }, 5000))
        << window.notices().toStdString() << " focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.records()->rowCount() == 1; }, 30000)) << Describe(window);
    EXPECT_EQ(ProvisionedTags(com31), std::vector<std::string>{"VT-52"});
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    ASSERT_TRUE(Key(window, "Escape"));
    ASSERT_TRUE(finished.wait(30000)) << Describe(window);
    EXPECT_EQ(QApplication::focusWidget(), window.findChild<QLineEdit *>("tagInput"));
}

TEST(StationWindowOnX, HomePortsTickedByClicksRunABatchAndAnUnconfirmedDetectorStaysUntilF8)
{
    if (std::getenv("VT_NO_X"))
        GTEST_SKIP() << "needs Xvfb and xdotool (installed by scripts/test)";
    TempHome home;
    // COM31's second detector never confirms the command; its third is done after it.
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged", "--count", "3", "--fail-detector", "2"});
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged", "--mac", "0013A20041B7D000"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    std::string batch = home.path() + "/line8.csv";
    WriteFile(batch, "VT-801\nVT-802\nVT-803\nVT-804\n");

    // Started without --port: the ports of the home folder, as the command line lists them.
    StationOptions options;
    options.networkId = 900;
    options.batchFile = batch;
    StationWindow window(options, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CliResult listed = RunCli(home.path(), {"ports"});
    QStringList expected;
    for (const std::string &line : listed.out)
        expected << QString::fromStdString(line).section(' ', 0, 0);
    EXPECT_EQ(window.presentPorts(), expected);
    ASSERT_TRUE(expected.contains("COM31") && expected.contains("COM32")) << expected.join(' ').toStdString();

    for (const char *port : {"port_COM31", "port_COM32"}) {
        auto *tick = window.findChild<QCheckBox *>(port);
        ASSERT_NE(tick, nullptr) << port;
        // On the box itself: the widget is wider than its box and text, and a click beside them does nothing.
        ASSERT_TRUE(Click(window, tick, QPoint(8, tick->height() / 2))) << port;
        ASSERT_TRUE(QTest::qWaitFor([&] { return tick->isChecked(); }, 10000)) << port;
    }
    EXPECT_EQ(window.tickedPorts(), (QStringList{"COM31", "COM32"}));
    ASSERT_EQ(window.tileCount(), 2);

    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    ASSERT_TRUE(Key(window, "F5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().running(); }, 10000)) << window.message().toStdString();
    ASSERT_TRUE(finished.wait(150000)) << Describe(window);

    // All four rows went out, three on COM31 and one on COM32.
    ASSERT_EQ(window.records()->rowCount(), 4) << Describe(window);
    AttentionList *attention = window.attention();
    ASSERT_EQ(attention->rowCount(), 1) << Describe(window);
    QString failedTag = attention->cell(0, AttentionList::Tag);
    EXPECT_EQ(attention->cell(0, AttentionList::Port), "COM31");
    EXPECT_EQ(attention->cell(0, AttentionList::Serial), "WGD23110043");
    EXPECT_EQ(attention->cell(0, AttentionList::Mac), "0013A20041B7C9E6");
    EXPECT_TRUE(attention->cell(0, AttentionList::Reason).startsWith("unconfirmed: the command went out"));
    EXPECT_TRUE(attention->cell(0, AttentionList::Reason).contains("may hold the key"));

    // The third detector on COM31 is done, and the unconfirmed one is still shown, with what it means.
    int index = TileOf(window, "COM31");
    ASSERT_GE(index, 0);
    PortTile *tile = window.tile(index);
    EXPECT_EQ(tile->look(), TileLook::Failed);
    EXPECT_EQ(tile->wordText(), "unconfirmed");
    EXPECT_EQ(tile->tagText(), "Tag " + failedTag);
    EXPECT_TRUE(tile->reasonText().contains("it may hold the key"));
    EXPECT_TRUE(window.message().contains(QString("Unconfirmed: %1 (COM31).").arg(failedTag)))
        << window.message().toStdString();
    EXPECT_TRUE(window.message().startsWith("Batch done: 3 provisioned, 1 unconfirmed, 0 failed, 0 not started."))
        << window.message().toStdString();

    // F8: the oldest detector waiting is seen to. The tile now tells to take the third detector off.
    ASSERT_TRUE(Key(window, "F8"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return attention->acknowledged(0); }, 10000));
    EXPECT_EQ(tile->look(), TileLook::Done);
    EXPECT_EQ(tile->wordText(), "provisioned: take it off");
    EXPECT_EQ(tile->detectorText(), "SN WGD23110044   MAC 0013A20041B7C9E7");
    EXPECT_EQ(attention->rowCount(), 1) << "the list keeps it for the session";
}

// Two detectors wait; the operator picks each by its label before its tag: the second one's serial number,
// then a tag, then the first one's MAC, then another tag. Each detector holds the tag scanned after its own
// label, and no label is ever taken as a tag.
TEST(StationWindowOnX, AScannedLabelPicksItsDetectorForTheTagScannedNext)
{
    if (std::getenv("VT_NO_X"))
        GTEST_SKIP() << "needs Xvfb and xdotool (installed by scripts/test)";
    TempHome home;
    const std::vector<std::string> first{"--scheme", "tagged", "--serial", "WGD23110201", "--mac", "0013A20041B7D201"};
    const std::vector<std::string> second{"--scheme", "tagged", "--serial", "WGD23110202", "--mac", "0013A20041B7D202"};
    auto com35 = std::make_unique<SimProcess>(home.portsDir(), 35, first);
    auto com36 = std::make_unique<SimProcess>(home.portsDir(), 36, std::vector<std::string>{"--silent"});
    ASSERT_TRUE(com35->ready() && com36->ready()) << com35->error() << com36->error();
    StationWindow window(StationOptions{{"COM35", "COM36"}, 900, ""}, StationSettingsPath());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.start();
    ASSERT_TRUE(window.engine().running()) << window.message().toStdString();
    const int tile35 = TileOf(window, "COM35");
    const int tile36 = TileOf(window, "COM36");
    // The first detector waits before the second is plugged in: it is the one a tag alone would go to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().ports()[tile35].waitingSinceMs > 0; }, 30000))
        << Describe(window);
    com36 = std::make_unique<SimProcess>(home.portsDir(), 36, second);
    ASSERT_TRUE(com36->ready()) << com36->error();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().ports()[tile36].waitingSinceMs > 0; }, 30000))
        << Describe(window);
    ASSERT_EQ(MarkedTiles(window), std::vector<int>{tile35});

    ASSERT_TRUE(Scan(window, "WGD23110202"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return MarkedTiles(window) == std::vector<int>{tile36}; }, 5000))
        << Describe(window);
    EXPECT_TRUE(window.nextScanText().startsWith("Next scan goes to COM36, SN WGD23110202"))
        << window.nextScanText().toStdString();
    ASSERT_TRUE(Scan(window, "VT-P2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(tile36)->tagText() == "Tag VT-P2"; }, 5000))
        << Describe(window);

    ASSERT_TRUE(Scan(window, "0013a20041b7d201"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return MarkedTiles(window) == std::vector<int>{tile35}; }, 5000))
        << Describe(window);
    ASSERT_TRUE(Scan(window, "VT-P1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.tile(tile35)->tagText() == "Tag VT-P1"; }, 5000))
        << Describe(window);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.records()->rowCount() == 2; }, 60000)) << Describe(window);
    EXPECT_EQ(ProvisionedTags(*com35), std::vector<std::string>{"VT-P1"});
    EXPECT_EQ(ProvisionedTags(*com36), std::vector<std::string>{"VT-P2"});
    EXPECT_TRUE(window.engine().queuedRows().empty()) << "a label was taken as a tag";
    QSignalSpy finished(&window.engine(), &StationEngine::finished);
    window.stop();
    ASSERT_TRUE(finished.wait(30000)) << Describe(window);
}

}  // namespace
