// Exit and the settings file: a save that fails is told in the window before it goes, and the tool ends
// with status 1; a save that works, or a file left read-only on purpose, ends quietly with status 0.
#include "app/app_state.h"
#include "app/inifile.h"
#include "tests/support/panel_session.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct ExitCase {
    const char *name;
    std::function<void(const std::string &settings)> prepare;
    bool told;
    int status;
    bool homeless = false;  // no home folder: the settings file is the bare name in the working directory
};

void PrintTo(const ExitCase &c, std::ostream *out)
{
    *out << c.name;
}

const ExitCase exitCases[] = {
    {"Saved", [](const std::string &) {}, false, 0},
    {"ReadOnlyLeftAlone",
     [](const std::string &settings) {
         WriteFile(settings, "[vt_zezezo]\r\nCommPort = 2\r\n");
         chmod(settings.c_str(), 0444);
     },
     false, 0},
    // A folder where the file belongs cannot be replaced, not even by root.
    {"FolderInTheWay", [](const std::string &settings) { fs::create_directory(settings); }, true, 1},
    // The message names the whole path even where the tool was given only the bare name.
    {"FolderInTheWayWithoutAHomeFolder", [](const std::string &settings) { fs::create_directory(settings); }, true, 1,
     true},
};

class ExitSave : public PanelSession, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitSave, FailedSaveIsToldAndEndsWithStatusOne)
{
    const ExitCase &c = GetParam();
    std::string settings = home.veltrona() + "/vt_zezezo.ini";
    if (c.homeless) {
        unsetenv("HOME");  // the fixture's home puts it back
        fs::current_path(home.path());
        settings = home.path() + "/vt_zezezo.ini";
    } else {
        fs::create_directories(home.veltrona());
    }
    c.prepare(settings);
    StartPanelOnly();

    // Whatever dialog comes up is read and closed, so an unexpected one shows instead of hanging.
    std::string told;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            told = box->windowTitle().toStdString() + ": " + box->text().toStdString();
            box->accept();
        }
    });
    watcher.start(20);
    Click(B_EXIT);

    EXPECT_EQ(told, c.told ? "Settings not saved: The settings could not be saved to " + settings + "." : "");
    EXPECT_EQ(RunUserInterface(), c.status);
    Ini_Dispose(app.iniHandle);
    app.iniHandle = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Settings, ExitSave, testing::ValuesIn(exitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

}  // namespace
