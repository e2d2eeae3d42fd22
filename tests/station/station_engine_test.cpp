// The station's side of the protocol against workers that misbehave. The real worker never sends these
// lines, so each worker here is a small shell script that says them and ends: the one thing faked, since a
// worker of another build or a broken pipe mid-line cannot be made from this build's binary.
#include "station/station_engine.h"
#include "station/worker_protocol.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

namespace {

class StationEngineTest : public testing::Test {
protected:
    QTemporaryDir dir;

    // A worker program that writes `standardOutput` (and `standardError`) and ends with `exitCode`.
    QString Script(const std::string &standardOutput, const std::string &standardError = "", int exitCode = 0)
    {
        QString path = dir.filePath(QString("worker%1.sh").arg(scripts_++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        std::string text = "#!/bin/sh\nprintf '%s' '" + standardOutput + "'\nprintf '%s' '" + standardError +
                           "' >&2\nexit " + std::to_string(exitCode) + "\n";
        file.write(text.c_str());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs a batch of one row on COM11 with `program` as its worker until the station finishes; what the
    // station wrote on standard error meanwhile.
    std::string Run(StationEngine &engine, const QString &program)
    {
        engine.setWorkerProgram(program);
        StationSettings settings;
        settings.ports << "COM11";
        settings.networkId = 890;
        BatchRow row;
        row.tag = "T-1";
        QString error;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(engine.start(settings, {row}, &error)) << error.toStdString();
        QEventLoop loop;
        QObject::connect(&engine, &StationEngine::finished, &loop, &QEventLoop::quit);
        // Only a guard against a hang; every case ends as soon as its script does.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (engine.running())
            loop.exec();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(engine.running()) << "the station did not finish";
        return err;
    }

private:
    int scripts_ = 0;
};

TEST_F(StationEngineTest, UnreadableLinesAreReportedWithTheirPortAndCounted)
{
    struct Case {
        std::string lines;  // after the worker's hello
        const char *report;
    };
    const Case cases[] = {
        {"ready serial=WGD1\n", "(ready: missing mac)"},
        {"state is\n", "(state: the word \"is\" is not key=value)"},
        {"port-error text=%ZZ\n", "(port-error: bad percent-encoding in text)"},
        {"sing la=la\n", "(unknown kind \"sing\")"},
        {"end row=0 refusal=none reason= warning=\n", "(the end of a row this port does not hold)"},
        {"state is=waiting", "(a line without its end when the worker ended): state%20is%3Dwaiting"},
    };
    for (const Case &c : cases) {
        StationEngine engine;
        std::string err = Run(engine, Script("hello version=" + std::to_string(WORKER_PROTOCOL_VERSION) + "\n" +
                                             c.lines));
        EXPECT_NE(err.find(std::string("COM11: unreadable line from its worker ") + c.report), std::string::npos)
            << c.lines << "\nstandard error: " << err;
        EXPECT_EQ(engine.unreadableLines(), 1) << c.lines;
        EXPECT_TRUE(engine.fatalError().isEmpty()) << c.lines;
        // The worker ended without taking the row: its port is reported, the row not started.
        EXPECT_EQ(engine.ports()[0].state, PortState::Failed) << c.lines;
        EXPECT_EQ(engine.untakenRows().size(), 1u) << c.lines;
    }
}

// A worker of another build is not worked with at all: the batch ends at once and says why.
TEST_F(StationEngineTest, AWorkerOfAnotherProtocolVersionEndsTheBatch)
{
    struct Case {
        std::string lines;
        std::string fatal;
    };
    const Case cases[] = {
        {"hello version=1\nstate is=waiting\n",
         "the worker of COM11 speaks protocol version 1, this station version " +
             std::to_string(WORKER_PROTOCOL_VERSION)},
        {"state waiting\nready WGD1 0013A2\n", "the worker of COM11 did not say its protocol version"},
    };
    for (const Case &c : cases) {
        StationEngine engine;
        Run(engine, Script(c.lines));
        EXPECT_NE(engine.fatalError().toStdString().find(c.fatal), std::string::npos)
            << c.lines << " gave: " << engine.fatalError().toStdString();
        EXPECT_EQ(engine.ports()[0].state, PortState::Failed);
        EXPECT_EQ(engine.untakenRows().size(), 1u) << "no row is handed to such a worker";
    }
}

// A worker that cannot start, or ends before it says hello, is reported on its port as not started.
TEST_F(StationEngineTest, AWorkerThatCannotStartIsReportedOnItsPort)
{
    struct Case {
        QString program;
        std::string failure;
    };
    const Case cases[] = {
        {dir.filePath("missing-program"), "cannot start the port's worker: "},
        {Script("", "vt_zezezo-cli worker: bad port COMX\n", 2),
         "cannot start the port's worker: vt_zezezo-cli worker: bad port COMX"},
        {Script("", "", 3), "cannot start the port's worker: it ended with exit code 3"},
    };
    for (const Case &c : cases) {
        StationEngine engine;
        Run(engine, c.program);
        const PortStatus &port = engine.ports()[0];
        EXPECT_EQ(port.state, PortState::Failed);
        EXPECT_EQ(port.failure.toStdString().rfind(c.failure, 0), 0u) << port.failure.toStdString();
        EXPECT_TRUE(engine.fatalError().isEmpty());
    }
}

}  // namespace
