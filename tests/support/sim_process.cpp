/*
 * Runs the simulator as a child process that logs every read it makes to a transcript file in a
 * private temporary folder. The constructor waits for the one "ready <link> <slave>" line the
 * simulator prints on standard output. transcript(), received() and notes() parse that file again
 * on each call, so they see whatever the simulator has written so far. stop() and waitForExit()
 * both end in finish(), which records the exit code; once finished_ is set they return at once,
 * and the destructor calls stop().
 */
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// Data lines are "<seconds> <hex> <hex> ..."; notes start with "#".
void ReadTranscript(const std::string &path, std::vector<TranscriptChunk> *chunks, std::vector<std::string> *notes)
{
    // Either output pointer may be null to skip that kind of line, and a missing file yields
    // nothing. A note keeps the text after its first two characters, so "# rfd" gives "rfd" and a
    // bare "#" gives an empty note.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (notes)
                notes->push_back(line.size() > 2 ? line.substr(2) : std::string());
            continue;
        }
        if (!chunks)
            continue;
        std::istringstream fields(line);
        TranscriptChunk chunk{0.0, {}};
        // Each hex field becomes one byte, e.g. "12.5 41 0d" gives time 12.5 and the bytes "A\r".
        fields >> chunk.time;
        std::string hex;
        while (fields >> hex)
            chunk.bytes += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
        chunks->push_back(std::move(chunk));
    }
}

} // namespace

long long SimProcess::pid() const
{
    return process_->processId();
}

std::string SimProcess::binaryPath()
{
    return VT_BINARY_DIR "/bin/wgd-sim";
}

SimProcess::SimProcess(const std::string &portsDir, int com, const std::vector<std::string> &options, int timeoutMs)
    : dir_(std::make_unique<QTemporaryDir>()), process_(std::make_unique<QProcess>())
{
    // On every failure below, the constructor returns with error_ set and ready_ false; the
    // destructor still stops whatever was started.
    if (!dir_->isValid()) {
        error_ = "no temporary folder for the transcript";
        return;
    }
    transcriptPath_ = dir_->filePath("transcript.txt").toStdString();

    QStringList arguments{"--ports-dir", QString::fromStdString(portsDir), "--com", QString::number(com),
                          "--transcript", QString::fromStdString(transcriptPath_)};
    for (const std::string &option : options)
        arguments << QString::fromStdString(option);

    process_->setProgram(QString::fromStdString(binaryPath()));
    process_->setArguments(arguments);
    // Standard input is empty. Error output goes to the test's own stderr, while standard output
    // stays readable for the ready line.
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
    // A test that dies must not leave the simulator behind with its link.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_->start();
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = "cannot start " + binaryPath() + ": " + process_->errorString().toStdString();
        // finished_ is set so that stop() does not wait for a process that never ran; exitCode_
        // stays -1.
        finished_ = true;
        return;
    }

    QDeadlineTimer deadline(timeoutMs);
    // Every wait uses what remains of one deadline, so the whole wait for the line stays within
    // timeoutMs however many partial chunks arrive.
    while (!process_->canReadLine()) {
        if (!process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // Tells a simulator that exited from one that is still running but silent, for the
            // message in error_.
            if (process_->state() != QProcess::Running)
                error_ = "wgd-sim ended before it was ready, exit code " + std::to_string(process_->exitCode());
            else
                error_ = "wgd-sim not ready within " + std::to_string(timeoutMs) + " ms";
            return;
        }
    }
    std::string line = process_->readLine().trimmed().toStdString();
    std::istringstream fields(line);
    std::string word;
    // The line reads "ready <link> <slave>", e.g. "ready /tmp/p/ports/COM3 /dev/pts/5". A missing
    // word leaves that path empty, which the check below rejects.
    fields >> word >> linkPath_ >> slavePath_;
    if (word != "ready" || linkPath_.empty() || slavePath_.empty()) {
        error_ = "unexpected first line from wgd-sim: \"" + line + "\"";
        return;
    }
    error_.clear();
    ready_ = true;
}

SimProcess::~SimProcess()
{
    stop();
}

std::vector<TranscriptChunk> SimProcess::transcript() const
{
    std::vector<TranscriptChunk> chunks;
    ReadTranscript(transcriptPath_, &chunks, nullptr);
    return chunks;
}

std::string SimProcess::received() const
{
    std::string bytes;
    for (const TranscriptChunk &chunk : transcript())
        bytes += chunk.bytes;
    return bytes;
}

std::vector<std::string> SimProcess::notes() const
{
    std::vector<std::string> notes;
    ReadTranscript(transcriptPath_, nullptr, &notes);
    return notes;
}

bool SimProcess::waitForExit(int timeoutMs)
{
    if (finished_)
        return true;
    // A process that has already ended only needs its status recorded. One still running after
    // timeoutMs is left running and false is returned, so the call can be repeated.
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(timeoutMs))
        return false;
    finish();
    return true;
}

int SimProcess::stop()
{
    if (finished_)
        return exitCode_;
    // SIGTERM first, then SIGKILL if the process is still running after 10 s.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    return finish();
}

int SimProcess::finish()
{
    finished_ = true;
    // An exit by crash or kill gives -1 rather than whatever exitCode() holds.
    exitCode_ = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    return exitCode_;
}
