// vt_zezezo-station: the station window, every port of the bench at a glance.
#include "app/command_line.h"
#include "line/batch_list.h"
#include "station/window/station_options.h"
#include "station/window/station_settings.h"
#include "station/window/station_window.h"
#include "ui/gui_program.h"
#include "ui/one_window.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    StationOptions options;
    std::string error;
    std::vector<BatchRow> rows;
    bool parsed = ParseStationOptions(arguments, options, error);
    if (parsed && options.help) {
        std::fputs(StationUsage(), stdout);
        return 0;
    }
    if (!parsed || (!options.batchFile.empty() && !LoadBatchFile(options.batchFile, rows, error))) {
        std::fprintf(stderr, "vt_zezezo-station: %s\n\n%s", error.c_str(), StationUsage());
        return 2;
    }
    SendDiagnosticsToHomeLog();
    if (!GuiProgramCanStart("vt_zezezo-station"))
        return 2;
    QApplication application(argc, argv);
    OneWindowLock oneWindow("vt_zezezo-station");
    if (oneWindow.anotherRunning()) {
        SayAlreadyRunning("VT Provisioning Station", oneWindow.holder());
        return ALREADY_RUNNING_STATUS;
    }
    StationWindow window(options, StationSettingsPath());
    window.show();
    int status = application.exec();
    // A station that could not keep its settings has said so in a box; whatever started it learns it too.
    return window.settingsSaved() ? status : 1;
}
