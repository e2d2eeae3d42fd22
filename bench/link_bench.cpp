// Identification, and whole provisioning cycles (Connect, identification, Do Provisioning, which
// disconnects), against a detector on COM<n>, through the tool's panel and serial path.
// Usage: link_bench identify|cycle --com N [--runs R] [--records FILE]
// With --records, every cycle is recorded in that SQLite file as the tool does (key escrow).
// Prints per run: "run wall=<s> cpu=<s>"; exits 1 as soon as a run does not end as it should.
#include "app/app_state.h"
#include "bench/bench_tool.h"
#include "bench/process_usage.h"
#include "link/delay.h"
#include "link/port_names.h"
#include "records/records_observer.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const bool cycle = argc > 1 && std::strcmp(argv[1], "cycle") == 0;
    const int com = static_cast<int>(NumberOption(argc, argv, "--com", 0));
    const int runs = static_cast<int>(NumberOption(argc, argv, "--runs", 1));

    StartTool();
    std::unique_ptr<RecordsObserver> records;
    std::unique_ptr<SequenceSubscription> subscription;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--records") == 0) {
            records = std::make_unique<RecordsObserver>(argv[i + 1], ComPortDescription);
            subscription = std::make_unique<SequenceSubscription>(records.get());
        }
    if (!SelectPort(com)) {
        std::fprintf(stderr, "link_bench: COM%d is not listed\n", com);
        return 1;
    }
    for (int run = 1; run <= runs; ++run) {
        std::size_t mark = Messages().size();
        if (cycle) {
            // A new tag each time: no YPIF file to replace.
            char tag[16];
            std::snprintf(tag, sizeof tag, "BENCH%02d", run % 100);
            SetCtrlVal(app.panelHandle, N_NETWORK_ID, 890);
            SetCtrlVal(app.panelHandle, S_DEVICE_TAG, tag);
        }

        double cpu = CpuSeconds();
        double start = Timer();
        Press(B_CONNECT);
        bool identified = PortIsOpen() && SawSince(mark, "Device is connected.") && app.provisioningSupported;
        if (cycle && identified)
            Press(B_DO_PROVISIONING);
        double wall = Timer() - start;
        cpu = CpuSeconds() - cpu;

        bool ok = cycle ? identified && SawSince(mark, "Provisioning is done!") && !PortIsOpen() : identified;
        if (!ok) {
            std::fprintf(stderr, "link_bench: run %d did not end as it should; messages:\n", run);
            for (std::size_t i = mark; i < Messages().size(); ++i)
                std::fprintf(stderr, "  %s\n", Messages()[i].c_str());
            return 1;
        }
        if (!cycle)
            Press(B_CONNECT);  // Close
        std::printf("run wall=%.6f cpu=%.6f\n", wall, cpu);
        std::fflush(stdout);
    }
    subscription.reset();
    records.reset();
    StopTool();
    return 0;
}
