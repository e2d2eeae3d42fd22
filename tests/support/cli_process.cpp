/*
 * Runs built programs as child processes with HOME pointed at a test folder, optionally through a
 * bash prelude or the peak-memory wrapper, and gathers exit code, output lines and error text.
 * StartCli, StartProgram and RunCliMeasured all go through the private Start. FinishCli waits,
 * kills the process on timeout or crash, and then reads both streams. Each Run function pairs a
 * start with a finish on its own local QProcess.
 */
#include "tests/support/cli_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Splits on '\n' only, and a trailing newline gives no empty last line. For example "a\nb\n" gives
// {"a","b"}, while "a\n\nb" keeps the empty middle line; a CR stays inside its line.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Show(const CliResult &result)
{
    std::string text = "exit " + std::to_string(result.exitCode) + "\n--- stdout\n";
    for (const std::string &line : result.out)
        text += line + "\n";
    return text + "--- stderr\n" + result.err;
}

void StartCli(QProcess &process, const std::string &home, std::vector<std::string> arguments, const std::string &shell)
{
    StartProgram(process, "vt_zezezo-cli", home, std::move(arguments), shell);
}

namespace {

// `peakFile` not empty: the program runs under peak-memory, which writes its peak to that file.
void Start(QProcess &process, const std::string &name, const std::string &home, std::vector<std::string> arguments,
           const std::string &shell, const std::string &peakFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home));
    // With HOMEDRIVE and HOMEPATH removed, HOME is the only variable here that names the home
    // folder.
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home));
    QStringList list;
    for (std::string &argument : arguments) {
        // Only the first "{home}" in each argument is replaced.
        if (auto at = argument.find("{home}"); at != std::string::npos)
            argument.replace(at, 6, home);
        list << QString::fromStdString(argument);
    }
    // Standard input is the null device, so a program that reads it gets end-of-file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    QString program = QStringLiteral(VT_BINARY_DIR "/bin/") + QString::fromStdString(name);
    // With a peak file the command becomes peak-memory, then the file, then the program, then its
    // arguments; any shell prelude is then not used.
    if (!peakFile.empty()) {
        list.prepend(program);
        list.prepend(QString::fromStdString(peakFile));
        program = QStringLiteral(VT_BINARY_DIR "/bin/peak-memory");
    } else if (!shell.empty()) {
        // Bash runs -c with the prelude followed by exec "$0" "$@". The program path and its
        // arguments become $0 and $@, and exec replaces bash, so the exit status is the program's
        // own.
        list.prepend(program);
        list.prepend(QString::fromStdString(shell + " exec \"$0\" \"$@\""));
        list.prepend(QStringLiteral("-c"));
        program = QStringLiteral("bash");
    }
    process.start(program, list);
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
}

}  // namespace

void StartProgram(QProcess &process, const std::string &name, const std::string &home,
                  std::vector<std::string> arguments, const std::string &shell)
{
    Start(process, name, home, std::move(arguments), shell, "");
}

CliResult FinishCli(QProcess &process, int timeoutMs)
{
    CliResult result;
    // A process the caller already saw end is finished too (waitForFinished says false for it).
    bool ended = process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart;
    // A normal exit records the exit code. On a timeout or a crash, exitCode stays -1 and the
    // process is killed and given up to 10 s to end before its output is read.
    if ((ended || process.waitForFinished(timeoutMs)) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    else
        process.kill(), process.waitForFinished(10000);
    result.out = Lines(process.readAllStandardOutput().toStdString());
    result.err = process.readAllStandardError().toStdString();
    return result;
}

CliResult RunCli(const std::string &home, const std::vector<std::string> &arguments, int timeoutMs,
                 const std::string &shell)
{
    QProcess process;
    StartCli(process, home, arguments, shell);
    return FinishCli(process, timeoutMs);
}

CliResult RunProgram(const std::string &name, const std::string &home, const std::vector<std::string> &arguments,
                     int timeoutMs)
{
    QProcess process;
    StartProgram(process, name, home, arguments);
    return FinishCli(process, timeoutMs);
}

CliResult RunCliMeasured(const std::string &home, const std::vector<std::string> &arguments, int timeoutMs)
{
    QTemporaryDir dir;
    // The file lives in a QTemporaryDir that is removed when this function returns, which is after
    // the file has been read.
    const std::string figure = dir.filePath("peak").toStdString();
    QProcess process;
    Start(process, "vt_zezezo-cli", home, arguments, "", figure);
    CliResult result = FinishCli(process, timeoutMs);
    QFile file(QString::fromStdString(figure));
    if (file.open(QIODevice::ReadOnly))
        result.peakKiB = file.readAll().trimmed().toLong();
    return result;
}
