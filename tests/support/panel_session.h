// A tool session on the bench: the simulated detector on a pseudo-terminal linked as COM3 in a fresh home
// folder, the tool's real panel (offscreen) with COM3 as its saved port, and every text-box line seen.
#pragma once

#include "tests/support/cpu_time.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// What identification sends, command by command, and the wait that follows each.
inline const std::vector<std::string> IDENTIFICATION_COMMANDS = {"\r", "\r", "svl 0\r", "showhwid\r", "ver\r", "rpr\r"};
inline const std::vector<double> IDENTIFICATION_WAITS = {0.5, 0.5, 0.5, 1.0, 1.0, 1.0};
inline const std::string IDENTIFICATION_BYTES = std::string("\r\r") + "svl 0\r" + "showhwid\r" + "ver\r" + "rpr\r";
// Wake-up and factory reset, the start of every run.
inline const std::string RUN_START_BYTES = "\r\rrfd\r";
// The simulated detector's firmware line when it is given no --version.
inline const std::string SIM_DEFAULT_VERSION = "WGD firmware V2.14.3 (Nov  8 2023)";

// A detector whose identity the records must show.
inline const std::vector<std::string> KNOWN_DETECTOR = {"--serial", "WGD23110042", "--hw", "C3", "--mac",
                                                        "0013a20041b7c9e5", "--version", "WGD firmware 2.4.1"};
inline const std::string KNOWN_IDENTITY = "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1";

inline std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string> &more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The provisioning command as the detector must receive it.
std::string RprCommand(int networkId, const std::string &tag, const std::string &key);
std::string RprCommandKeyOnly(int networkId, const std::string &key);

// One command the tool sent, as the detector received it: the bytes up to and with its CR (or the NUL
// of the recovery bytes), and when its first byte arrived.
struct SentCommand {
    std::string bytes;
    double time;
};
std::vector<SentCommand> SplitCommands(const std::vector<TranscriptChunk> &chunks);
std::vector<std::string> CommandTexts(const std::vector<SentCommand> &commands);

class PanelSession : public testing::Test {
public:
    // A line that must appear in a text box: its control and how it starts.
    struct Expected {
        int control;
        std::string prefix;
    };

protected:
    static constexpr int COM = 3;

    struct Line {
        int control;
        std::string text;
    };

    TempHome home;
    std::unique_ptr<SimProcess> sim;
    int panel = 0;
    std::vector<Line> lines;

    ~PanelSession() override;

    // Starts the detector on COM3 with these options (the link is in place when it returns).
    void StartSim(const std::vector<std::string> &options = {});
    // Plugs a detector into COM3 after the last one was pulled (or replaces it): the same link, a new line.
    void ReplugSim(const std::vector<std::string> &options = {});
    // Starts the tool with COM3 as the saved port, so the ring shows it selected.
    void StartTool();
    // The detector with these options, then the tool; connects and checks that identification found a
    // scheme unless `connect` is false.
    void StartBench(const std::vector<std::string> &detectorOptions, bool connect = true);
    // The tool alone, no detector.
    void StartPanelOnly();
    void Connect();

    void Click(int control);
    // Clicks Connect and returns the processor time it took.
    double ClickConnect();
    // A key pressed in a control, as the keyboard delivers it to the focused field.
    void PressKey(int control, int qtKey);
    void SetText(int control, const std::string &text);
    void SetNumber(int control, int value);

    std::vector<std::string> Lines(int textBox);
    std::string Text(int control);
    std::string Caption(int control);
    int Dimmed(int control);
    int Value(int control);
    int JoinKeyFlag();
    void SetDimmed(int control, int dimmed);
    std::string LogPath() { return Text(15 /* S_LOGFILE */); }

    // TB_OUTTEXT (or another box) lines since `from` (an index into lines).
    std::vector<std::string> Out(std::size_t from = 0, int control = 0) const;
    std::size_t Mark() const { return lines.size(); }

    // The commands the detector received, and checks of their gaps against the waits that follow each.
    std::vector<SentCommand> Sent();
    void ExpectGapsAtLeast(const std::vector<SentCommand> &sent, const std::vector<double> &waits);
    // Bytes the detector received since `from` (a count of bytes); waits until at least `atLeast` of
    // them have arrived (up to 10 s).
    std::string Received(std::size_t from = 0, std::size_t atLeast = 0) const;
    std::size_t SentMark() const { return sim->received().size(); }

    // Stops and continues the detector process: it then reads and answers nothing meanwhile.
    void PauseDetector();
    void ResumeDetector();

    // Runs `action` on the next modal dialog once it is up (within a few seconds).
    void OnNextModal(std::function<void(QWidget *)> action);
    // Runs `action` as a timer callback (inside whatever wait is going on) once lines starting with these
    // prefixes have appeared in these boxes, one after the other.
    void AfterLines(std::vector<Expected> steps, std::function<void()> action);
    // Dialog actions for OnNextModal.
    static std::function<void(QWidget *)> Choose(const std::string &path);
    static std::function<void(QWidget *)> Cancel();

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

// The files an export made under its own temporary name in `folder` and left there, by name.
std::vector<std::string> YpifTempFiles(const std::string &folder);
