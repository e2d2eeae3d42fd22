// The live state's publisher against a database that is held by another program: publishing never waits for
// it, and once the database is free again the newest state of each port is what gets written.
#include "records/live_publisher.h"
#include "records/records_store.h"
#include "tests/support/temp_home.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace {

std::string StoredState(RecordsStore &store, const std::string &port, int *stopped = nullptr)
{
    std::string state;
    ListStatement statement{QStringLiteral("SELECT state, stopped FROM live_ports WHERE port = ?"), {QString::fromStdString(port)}};
    store.select(statement, [&](const QSqlQuery &row) {
        state = row.value(0).toString().toStdString();
        if (stopped)
            *stopped = row.value(1).toInt();
        return false;
    });
    store.close();
    return state;
}

TEST(LivePublisher, NeverWaitsForAHeldDatabaseAndWritesTheNewestStateAfterwards)
{
    TempHome home;
    std::string location = home.path() + "/records.db";
    RecordsStore reader(location);
    ASSERT_TRUE(reader.open()) << reader.error();
    reader.close();

    // Another program holds the file's write lock.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(QString::fromStdString(location));
    ASSERT_TRUE(holder.open());
    {
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    {
        LivePublisher publisher(location, "bench-7", std::chrono::milliseconds(200));
        for (int i = 0; i < 200; ++i)
            publisher.publish({"COM11", i % 2 ? LiveState::PROVISIONING : LiveState::IDENTIFYING, "T-" + std::to_string(i), "", "", "", ""});
        publisher.publish({"COM11", LiveState::DONE, "T-last", "", "", "", ""});
        // Every publish returned while the lock was held: nothing can have been written yet.
        {
            QSqlQuery unlock(holder);
            ASSERT_TRUE(unlock.exec(QStringLiteral("ROLLBACK")));
        }
        QDeadlineTimer deadline(10000);
        std::string state;
        while (!deadline.hasExpired() && (state = StoredState(reader, "COM11")) != LiveState::DONE)
            QThread::msleep(50);
        EXPECT_EQ(state, LiveState::DONE) << "the newest state is written once the database is free";
    }
    int stopped = 0;
    EXPECT_EQ(StoredState(reader, "COM11", &stopped), LiveState::DONE);
    EXPECT_EQ(stopped, 1) << "a publisher that ends says the station stopped cleanly";
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

// The benchmark's batch without the live state must really be without it, or it measures nothing.
TEST(LivePublisher, WritesNothingWhenTheEnvironmentTurnsItOff)
{
    TempHome home;
    std::string location = home.path() + "/records.db";
    RecordsStore reader(location);
    ASSERT_TRUE(reader.open()) << reader.error();
    reader.close();
    qputenv("VT_ZEZEZO_LIVE", "off");
    {
        LivePublisher publisher(location, "bench-7", std::chrono::milliseconds(100));
        publisher.publish({"COM11", LiveState::PROVISIONING, "T-1", "", "", "", ""});
        QThread::msleep(300);
    }
    qunsetenv("VT_ZEZEZO_LIVE");
    EXPECT_EQ(StoredState(reader, "COM11"), "");
    {
        LivePublisher publisher(location, "bench-7", std::chrono::milliseconds(100));
        publisher.publish({"COM11", LiveState::PROVISIONING, "T-1", "", "", "", ""});
    }
    EXPECT_EQ(StoredState(reader, "COM11"), LiveState::PROVISIONING) << "published again once the switch is gone";
}

}  // namespace
