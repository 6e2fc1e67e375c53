// Several applications of one profile on the daemon's command channel
// during a backup (a second window, a restarted application, a script that
// introduces itself as the application): each hears the backup's progress
// and its end while it is connected, and one that leaves takes nothing from
// the others.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <memory>

namespace {

class Faults : public DaemonRoadFixture
{
protected:
    // A backup of slow transfers that runs for some seconds; returns once
    // the application that asked for it had a file's progress.
    void startSlowBackup()
    {
        slowTransfers(100000, 10);
        for (int i = 0; i < 12; ++i)
            addFile(QStringLiteral("docs/file%1.bin").arg(i), QByteArray(20000, char('a' + i)));
        giveTree(data());
        signIn();
        startDaemon();
        sendOperation(backupRequest());
        ASSERT_FALSE(readUntil(1, 30000).isEmpty());
    }

    // Another application of the profile, bound by its ping, past the
    // progress of the running backup the daemon sends it on binding.
    void connectSecondApplication(ChannelClient &second)
    {
        ASSERT_TRUE(second.connectTo(ChannelClient::publishedPort(root)));
        second.send(QStringLiteral("PingMessage"),
                    {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        ASSERT_FALSE(operationMessagesUntil(second, -1, 15000).isEmpty())
            << "the second application is told of the running backup";
    }

    // The operation messages a connection gets until the completion; the
    // completion is the last when it came.
    static QList<QVariantMap> operationMessagesUntilCompletion(ChannelClient &connection)
    {
        return operationMessagesUntil(connection, 6, 60000);
    }

    static QStringList fileProgress(const QList<QVariantMap> &messages)
    {
        QStringList files;
        for (const QVariantMap &message : messages) {
            const QVariantMap data = message.value(QStringLiteral("operationData")).toMap();
            if (message.value(QStringLiteral("progressType")).toInt() == 1)
                files.append(data.value(QStringLiteral("progressData")).toMap().value(QStringLiteral("filename")).toString());
        }
        return files;
    }

    static int completion(const QList<QVariantMap> &messages)
    {
        if (messages.isEmpty() || messages.last().value(QStringLiteral("progressType")).toInt() != 6)
            return -1;
        return messages.last().value(QStringLiteral("operationData")).toMap().value(QStringLiteral("completionStatus")).toInt();
    }
};

TEST_F(Faults, BothApplicationsOfTheProfileFollowTheBackupToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackup());
    ChannelClient second;
    ASSERT_NO_FATAL_FAILURE(connectSecondApplication(second));

    const QList<QVariantMap> toSecond = operationMessagesUntilCompletion(second);
    const QList<QVariantMap> toFirst = operationMessagesUntilCompletion(client);
    EXPECT_EQ(completion(toSecond), 0) << "the second application hears of the end";
    EXPECT_EQ(completion(toFirst), 0) << "the application that started the backup hears of its end";
    // What the second heard of the files after its ping, the first heard
    // too: the second's binding took none of it away.
    const QStringList secondFiles = fileProgress(toSecond);
    const QStringList firstFiles = fileProgress(toFirst);
    for (const QString &file : secondFiles)
        EXPECT_TRUE(firstFiles.contains(file)) << file.toStdString();
    EXPECT_FALSE(QDir(storage() + QStringLiteral("/acc/home")).isEmpty());
}

TEST_F(Faults, AnApplicationThatLeavesTakesNothingFromTheOne)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackup());
    auto second = std::make_unique<ChannelClient>();
    ASSERT_NO_FATAL_FAILURE(connectSecondApplication(*second));
    const auto removals = [&] { return trace("DaemonTrace.log").count(QLatin1String("Removed socket with port")); };
    const qsizetype removedBefore = removals();
    second.reset();
    ASSERT_TRUE(waitFor([&] { return removals() > removedBefore; }))
        << "the daemon saw the second application leave";

    const QList<QVariantMap> toFirst = operationMessagesUntilCompletion(client);
    EXPECT_EQ(completion(toFirst), 0) << "the application that started the backup hears of its end";
    EXPECT_FALSE(fileProgress(toFirst).isEmpty()) << "and of its files after the other left";
}

} // namespace
