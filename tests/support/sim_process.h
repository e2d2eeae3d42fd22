// The simulated detector wgd-sim as a child process of a test: started with its options, ready
// once its COM<n> link is in place, stopped with SIGTERM when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QProcess;
class QTemporaryDir;

// One read of the simulator: when it arrived (seconds since the simulator started) and the bytes.
struct TranscriptChunk {
    double time;
    std::string bytes;
};

class SimProcess {
public:
    // Runs wgd-sim --ports-dir portsDir --com com --transcript <a file of its own> and `options`
    // (e.g. {"--scheme", "tagged"}); waits up to timeoutMs for its "ready" line.
    SimProcess(const std::string &portsDir, int com, const std::vector<std::string> &options = {},
               int timeoutMs = 10000);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool ready() const { return ready_; }
    const std::string &error() const { return error_; } // why it is not ready

    const std::string &linkPath() const { return linkPath_; }   // <portsDir>/COM<com>
    const std::string &slavePath() const { return slavePath_; } // /dev/pts/N
    const std::string &transcriptPath() const { return transcriptPath_; }
    long long pid() const; // 0 once it has ended

    // Every read so far, in order.
    std::vector<TranscriptChunk> transcript() const;
    // All bytes received so far, joined.
    std::string received() const;
    // The "#" lines: what the simulator made of the bytes (commands, provisioned values, ...).
    std::vector<std::string> notes() const;

    // For a simulator that ends by itself (--hangup-after): true if it exited within timeoutMs.
    bool waitForExit(int timeoutMs);
    // SIGTERM, then waits for it (SIGKILL after 10 s). Returns its exit code, -1 if it did not
    // exit normally. Calling it again returns the same.
    int stop();

    static std::string binaryPath();

private:
    int finish();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    bool ready_ = false;
    bool finished_ = false;
    int exitCode_ = -1;
    std::string error_;
    std::string linkPath_;
    std::string slavePath_;
    std::string transcriptPath_;
};
