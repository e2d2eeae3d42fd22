#include "station/worker_process.h"

#include <QProcess>

#include <windows.h>

namespace {

// One job for the station's whole life: Windows closes its handle when the station ends, however it ends,
// and then ends every process in it.
HANDLE StationJob()
{
    static HANDLE job = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (handle) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return handle;
    }();
    return job;
}

}  // namespace

void KeepWithStation(QProcess &worker)
{
    // A process group of its own keeps the console's Ctrl-C away from the worker, which the station stops
    // with a "stop" line instead.
    worker.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
    QObject::connect(&worker, &QProcess::started, &worker, [&worker] {
        HANDLE job = StationJob();
        HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                     static_cast<DWORD>(worker.processId()));
        if (job && process)
            AssignProcessToJobObject(job, process);
        if (process)
            CloseHandle(process);
    });
}
