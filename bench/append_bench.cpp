// Appending a console line to TB_COMMTEXT when it already holds many lines, against appending to
// an empty one; the panel is shown, so each append also scrolls and draws as in the tool.
// Usage: append_bench [--lines 100000] [--batch 100] [--batches 15]
// Prints per batch "empty=<s per line>" and then "full=<s per line>", and "fill=<s>" for filling it.
#include "app/app_state.h"
#include "bench/bench_tool.h"
#include "link/delay.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>
#include <cstdio>

namespace {

void AppendReading(long n)
{
    char line[96];
    std::snprintf(line, sizeof line, "#%07ld CH4 %ld.%02ld %%LEL  O2 20.%ld %%vol  H2S %ld ppm  CO %02ld ppm", n, n % 3,
                  n % 100, n % 10, n % 5, n % 37);
    AppendTextBox(TB_COMMTEXT, line);
}

// Seconds per line for one batch of appends.
double TimeBatch(long batch, long &counter)
{
    double start = Timer();
    for (long i = 0; i < batch; ++i)
        AppendReading(++counter);
    return (Timer() - start) / static_cast<double>(batch);
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const long lines = static_cast<long>(NumberOption(argc, argv, "--lines", 100000));
    const long batch = static_cast<long>(NumberOption(argc, argv, "--batch", 100));
    const int batches = static_cast<int>(NumberOption(argc, argv, "--batches", 15));

    StartTool();
    long counter = 0;
    for (int b = 0; b < batches; ++b) {
        ResetTextBox(app.panelHandle, TB_COMMTEXT, "");
        std::printf("empty=%.9f\n", TimeBatch(batch, counter));
    }

    ResetTextBox(app.panelHandle, TB_COMMTEXT, "");
    double start = Timer();
    for (counter = 0; counter < lines;)
        AppendReading(++counter);
    std::printf("fill=%.6f\n", Timer() - start);
    for (int b = 0; b < batches; ++b)
        std::printf("full=%.9f\n", TimeBatch(batch, counter));

    int count = 0;
    GetNumTextBoxLines(app.panelHandle, TB_COMMTEXT, &count);
    std::printf("count=%d\n", count);
    StopTool();
    return count == lines + batch * batches ? 0 : 1;
}
