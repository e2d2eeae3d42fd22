#include "tests/support/cli_process.h"

#include <QProcess>
#include <QProcessEnvironment>

bool StartCli(QProcess &process, const std::string &home, const QStringList &arguments, std::string *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home));
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(VT_BINARY_DIR "/bin/vt_zezezo-cli", arguments);
    if (process.waitForStarted(10000))
        return true;
    *error = process.errorString().toStdString();
    return false;
}
