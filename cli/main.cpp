// vt_zezezo-cli: the tool's main job from the command line, through the same code as its window.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/parallel_batch.h"
#include "cli/tool_session.h"
#include "cli/worker.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (IsWorkerCommand(argc, argv))
        return RunWorker(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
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
    ToolSession session(options.echo);
    session.answerQuestions(options.replace);

    int status = 0;
    if (options.command == CliCommand::Ports)
        status = RunPorts(session);
    else if (options.ports.size() > 1)
        status = ApplyFileChoices(options) ? RunParallelBatch(session, options, batch) : 1;
    else if (!session.selectPort(options.port))
        status = 1;
    else if (!ApplyFileChoices(options))
        status = 1;
    else if (options.command == CliCommand::Identify)
        status = RunIdentify(session);
    else if (options.command == CliCommand::Provision)
        status = options.batchFile.empty() ? RunProvision(session, options) : RunBatch(session, options, batch);
    else if (options.command == CliCommand::Reset)
        status = RunReset(session, options);
    else
        status = RunSend(session, options);

    session.finish();
    return status;
}
