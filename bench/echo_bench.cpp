// A detector that streams console lines (wgd-sim --stream): the tool's receive path echoes every
// line into TB_COMMTEXT. The port is opened as Connect opens it, without the identification, and
// one CR wakes the stream; the run ends with the stream's end line.
// Usage: echo_bench --com N [--limit SECONDS]
// Prints "sent=<lines> echoed=<lines in order> wall=<s> cpu=<s>"; exits 1 when the end line never
// came or a line is missing. Lines are counted as they are echoed: the box keeps its newest lines only.
#include "app/app_state.h"
#include "bench/bench_tool.h"
#include "bench/process_usage.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string CommLine(int index)
{
    int length = 0;
    if (GetTextBoxLineLength(app.panelHandle, TB_COMMTEXT, index, &length) < 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetTextBoxLineText(app.panelHandle, TB_COMMTEXT, index, text.data(), text.size());
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool StreamEnded()
{
    int lines = 0;
    GetNumTextBoxLines(app.panelHandle, TB_COMMTEXT, &lines);
    return lines >= 2 && CommLine(lines - 1) == CONSOLE_PROMPT && CommLine(lines - 2).rfind("End of stream: ", 0) == 0;
}

// The box keeps its newest lines only: the lines are counted as they are echoed.
struct Count {
    long echoed = 0;  // readings, each once and in order
    long sent = -1;   // from the end line
};

void Counted(int, int control, const char *line, void *context)
{
    auto *count = static_cast<Count *>(context);
    if (control != TB_COMMTEXT)
        return;
    if (std::strlen(line) > 8 && line[0] == '#' && std::atol(line + 1) == count->echoed + 1)
        ++count->echoed;
    else if (std::strncmp(line, "End of stream: ", 15) == 0)
        count->sent = std::atol(line + 15);
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const int com = static_cast<int>(NumberOption(argc, argv, "--com", 0));
    const double limit = NumberOption(argc, argv, "--limit", 120.0);

    StartTool();
    Count count;
    SetTextBoxObserver(Counted, &count);
    app.comPort = com;
    if (OpenComConfig(com, nullptr, 115200, 0, 8, 1, 1024, 1024) < 0 ||
        InstallComCallback(com, LWRS_RXFLAG, 1, 0, vtcomm_receiver, nullptr) < 0) {
        std::fprintf(stderr, "echo_bench: cannot open COM%d\n", com);
        return 1;
    }
    app.comOpen = 1;

    double cpu = CpuSeconds();
    double start = Timer();
    ComWrt(com, "\r", 1);
    while (!StreamEnded() && Timer() - start < limit)
        DelayWithEventProcessing(0.02);
    double wall = Timer() - start;
    cpu = CpuSeconds() - cpu;

    SetTextBoxObserver(nullptr, nullptr);
    const long echoed = count.echoed;
    const long sent = count.sent;
    std::printf("sent=%ld echoed=%ld wall=%.6f cpu=%.6f\n", sent, echoed, wall, cpu);
    CloseCom(com);
    app.comOpen = 0;
    StopTool();
    return sent >= 0 && echoed == sent ? 0 : 1;
}
