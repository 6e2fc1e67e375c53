// The restore page's re-index controller: what it asks of the daemon, and
// which answers end its run as a finish or a failure.
#include "Kavora/Restore/DatabaseInitializerController.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class RecordingDelegate : public DatabaseInitializerControllerDelegateProtocol
{
public:
    void databaseInitialisationDidStart(DatabaseInitializerController *) override { events << QStringLiteral("start"); }
    void databaseInitialisationDidFinish(DatabaseInitializerController *) override { events << QStringLiteral("finish"); }
    void databaseInitialisationDidFailWitherror(const QString &error) override { events << QStringLiteral("fail: ") + error; }
    QStringList events;
};

QVariantMap answer(const char *drive, const char *status, const char *reason = "")
{
    return {{QStringLiteral("Drive"), QString::fromUtf8(drive)},
            {QStringLiteral("Status"), QString::fromUtf8(status)},
            {QStringLiteral("Reason"), QString::fromUtf8(reason)}};
}

TEST(DatabaseInitializerController, AsksTheDaemonForTheDriveAndStartsTheDelegate)
{
    QList<QVariantMap> sent;
    RecordingDelegate delegate;
    DatabaseInitializerController controller([&sent](const QVariantMap &message) { sent << message; });
    controller.setDelegate(&delegate);
    controller.setDestinationDrive(QStringLiteral("/media/alice/Drive"));
    controller.startIndexing();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(QStringLiteral("type")).toString(), QStringLiteral("LocalDatabaseReindex"));
    EXPECT_EQ(sent[0].value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/alice/Drive")}}));
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("start")});
    EXPECT_TRUE(controller.isRunning());
}

// Each run: the answers given in order, and what the delegate heard after
// the start.
TEST(DatabaseInitializerController, OnlyTheFirstAnswerForItsDriveEndsTheRun)
{
    const struct
    {
        const char *name;
        QList<QVariantMap> answers;
        QStringList heard;
        bool running;
    } cases[] = {
        {"rebuilt", {answer("/d", "Success")}, {QStringLiteral("finish")}, false},
        {"failed with its reason", {answer("/d", "Failed", "no backup")}, {QStringLiteral("fail: no backup")}, false},
        {"another drive's answer is not this run's", {answer("/e", "Success")}, {}, true},
        {"then its own", {answer("/e", "Failed", "x"), answer("/d", "Success")}, {QStringLiteral("finish")}, false},
        {"a late second answer is not heard", {answer("/d", "Failed", "full"), answer("/d", "Success")},
         {QStringLiteral("fail: full")}, false},
    };
    for (const auto &item : cases) {
        RecordingDelegate delegate;
        DatabaseInitializerController controller([](const QVariantMap &) {});
        controller.setDelegate(&delegate);
        controller.setDestinationDrive(QStringLiteral("/d"));
        controller.startIndexing();
        delegate.events.clear();
        for (const QVariantMap &given : item.answers)
            controller.didReceiveAnswer(given);
        EXPECT_EQ(delegate.events, item.heard) << item.name;
        EXPECT_EQ(controller.isRunning(), item.running) << item.name;
    }
}

TEST(DatabaseInitializerController, AnAnswerBeforeTheStartIsNotHeard)
{
    RecordingDelegate delegate;
    DatabaseInitializerController controller([](const QVariantMap &) {});
    controller.setDelegate(&delegate);
    controller.setDestinationDrive(QStringLiteral("/d"));
    controller.didReceiveAnswer(answer("/d", "Success"));
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_FALSE(controller.isRunning());
}

// The daemon's answer went to the connection that dropped: the run ends
// once, as failed, and neither a second drop nor a late answer is heard; a
// drop with no run asked for is not either.
TEST(DatabaseInitializerController, ALostDaemonLinkEndsTheRunAsFailedOnce)
{
    RecordingDelegate delegate;
    DatabaseInitializerController controller([](const QVariantMap &) {});
    controller.setDelegate(&delegate);
    controller.setDestinationDrive(QStringLiteral("/d"));
    controller.daemonLinkLost();
    EXPECT_TRUE(delegate.events.isEmpty());

    controller.startIndexing();
    delegate.events.clear();
    controller.daemonLinkLost();
    controller.daemonLinkLost();
    controller.didReceiveAnswer(answer("/d", "Success"));
    ASSERT_EQ(delegate.events.size(), 1);
    EXPECT_TRUE(delegate.events[0].startsWith(QLatin1String("fail: The connection to the daemon was lost")))
        << qPrintable(delegate.events[0]);
    EXPECT_FALSE(controller.isRunning());
}

} // namespace

// The application closes during a run: the daemon is asked once to stop the
// drive's rebuild, the delegate hears nothing, and the rebuild's later
// answer is not this run's any more. A stop with no run sends nothing.
TEST(DatabaseInitializerController, AStopAsksTheDaemonOnceAndEndsTheRunUnheard)
{
    QList<QVariantMap> sent;
    RecordingDelegate delegate;
    DatabaseInitializerController controller([&sent](const QVariantMap &message) { sent << message; });
    controller.setDelegate(&delegate);
    controller.setDestinationDrive(QStringLiteral("/media/alice/Drive"));
    controller.stopIndexing();
    EXPECT_TRUE(sent.isEmpty());
    controller.startIndexing();
    controller.stopIndexing();
    controller.stopIndexing();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].value(QStringLiteral("type")).toString(), QStringLiteral("StopLocalDatabaseReindex"));
    EXPECT_EQ(sent[1].value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/alice/Drive")}}));
    EXPECT_FALSE(controller.isRunning());
    controller.didReceiveAnswer(answer("/media/alice/Drive", "Failed", "stopped"));
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("start")});
}
