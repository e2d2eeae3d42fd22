#include "app/app_init.h"
#include "app/app_state.h"
#include "app/settings_file.h"
#include "link/port_names.h"
#include "records/records_observer.h"
#include "station/bench_live.h"
#include "ui/controls.h"
#include "ui/gui_program.h"
#include "ui/one_window.h"
#include "ui/records_warnings.h"
#include "ui/uil.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    SendDiagnosticsToHomeLog();
    if (!GuiProgramCanStart("vt_zezezo"))
        return 2;
    QApplication runtime(argc, argv);  // the run-time engine; aborts itself when no display can be had
    OneWindowLock oneWindow("vt_zezezo");
    if (oneWindow.anotherRunning()) {
        SayAlreadyRunning("VT Provisioning Tool", oneWindow.holder());
        return ALREADY_RUNNING_STATUS;
    }

    app.panelHandle = LoadPanel(0, "vt_rpr.uir", MPANEL);
    if (app.panelHandle < 0)
        return -1;
    if (AppInit() != 0)
        return -1;
    // Every key is in the records before it goes out; the store opens at the first run.
    std::string recordsLocation = RecordsLocation(std::nullopt, RecordsDatabaseSetting(), app.homeDir);
    RecordsObserver records(recordsLocation, ComPortDescription);
    SequenceSubscription subscription(&records);
    RecordsWarnings warnings([&records] { return records.lastWarning(); });
    SequenceSubscription warningsSubscription(&warnings);
    // The bench is a one-port station on the plant's page; it says it stopped when the window closes.
    BenchLive live(recordsLocation, true, app.comPort);
    SequenceSubscription liveSubscription(&live);
    DisplayPanel(app.panelHandle);
    int status = RunUserInterface();
    DiscardPanel(app.panelHandle);
    return status;
}
