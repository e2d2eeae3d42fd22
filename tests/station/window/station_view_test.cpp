// The station window's parts that need no batch: tiles as the engine's port states paint them, the grid,
// the command line, the settings file of its own, and the records' CSV.
#include "station/window/port_tile.h"
#include "station/window/session_records.h"
#include "station/window/station_options.h"
#include "station/window/station_settings.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct TileCase {
    PortState state;
    qint64 elapsedMs;
    TileLook look;
    const char *stateText;
    int progress;
    const char *progressText;
};

TEST(StationTile, EachEngineStateShowsItsColourWordAndPlaceInTheCycle)
{
    const TileCase cases[] = {
        {PortState::Waiting, 0, TileLook::Waiting, "waiting", 0, "0%"},
        {PortState::Identifying, 1500, TileLook::Working, "identifying", 20, "6.0 s left"},
        {PortState::Identifying, 9000, TileLook::Working, "identifying", 60, "3.0 s left"},  // waits past 4.5 s
        {PortState::Provisioning, 1500, TileLook::Working, "provisioning", 80, "1.5 s left"},
        {PortState::Provisioning, 60000, TileLook::Working, "provisioning", 99, "0.0 s left"},
        {PortState::Done, 0, TileLook::Done, "done", 100, "100%"},
        {PortState::Failed, 0, TileLook::Failed, "failed", 100, "100%"},
        {PortState::Stopped, 0, TileLook::Waiting, "stopped", 0, "0%"},
    };
    PortTile tile("COM31");
    const qint64 now = 1'800'000'000'000;
    for (const TileCase &c : cases) {
        SCOPED_TRACE(c.stateText + std::string(" after ") + std::to_string(c.elapsedMs) + " ms");
        PortStatus status;
        status.port = "COM31";
        status.state = c.state;
        status.tag = "VT-101";
        status.serialNumber = "WGD23110042";
        status.macAddress = "0013A20041B7C9E5";
        status.lastMessage = "Send rfd command.";
        status.failure = "no answer after the provisioning command";
        status.stateSinceMs = now - c.elapsedMs;
        tile.showStatus(status, now);
        EXPECT_EQ(tile.look(), c.look);
        EXPECT_EQ(tile.palette().color(QPalette::Window), QColor(LookColour(c.look)));
        EXPECT_EQ(tile.stateText(), c.stateText);
        EXPECT_EQ(tile.progress(), c.progress);
        EXPECT_EQ(tile.progressText(), c.progressText);
        EXPECT_EQ(tile.detectorText(), "SN WGD23110042   MAC 0013A20041B7C9E5");
        EXPECT_EQ(tile.messageText(), "Send rfd command.");
        // The reason shows only on failure.
        EXPECT_EQ(tile.failureText().isEmpty(), c.state != PortState::Failed);
    }
}

TEST(StationTile, APortLookingForItsNextDetectorKeepsShowingHowTheLastOneEnded)
{
    struct Step {
        PortState engine;
        PortState shown;
        const char *message;
    };
    const Step steps[] = {
        {PortState::Waiting, PortState::Waiting, "engine"},           // nothing done yet
        {PortState::Identifying, PortState::Identifying, "engine"},
        {PortState::Provisioning, PortState::Provisioning, "engine"},
        {PortState::Done, PortState::Done, "engine"},
        {PortState::Waiting, PortState::Done, "Waiting for the next detector."},
        {PortState::Identifying, PortState::Done, "Waiting for the next detector."},  // the same detector again
        {PortState::Provisioning, PortState::Provisioning, "engine"},                // a new one
        {PortState::Failed, PortState::Failed, "engine"},
        {PortState::Stopped, PortState::Failed, "Stopped."},
    };
    PortStatus held;
    for (const Step &step : steps) {
        PortStatus current;
        current.port = "COM31";
        current.state = step.engine;
        current.lastMessage = "engine";
        PortStatus shown = StatusToShow(current, held);
        EXPECT_EQ(shown.state, step.shown) << static_cast<int>(step.engine);
        EXPECT_EQ(shown.lastMessage, step.message) << static_cast<int>(step.engine);
    }
}

TEST(StationTile, FourLooksHaveFourColoursAndTheGridStaysNearSquareUpToSixteen)
{
    const TileLook looks[] = {TileLook::Waiting, TileLook::Working, TileLook::Done, TileLook::Failed};
    for (TileLook a : looks)
        for (TileLook b : looks)
            EXPECT_EQ(a == b, QString(LookColour(a)) == LookColour(b)) << LookName(a) << " " << LookName(b);
    const std::pair<int, int> columns[] = {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {16, 4}};
    for (auto [tiles, expected] : columns)
        EXPECT_EQ(GridColumns(tiles), expected) << tiles << " tiles";
}

TEST(StationOptions, CommandLineFillsTheSetUpOrIsRefused)
{
    StationOptions options;
    std::string error;
    ASSERT_TRUE(ParseStationOptions({"--port", "COM31", "--port", "32", "--port", "com31", "--network-id", "0x384",
                                     "--batch", "line7.csv"},
                                    options, error))
        << error;
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM31", "COM32"}));
    EXPECT_EQ(options.networkId, 900);
    EXPECT_EQ(options.batchFile, "line7.csv");

    const std::vector<std::string> refused[] = {
        {"--port"}, {"--port", "COMX"}, {"--port", "0"}, {"--network-id", "65536"}, {"--tag", "VT-1"}, {"provision"},
    };
    for (const auto &arguments : refused) {
        StationOptions ignored;
        EXPECT_FALSE(ParseStationOptions(arguments, ignored, error)) << arguments.front();
        EXPECT_FALSE(error.empty());
    }
}

TEST(StationSettings, OwnFileAndSectionInTheHomeFolderKeepOtherSectionsAndLeaveTheToolsFileAlone)
{
    TempHome home;
    std::string path = StationSettingsPath();
    EXPECT_EQ(path, home.veltrona() + "/vt_zezezo_station.ini");
    WriteFile(path, "; bench 3\r\n[other]\r\nKey = 1\r\n\r\n");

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
    EXPECT_FALSE(stat((home.veltrona() + "/vt_zezezo.ini").c_str(), &info) == 0);

    StationWindowSettings fresh = LoadStationSettings(home.veltrona() + "/missing.ini");
    EXPECT_TRUE(fresh.ports.empty());
    EXPECT_EQ(fresh.networkId, 0);
}

TEST(StationRecords, NewestFirstAndExportedAsCsvThatNoSpreadsheetRunsAsAFormula)
{
    SessionRecordsTable table;
    table.addRecord({"2026-12-17 05:00:01", "COM31", "VT-101", "0013A20041B7C9E5", "provisioned"});
    table.addRecord({"2026-12-17 05:00:09", "COM32", "=cmd|x", "0013A20041B7C9E6", "failed"});
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.recordAt(0).port, "COM32");
    EXPECT_EQ(table.toCsv(), "time,port,tag,mac,state\r\n"
                             "2026-12-17 05:00:09,COM32,'=cmd|x,0013A20041B7C9E6,failed\r\n"
                             "2026-12-17 05:00:01,COM31,VT-101,0013A20041B7C9E5,provisioned\r\n");

    const std::pair<const char *, const char *> fields[] = {
        {"VT-1", "VT-1"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"+1", "'+1"}, {"-1", "'-1"}, {"@sum", "'@sum"}, {"", ""},
    };
    for (auto [text, expected] : fields)
        EXPECT_EQ(CsvField(text), expected) << text;
}

}  // namespace
