/*
 * Gives a test its own HOME in a new temporary folder and a fresh global application state, and
 * restores HOME and the working directory when the object goes. Alongside it are helpers to start
 * and discard the tool's main panel, to read and write whole files, and to check whether a process
 * catches SIGTERM.
 */
#include "tests/support/temp_home.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "app/inifile.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

TempHome::TempHome()
{
    char pattern[] = "/tmp/vt_home_XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    savedCwd_ = std::filesystem::current_path().string();
    if (const char *home = std::getenv("HOME")) {
        hadHome_ = true;
        savedHome_ = home;
    }
    // HOMEDRIVE and HOMEPATH are removed, so HOME is the only home variable left set.
    setenv("HOME", root_.c_str(), 1);
    unsetenv("HOMEDRIVE");
    unsetenv("HOMEPATH");
    // The old ini handle is released before app is replaced, because the reset would drop the
    // handle without disposing it.
    Ini_Dispose(app.iniHandle);
    app = AppState();
}

TempHome::~TempHome()
{
    Ini_Dispose(app.iniHandle);
    app.iniHandle = nullptr;
    if (chdir(savedCwd_.c_str()) != 0) {
        // the test's own folder vanished; nothing sensible to go back to
    }
    if (hadHome_)
        setenv("HOME", savedHome_.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    // Owner permissions are added back to the folder first, so a test that took them away does not
    // stop remove_all. Errors are ignored.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

int StartTool()
{
    // app.panelHandle is set before AppInit runs, so AppInit sees the loaded panel.
    app.panelHandle = LoadPanel(0, "vt_rpr.uir", MPANEL);
    AppInit();
    DisplayPanel(app.panelHandle);
    return app.panelHandle;
}

void StopTool()
{
    DiscardPanel(app.panelHandle);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool CatchesTerm(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // SigCgt is the hex mask of caught signals, where bit n-1 stands for signal n. SIGTERM (15) is
    // therefore bit 14, and a mask of 0000000000004000 gives true. A missing process or line gives
    // false.
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}
