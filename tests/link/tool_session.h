// The tool on its real panel (offscreen) with the simulated detector behind COM3 of a temporary home.
#pragma once

#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One command the tool sent, as the detector received it: the bytes up to and with its CR (or the NUL
// of the recovery bytes), and when its first byte arrived.
struct SentCommand {
    std::string bytes;
    double time;
};
std::vector<SentCommand> SplitCommands(const std::vector<TranscriptChunk> &chunks);
std::vector<std::string> CommandTexts(const std::vector<SentCommand> &commands);

class ToolSession : public testing::Test {
protected:
    static constexpr int COM = 3;

    TempHome home;
    std::unique_ptr<SimProcess> sim;
    int panel = 0;

    ~ToolSession() override;

    // Starts the detector on COM3 with these options (the link is in place when it returns).
    void StartSim(const std::vector<std::string> &options = {});
    // Starts the tool with COM3 as the saved port, so the ring shows it selected.
    void StartTool();

    void Click(int control);
    // Clicks Connect and returns the processor time it took.
    double ClickConnect();

    std::vector<std::string> Lines(int textBox);
    std::string Text(int control);
    std::string Caption(int control);
    int Dimmed(int control);
    int Value(int control);
    int JoinKeyFlag();
    void SetDimmed(int control, int dimmed);

    // The commands the detector received, and checks of their gaps against the waits that follow each.
    std::vector<SentCommand> Sent();
    void ExpectGapsAtLeast(const std::vector<SentCommand> &sent, const std::vector<double> &waits);
};
