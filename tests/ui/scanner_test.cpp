// The window with a barcode scanner in hand, on the real panel with the simulated detector: after every
// Connect and every run the next scan replaces the tag in Device Tag, while a sequence waits the panel says
// "Working...", and a warning of the records store reaches the message box.
#include "link/port_names.h"
#include "records/records_observer.h"
#include "tests/support/panel_session.h"
#include "ui/controls.h"
#include "ui/records_warnings.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class Scanner : public PanelSession {
protected:
    // Types as a scanner does: into whatever has the focus, the tag and, when asked, Return.
    void Scan(const std::string &text, bool withReturn)
    {
        QWidget *focused = PanelWidget(panel)->focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, QString::fromStdString(text));
        if (withReturn)
            QTest::keyClick(focused, Qt::Key_Return);
    }

    // Device Tag has the focus and its whole text, `tag`, is selected.
    void ExpectReadyForScan(const std::string &tag)
    {
        EXPECT_EQ(GetActiveCtrl(panel), S_DEVICE_TAG);
        auto *edit = qobject_cast<QLineEdit *>(ControlWidget(panel, S_DEVICE_TAG));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Text(S_DEVICE_TAG), tag);
        EXPECT_EQ(edit->selectedText().toStdString(), tag);
    }
};

struct RunEnd {
    const char *name;
    std::vector<std::string> detector;
    int networkId;
    bool sends;                 // the run gets as far as the detector
    const char *lastLine;       // the run's last message, or null when it ends without one
};

void PrintTo(const RunEnd &c, std::ostream *os) { *os << c.name; }

class ScannerAfterRun : public Scanner, public testing::WithParamInterface<RunEnd> {};

// Connect and the run are pressed with the mouse, so the focus starts on a button that the sequence dims.
TEST_P(ScannerAfterRun, ConnectAndEveryRunLeaveTheTagSelectedInDeviceTag)
{
    const RunEnd &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, c.detector), false));
    SetText(S_DEVICE_TAG, "VT-OLD");
    ASSERT_EQ(SetActiveCtrl(panel, S_LOGFILE), 0);
    std::string logFile = LogPath();
    ASSERT_NO_FATAL_FAILURE(Connect());
    ExpectReadyForScan("VT-OLD");
    ASSERT_NO_FATAL_FAILURE(Scan("VT-01", false));
    EXPECT_EQ(Text(S_DEVICE_TAG), "VT-01");
    SetNumber(N_NETWORK_ID, c.networkId);

    int focusDuringRun = -1;
    std::string workingDuringRun;
    AfterLines({{TB_OUTTEXT, "Send rfd command."}}, [&] {
        focusDuringRun = GetActiveCtrl(panel);
        workingDuringRun = Text(T_WORKING);
    });
    std::size_t mark = Mark();
    Click(B_DO_PROVISIONING);

    std::vector<std::string> out = Out(mark);
    if (c.lastLine) {
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), c.lastLine);
    }
    if (c.sends) {
        EXPECT_EQ(focusDuringRun, S_DEVICE_TAG) << "the dimmed button passed the focus on down the Tab chain";
        EXPECT_EQ(workingDuringRun, "Working...");
    }
    EXPECT_EQ(Text(T_WORKING), "");
    ExpectReadyForScan("VT-01");
    ASSERT_NO_FATAL_FAILURE(Scan("VT-02", false));
    EXPECT_EQ(Text(S_DEVICE_TAG), "VT-02");
    EXPECT_EQ(LogPath(), logFile);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ScannerAfterRun,
    testing::Values(RunEnd{"Done", {"--scheme", "tagged"}, 890, true, "Device disconnected!"},
                    RunEnd{"RefusedByTheChecks", {"--scheme", "tagged"}, 0, false, "Error: Netword ID can not be 0!"},
                    RunEnd{"Unconfirmed", {"--scheme", "tagged", "--mute-after", "rpr"}, 890, true, nullptr},
                    RunEnd{"ErrorResponse", {"--scheme", "tagged", "--no-done"}, 890, true,
                           "Error response from device!"}),
    [](const testing::TestParamInfo<RunEnd> &info) { return std::string(info.param.name); });

// Identification waits about 4.5 s: the panel says so in its own line, and the messages stay as they are.
TEST_F(Scanner, WorkingShowsWhileIdentificationWaitsAndGoesWithIt)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "ypif"}), false));
    EXPECT_EQ(Text(T_WORKING), "");
    std::string during;
    AfterLines({{TB_COMMTEXT, "MAC: "}}, [&] { during = Text(T_WORKING); });
    std::size_t mark = Mark();
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(during, "Working...");
    EXPECT_EQ(Text(T_WORKING), "");
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Device is connected."}));
}

// The store could not mark the row after the command went out (the mark before it still works), or could
// not add the reset: the run goes on, and the message box says what the store said.
struct StoreFault {
    const char *name;
    const char *trigger;  // SQL that makes the store's next write of that kind fail
    bool reset;
    const char *warningEnd;
};

void PrintTo(const StoreFault &c, std::ostream *os) { *os << c.name; }

class ScannerStoreWarning : public Scanner, public testing::WithParamInterface<StoreFault> {
protected:
    // Runs SQL on the tool's records file over a connection of the test's own.
    void OnStore(const std::string &sql)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "scanner-test");
            db.setDatabaseName(QString::fromStdString(home.veltrona() + "/vt_zezezo.db"));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QString::fromStdString(sql))) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase("scanner-test");
    }
};

TEST_P(ScannerStoreWarning, TheStoresWarningShowsInTheMessageBox)
{
    const StoreFault &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    RecordsObserver records(home.veltrona() + "/vt_zezezo.db", ComPortDescription);
    SequenceSubscription recordsSubscription(&records);
    RecordsWarnings warnings([&records] { return records.lastWarning(); });
    SequenceSubscription warningsSubscription(&warnings);

    // A first run makes the store's tables; then the fault is put in.
    SetNumber(N_NETWORK_ID, 890);
    SetText(S_DEVICE_TAG, "VT-01");
    Click(B_DO_PROVISIONING);
    ASSERT_EQ(Out().back(), "Device disconnected!") << "first run";
    EXPECT_TRUE(records.lastWarning().empty()) << records.lastWarning();
    ASSERT_NO_FATAL_FAILURE(OnStore(c.trigger));
    ASSERT_NO_FATAL_FAILURE(Connect());

    std::size_t mark = Mark();
    Click(c.reset ? B_RFD : B_DO_PROVISIONING);

    std::vector<std::string> out = Out(mark);
    auto warning = std::find_if(out.begin(), out.end(),
                                [](const std::string &line) { return line.starts_with("Records database error ("); });
    ASSERT_NE(warning, out.end()) << testing::PrintToString(out);
    EXPECT_TRUE(warning->ends_with(c.warningEnd)) << *warning;
    EXPECT_EQ(std::count(out.begin(), out.end(), *warning), 1);
    const char *done = c.reset ? "Communication device is reset to factory default." : "Provisioning is done!";
    auto doneLine = std::find(out.begin(), out.end(), done);
    ASSERT_NE(doneLine, out.end()) << testing::PrintToString(out);
    EXPECT_LT(warning, doneLine);
    EXPECT_EQ(out.back(), "Device disconnected!");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScannerStoreWarning,
    testing::Values(StoreFault{"RowStaysSending",
                               "CREATE TRIGGER no_update BEFORE UPDATE ON events WHEN NEW.state NOT IN ('reset-sent', 'sending') "
                               "BEGIN SELECT RAISE(ABORT, 'kept from changing by the test'); END",
                               false, "The record stays in state sending."},
                    StoreFault{"ResetNotRecorded",
                               "CREATE TRIGGER no_insert BEFORE INSERT ON events "
                               "BEGIN SELECT RAISE(ABORT, 'kept from growing by the test'); END",
                               true, "The reset is not recorded."}),
    [](const testing::TestParamInfo<StoreFault> &info) { return std::string(info.param.name); });

}  // namespace
