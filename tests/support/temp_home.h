// A fresh home folder for one test: HOME points at a new temporary folder, HOMEDRIVE and HOMEPATH are unset,
// the application state starts anew and the working directory is restored afterwards.
#pragma once

#include <string>

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    const std::string &path() const { return root_; }            // the HOME folder
    std::string veltrona() const { return root_ + "/Veltrona"; }  // the tool's home folder
    std::string portsDir() const { return veltrona() + "/ports"; }

private:
    std::string root_;
    std::string savedCwd_;
    std::string savedHome_;
    bool hadHome_ = false;
};

// Loads the main panel and runs AppInit in the current environment; returns the panel handle.
int StartTool();
// Discards the panel that StartTool loaded.
void StopTool();

// True once the process has installed its SIGTERM handler, that is, once its event loop runs.
bool CatchesTerm(long long pid);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
