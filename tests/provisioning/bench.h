// A detector on the bench: the simulated detector on a pseudo-terminal linked as COM7 in a fresh
// home folder, the tool's real panel (offscreen) connected to it, and every text-box line seen.
#pragma once

#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// A detector whose identity the records must show.
inline const std::vector<std::string> KNOWN_DETECTOR = {"--serial", "WGD23110042", "--hw", "C3", "--mac",
                                                        "0013a20041b7c9e5", "--version", "WGD firmware 2.4.1"};
inline const std::string KNOWN_IDENTITY = "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1";

inline std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string> &more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// What identification sends before a run.
inline const std::string IDENTIFICATION_BYTES = std::string("\r\r") + "svl 0\r" + "showhwid\r" + "ver\r" + "rpr\r";
// Wake-up and factory reset, the start of every run.
inline const std::string RUN_START_BYTES = "\r\rrfd\r";

class Bench : public testing::Test {
protected:
    static constexpr int COM = 7;

    struct Line {
        int control;
        std::string text;
    };

    TempHome home;
    std::unique_ptr<SimProcess> sim;
    int panel = 0;
    std::vector<Line> lines;

    ~Bench() override;

    // Starts the detector with these options, then the tool; connects and checks that
    // identification found a scheme unless `connect` is false.
    void StartBench(const std::vector<std::string> &detectorOptions, bool connect = true);
    // The tool alone, no detector.
    void StartPanelOnly();
    void Connect();

    void Click(int control);
    void SetText(int control, const std::string &text);
    void SetNumber(int control, int value);
    std::string Text(int control);
    int Value(int control);
    bool Dimmed(int control);
    std::string Caption(int control);

    // TB_OUTTEXT (or another box) lines since `from` (an index into lines).
    std::vector<std::string> Out(std::size_t from = 0, int control = 0) const;
    std::size_t Mark() const { return lines.size(); }

    // Bytes the detector received since `from` (a count of bytes); waits until at least
    // `atLeast` of them have arrived (up to 10 s).
    std::string Sent(std::size_t from = 0, std::size_t atLeast = 0) const;
    std::size_t SentMark() const { return sim->received().size(); }

    // Stops and continues the detector process: it then reads and answers nothing meanwhile.
    void PauseDetector();
    void ResumeDetector();

    // Runs `action` on the next modal dialog once it is up (within a few seconds).
    void OnNextModal(std::function<void(QWidget *)> action);
    // Runs `action` as a timer callback (inside whatever wait is going on) once lines starting
    // with these prefixes have appeared in these boxes, one after the other.
    struct Expected {
        int control;
        std::string prefix;
    };
    void AfterLines(std::vector<Expected> steps, std::function<void()> action);
    // Dialog actions for OnNextModal.
    static std::function<void(QWidget *)> Choose(const std::string &path);
    static std::function<void(QWidget *)> Cancel();

    std::string LogPath() { return Text(15 /* S_LOGFILE */); }

private:
    static void Observe(int panel, int control, const char *line, void *context);
    int detectorPid() const;

    struct Trigger {
        std::vector<Expected> steps;
        std::function<void()> action;
        std::size_t matched;
    };
    std::vector<Trigger> triggers_;
};

// The provisioning command as the detector must receive it.
std::string RprCommand(int networkId, const std::string &tag, const std::string &key);
std::string RprCommandKeyOnly(int networkId, const std::string &key);

// The files an export made under its own temporary name in `folder` and left there, by name.
std::vector<std::string> YpifTempFiles(const std::string &folder);
