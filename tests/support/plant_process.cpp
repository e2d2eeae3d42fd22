/*
 * Starts the plant server as a Qt child process, with its output and errors merged into one
 * stream. It then reads that stream until the server announces its port, and the destructor ends
 * the server. seen_ holds all the text read so far, so output() returns everything the server
 * printed. If no announcement comes within 10 s, port_ stays 0 and ready() is false.
 */
#include "tests/support/plant_process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <regex>

PlantProcess::PlantProcess(const std::string &records, const std::vector<std::string> &options)
    : process_(std::make_unique<QProcess>())
{
    // Port 0 lets the kernel choose a free port. The real port is known only from the server's
    // announcement, which is why the loop below has to parse it.
    QStringList arguments{"--records", QString::fromStdString(records), "--listen", "127.0.0.1:0"};
    for (const std::string &option : options)
        arguments << QString::fromStdString(option);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral(VT_BINARY_DIR "/bin/vt_zezezo-plant"), arguments);
    QDeadlineTimer deadline(10000);
    static const std::regex listening("Listening on http://[^:]+:([0-9]+)/");
    // Each pass waits at most 100 ms for output, so the deadline and an exited child are checked
    // often. The regex searches all the text so far because the announcement may arrive split
    // across reads.
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        process_->waitForReadyRead(100);
        seen_ += process_->readAll().toStdString();
        std::smatch match;
        if (std::regex_search(seen_, match, listening)) {
            port_ = std::stoi(match[1]);
            return;
        }
    }
}

PlantProcess::~PlantProcess()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

std::string PlantProcess::output() const
{
    return seen_ + process_->readAll().toStdString();
}
