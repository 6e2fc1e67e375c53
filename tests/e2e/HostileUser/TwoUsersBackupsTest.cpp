// The daemon backs up every user of the computer: each user's backup, asked
// from her own programs for her own account, backs up her own set into her
// account, one after the other and both at once.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

class TwoUsersBackups : public TwoUserDaemonFixture
{
protected:
    // Where the file of her set is kept in the account's storage; empty
    // when it is not.
    QString storedIn(const QString &account, const QString &name) const
    {
        QDirIterator files(storage() + QLatin1Char('/') + account, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString candidate = files.next();
            if (candidate.endsWith(QLatin1Char('/') + name))
                return candidate;
        }
        return QString();
    }

    QVariantMap herBackupRequest() const
    {
        return {{QStringLiteral("userName"), kSecondAccount}, {QStringLiteral("profileName"), second.name},
                {QStringLiteral("operationType"), 0},       {QStringLiteral("operationDetailedType"), 0},
                {QStringLiteral("operationStartType"), 0},  {QStringLiteral("actionType"), 0},
                {QStringLiteral("serverType"), 0},          {QStringLiteral("operationData"), QVariantMap()}};
    }

    QString traces() const { return trace("InteractiveTrace.log") + trace("DaemonTrace.log"); }

    bool ended(const QString &account) const
    {
        return traces().contains(QStringLiteral("Completed and removed from controller for user: %1-").arg(account));
    }

    // Transfers at 10 % of 100 kB/s: each set of 80 kB takes some eight
    // seconds, so that two backups overlap.
    void slowBoth()
    {
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        config.insert(QStringLiteral("maxRateBytesPerSecond"), 100000);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        writeDaemonPreferences({{QStringLiteral("BandwidthThrottleKey"), 10}});
        for (int i = 0; i < 4; ++i) {
            addFile(QStringLiteral("his%1.txt").arg(i), QByteArray(20000, char('a' + i)));
            herFiles.insert(QStringLiteral("hers%1.txt").arg(i), QByteArray(20000, char('k' + i)));
        }
    }

    void setUpBothUsers()
    {
        addFile(QStringLiteral("his.txt"), "his own");
        signInFirst();
        leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
        recordChannelAccount(second.uid, kSecondAccount);
        herFiles.insert(QStringLiteral("hers.txt"), "her own");
        for (auto it = herFiles.cbegin(); it != herFiles.cend(); ++it) {
            QFile hers(secondHome() + QStringLiteral("/Data/") + it.key());
            ASSERT_TRUE(hers.open(QIODevice::WriteOnly));
            hers.write(it.value());
        }
        giveTo(secondHome(), second);
        startDaemon();
    }

    // Each account holds its own user's files, and none of the other's.
    void expectEachHoldsHerOwnSet()
    {
        for (auto it = herFiles.cbegin(); it != herFiles.cend(); ++it) {
            const QString kept = storedIn(kSecondAccount, it.key());
            EXPECT_FALSE(kept.isEmpty()) << qPrintable(it.key()) << traces().toStdString();
            if (!kept.isEmpty())
                EXPECT_EQ(readAll(kept), it.value()) << qPrintable(it.key());
            EXPECT_TRUE(storedIn(kAccount, it.key()).isEmpty()) << qPrintable(it.key());
        }
        EXPECT_FALSE(stored(QStringLiteral("his.txt")).isEmpty());
        EXPECT_TRUE(storedIn(kSecondAccount, QStringLiteral("his.txt")).isEmpty());
    }

    QMap<QString, QByteArray> herFiles;
};

} // namespace

// Her account is not the console user's: the daemon finds its details in
// her home, where she signed in, not in the console user's. Before, it
// looked for them in the console user's home alone, found none and took
// her account for a deduplicated one: her backup walked nothing and found
// no file in her set.
TEST_F(TwoUsersBackups, EachUsersBackupBacksUpHerOwnSetInTurns)
{
    ASSERT_NO_FATAL_FAILURE(setUpBothUsers());
    sendOperation(backupRequest());
    EXPECT_EQ(completionStatus(readUntil(6, 90000)), 0);

    QProcess herClient;
    startAsSecondUser(herClient, {secondUsersPing(), frame(QStringLiteral("clientCoreOperation"), herBackupRequest())}, 120);
    EXPECT_TRUE(waitFor([&] { return ended(kSecondAccount); }, 120000)) << traces().toStdString();
    herClient.kill();
    herClient.waitForFinished();
    expectEachHoldsHerOwnSet();
}

// Her backup starts while his runs, and both back up their own sets.
TEST_F(TwoUsersBackups, EachUsersBackupBacksUpHerOwnSetAtOnce)
{
    slowBoth();
    ASSERT_NO_FATAL_FAILURE(setUpBothUsers());
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty()) << "his backup runs";

    QProcess herClient;
    startAsSecondUser(herClient, {secondUsersPing(), frame(QStringLiteral("clientCoreOperation"), herBackupRequest())}, 180);
    ASSERT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains(QStringLiteral("[profile=%1] [OnlineBackup]").arg(second.name));
    })) << traces().toStdString();
    const qint64 herStart = clock.elapsed();
    const QList<Progress> his = readUntil(6, 120000);
    EXPECT_EQ(completionStatus(his), 0);
    ASSERT_FALSE(his.isEmpty());
    EXPECT_GT(his.constLast().at, herStart) << "his backup still ran when hers began";
    EXPECT_TRUE(waitFor([&] { return ended(kSecondAccount); }, 120000)) << traces().toStdString();
    herClient.kill();
    herClient.waitForFinished();
    expectEachHoldsHerOwnSet();
}

