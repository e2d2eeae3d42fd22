// vt_zezezo-cli: the tool's main job from the command line, through the same code as its window.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/parallel_batch.h"
#include "cli/records_commands.h"
#include "cli/tool_session.h"
#include "cli/worker.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/fixed_text.h"
#include "app/settings_file.h"
#include "app/utility.h"
#include "records/live_publisher.h"
#include "records/records_store.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

// The records command opens no panel: the home folder and the settings are found as at start-up, and the
// settings file is only read.
std::string recordsLocation(const CliOptions &options)
{
    FormHomeDir(app.homeDir, sizeof app.homeDir);
    // Made owner-only when missing, as at start-up; a folder that cannot be made means bare names.
    if (!MakeHomeDir(app.homeDir))
        app.homeDir[0] = '\0';
    CopyText(app.iniPath, HomeFilePath(app.homeDir, SETTINGS_FILE_NAME).c_str());
    ReadIniFile();
    return RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir);
}

QtMessageHandler qtMessageHandler = nullptr;  // Qt's own, for everything below an error

// Qt's errors and its last words go to standard error even where Qt would send them to a debugger (a
// Windows program without a console window of its own). After the last words the program ends as for any
// other start it cannot make, rather than through an abort that a system may turn into a crash dialog.
void ErrorsToStandardError(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg) {
        qtMessageHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::_Exit(2);
}

// The folders where Qt will look for the offscreen platform plugin, when none of them holds it. Asked before
// the panel's application exists: Qt's own answer to a missing platform plugin is, on Windows, a message
// box that a command line run cannot close.
QStringList FoldersWithoutOffscreenPlugin(int argc, char *argv[])
{
    QStringList folders;
    {
        QCoreApplication probe(argc, argv);
        folders = QCoreApplication::libraryPaths();
    }
    QString platformFolder = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    QStringList searched;
    if (!platformFolder.isEmpty())
        searched << platformFolder;
    for (const QString &folder : folders)
        searched << folder + "/platforms";
    for (const QString &folder : searched)
        if (!QDir(folder).entryList({"*qoffscreen*"}, QDir::Files).isEmpty())
            return {};
    return searched;
}

// A provision on one port makes a station of one port on the plant's page, for a single detector as much as
// for a batch: a bench that provisions by script is as much the supervisor's as one running a list.
int provisionOnOnePort(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &batch)
{
    session.publishLive(RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir),
                        options.liveHeartbeatMs ? std::chrono::milliseconds(*options.liveHeartbeatMs)
                                                   : LivePublisher::HEARTBEAT);
    return options.batchFile.empty() ? RunProvision(session, options) : RunBatch(session, options, batch);
}

}  // namespace

int main(int argc, char *argv[])
{
    qtMessageHandler = qInstallMessageHandler(ErrorsToStandardError);
    ConsoleSpeaksUtf8();
    if (QStringList searched = FoldersWithoutOffscreenPlugin(argc, argv); !searched.isEmpty()) {
        std::fprintf(stderr, "vt_zezezo-cli: Qt's offscreen platform plugin (platforms/qoffscreen) is missing: it "
                             "belongs in the folder platforms beside the program. Searched: %s\n",
                     qPrintable(QDir::toNativeSeparators(searched.join(", "))));
        return 2;
    }
    if (IsWorkerCommand(argc, argv))
        return RunWorker(argc, argv);
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    if (AsksForHelp(arguments)) {
        std::fputs(CliUsage(), stdout);
        return 0;
    }
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(arguments, options, error)) {
        std::fprintf(stderr, "vt_zezezo-cli: %s\n\n%s", error.c_str(), CliUsage());
        return 2;
    }
    MakePathsAbsolute(options);
    std::vector<BatchRow> batch;
    if (!options.batchFile.empty() && !ReadBatchList(options, batch, error)) {
        std::fprintf(stderr, "vt_zezezo-cli: %s\n\n%s", error.c_str(), CliUsage());
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");  // the panel is driven, never shown
    QApplication runtime(argc, argv);
    if (options.command == CliCommand::Records) {
        std::string location = recordsLocation(options);
        // The folder a run would write its YPIF file into: the settings' YPIF_Dir, else the home folder.
        return RunRecords(options, location, app.ypifDir[0] != '\0' ? app.ypifDir : app.homeDir);
    }
    ToolSession session(options.echo);
    session.answerQuestions(options.replace, options.reuseTag);
    // A command that sends a key or resets a detector leaves its record in the store.
    if (options.command == CliCommand::Provision || options.command == CliCommand::Reset)
        session.keepRecords(RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir));

    int status = 0;
    if (options.command == CliCommand::Ports)
        status = RunPorts(session);
    else if (options.ports.size() > 1)
        status = ApplyFileChoices(options) ? RunParallelBatch(session, options, batch) : 1;
    else if (!session.selectPort(options.port) || !ApplyFileChoices(options))
        status = 1;
    else if (options.command == CliCommand::Identify)
        status = RunIdentify(session);
    else if (options.command == CliCommand::Provision)
        status = provisionOnOnePort(session, options, batch);
    else if (options.command == CliCommand::Reset)
        status = RunReset(session, options);
    else
        status = RunSend(session, options);

    // Settings that could not be saved fail the run even when the detector's part went well.
    int exitStatus = session.finish();
    return status != 0 ? status : exitStatus;
}
