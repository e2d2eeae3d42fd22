/*
 * Sends a worker's Qt messages to one log in the home folder that all workers share, each line
 * marked with local time, port and message kind. SendWorkerDiagnosticsToHomeLog fills the paths
 * and port once, then installs ToDiagnosticsLog, which formats each message and passes it to
 * Append.
 */
#include "cli/worker_diagnostics.h"

#include "app/app_init.h"
#include "app/app_state.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

QString logPath;     // set once before QApplication, read by the handler
QString oldLogPath;
QString portName;

// Several workers write here at once: a full log is moved aside by whichever sees it first, and every line is
// one append.
void Append(const QByteArray &line)
{
    // A missing log has size 0, so nothing is moved. The old log is removed first because
    // QFile::rename does not replace an existing file.
    if (QFileInfo(logPath).size() >= DIAGNOSTICS_LOG_LIMIT) {
        QFile::remove(oldLogPath);
        QFile::rename(logPath, oldLogPath);
    }
    QFile file(logPath);
    if (file.open(QIODevice::Append))
        file.write(line);
}

void ToDiagnosticsLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Indexed by QtMsgType: 0 to 4 are debug, warning, critical, fatal and info. Any other value
    // is logged as a warning.
    static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    const QString text = qFormatLogMessage(type, context, message);
    Append((QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") + portName + " worker " +
            QString::fromLatin1(kinds[type >= 0 && type <= 4 ? type : 1]) + ": " + text + "\n")
               .toUtf8());
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    // _Exit ends the process at once with status 2, running no destructors or atexit handlers.
    if (type == QtFatalMsg)
        std::_Exit(2);
}

}  // namespace

void SendWorkerDiagnosticsToHomeLog(int port)
{
    char home[PATH_SIZE] = "";
    FormHomeDir(home, sizeof home);
    if (home[0] == '\0' || !MakeHomeDir(home))
        return;
    logPath = QString::fromStdString(HomeFilePath(home, DIAGNOSTICS_LOG_NAME));
    oldLogPath = QString::fromStdString(HomeFilePath(home, DIAGNOSTICS_OLD_LOG_NAME));
    portName = QString("COM%1").arg(port);
    qInstallMessageHandler(ToDiagnosticsLog);
}
