#include "ui/one_window.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "line/utf8_path.h"

namespace {

std::string LockPath(const char *programName)
{
    char home[PATH_SIZE] = "";
    FormHomeDir(home, sizeof home);
    if (!MakeHomeDir(home))
        home[0] = '\0';
    // Named whole: the window moves its working directory to the YPIF folder, and the lock must go when it ends.
    return WholePath(HomeFilePath(home, (std::string(programName) + ".lock").c_str()));
}

}  // namespace

OneWindowLock::OneWindowLock(const char *programName)
    : path_(LockPath(programName)), file_(QString::fromStdString(path_))
{
    // A window runs for hours: only a holder that is gone makes the lock stale, never its age.
    file_.setStaleLockTime(0);
    if (file_.tryLock(0) || file_.error() != QLockFile::LockFailedError)
        return;
    qint64 pid = 0;
    QString host, application;
    // A lock whose holder can not be read is being written by a copy starting at this moment.
    holder_ = file_.getLockInfo(&pid, &host, &application) && pid > 0 ? pid : -1;
}
