// The station program's own command line, run for real: what it takes, what it refuses, and --help.
#include "tests/support/cli_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char USAGE[] = "usage: vt_zezezo-station [--port COMn[,COMn...]]...";

TEST(StationCommandLine, HelpPrintsTheUsageAndOpensNoWindow)
{
    TempHome home;
    CliResult result = RunProgram("vt_zezezo-station", home.path(), {"--help"});
    ASSERT_EQ(result.exitCode, 0) << Show(result);
    ASSERT_FALSE(result.out.empty()) << Show(result);
    EXPECT_EQ(result.out.front().rfind(USAGE, 0), 0u) << Show(result);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(home.veltrona() + "/vt_zezezo_station.ini")) << "no settings written";
}

// Each run stops before any window: the ports are taken or refused before the batch list is read, so a
// missing list shows that the ports went through.
TEST(StationCommandLine, PortsAreTakenAsTheCommandLineTakesThem)
{
    TempHome home;
    struct Case {
        std::vector<std::string> arguments;
        const char *reason;
    };
    const Case cases[] = {
        {{"--port", "COM31,COM32", "--batch", "{home}/missing.csv"}, "missing.csv can not be read"},
        {{"--port", "31,com32", "--port", "COM33", "--batch", "{home}/missing.csv"}, "missing.csv can not be read"},
        {{"--port", "COM31,COMX"}, "--port takes a port number or COMn, not \"COM31,COMX\""},
        {{"--port", "COM31,"}, "--port takes"},
        {{"--port", "COM0"}, "--port takes"},
        {{"--help", "--colour"}, "unknown argument --colour"},
    };
    for (const Case &c : cases) {
        CliResult result = RunProgram("vt_zezezo-station", home.path(), c.arguments);
        std::string shown = testing::PrintToString(c.arguments) + "\n" + Show(result);
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_EQ(result.err.rfind("vt_zezezo-station: ", 0), 0u) << shown;
        EXPECT_NE(result.err.substr(0, result.err.find('\n')).find(c.reason), std::string::npos) << shown;
        EXPECT_NE(result.err.find(USAGE), std::string::npos) << shown;
    }
}

}  // namespace
