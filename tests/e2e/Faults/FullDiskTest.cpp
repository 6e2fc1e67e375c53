// Full disks: a restore into a file system that fills up, a backup into a
// storage that does. Each ends with a clear reason, counts that say how many
// files failed, no piece of a file left in the user's folders, and the next
// run, with room again, completes.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kFiles = 12;
constexpr int kFileBytes = 200 * 1024;

class Faults : public DaemonRoadFixture
{
protected:
    void addDocuments()
    {
        for (int i = 0; i < kFiles; ++i)
            addFile(QStringLiteral("Docs/file%1.bin").arg(i, 2, 10, QLatin1Char('0')), QByteArray(kFileBytes, char('a' + i)));
        giveTree(data());
    }

    // Hidden pieces the storage tool writes before a file is whole, and
    // anything else the daemon may leave while it works.
    static QStringList piecesBelow(const QString &folder)
    {
        QStringList pieces;
        QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString name = QFileInfo(walk.next()).fileName();
            if (name.startsWith(QLatin1Char('.')))
                pieces << walk.filePath();
        }
        return pieces;
    }

    static qint64 count(const QVariantMap &stats, const char *key) { return stats.value(QLatin1String(key)).toLongLong(); }

    // The details log's summary of the last run of that kind.
    QString lastSummary(const QString &kind) const
    {
        QDirIterator summaries(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/") + kind, {QStringLiteral("*.summary")},
                               QDir::Files, QDirIterator::Subdirectories);
        QString newest;
        QDateTime newestTime;
        while (summaries.hasNext()) {
            const QString path = summaries.next();
            const QDateTime modified = QFileInfo(path).lastModified();
            if (newest.isEmpty() || modified >= newestTime) {
                newest = path;
                newestTime = modified;
            }
        }
        return newest.isEmpty() ? QString() : QString::fromUtf8(readAll(newest));
    }

    // The folder of data() as the account keeps it.
    QString accountFolderOfData() const
    {
        const QString copy = stored((data() + QStringLiteral("/Docs/file00.bin")).mid(root.path().size()));
        const QString base = storage() + QStringLiteral("/acc/home");
        return copy.isEmpty() ? QString() : copy.mid(base.size()).chopped(QStringLiteral("/Docs/file00.bin").size());
    }

    QList<Progress> restoreInto(const QString &into, const QString &accountFolder)
    {
        sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                         {QStringLiteral("restoreSetSize"),
                                          QVariantList{QVariantMap{{QStringLiteral("FileName"), accountFolder},
                                                                   {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}));
        return readUntil(6, 120000);
    }
};

TEST_F(Faults, ARestoreIntoAFullFileSystemSaysSoCountsTheFailuresAndLeavesNoPieceOfAFile)
{
    addDocuments();
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QString accountFolder = accountFolderOfData();
    ASSERT_FALSE(accountFolder.isEmpty());

    // Room for about half of the files; each file takes a moment, so that
    // the other engines are in the middle of theirs when the disk is full.
    writeStandInConfig(800000);
    const QString into = home() + QStringLiteral("/Small");
    if (!mountVolume(into, QByteArray::number(kFiles / 2 * kFileBytes + kFileBytes / 2)))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QList<Progress> full = restoreInto(into, accountFolder);
    ASSERT_FALSE(full.isEmpty());
    EXPECT_NE(completionStatus(full), 0) << "a restore that could not write every file is no success";
    const QVariantMap stats = completionStats(full);
    EXPECT_TRUE(stats.value(QStringLiteral("errorString")).toString().contains(QLatin1String("Not enough free space on device")))
        << stats.value(QStringLiteral("errorString")).toString().toStdString();
    const qint64 restored = filesBelow(dataRestoredIn(into)).size();
    EXPECT_GT(restored, 0);
    EXPECT_LT(restored, kFiles);
    EXPECT_EQ(count(stats, "fileCountSuccessForEngine"), restored);
    EXPECT_EQ(count(stats, "fileCountFailureForEngine"), kFiles - restored) << "every file not restored is a failed one";
    const QString summary = lastSummary(QStringLiteral("Restore"));
    EXPECT_TRUE(summary.contains(QStringLiteral("Files failed to restore: %1").arg(kFiles - restored))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Not enough free space on device"))) << summary.toStdString();
    EXPECT_EQ(piecesBelow(into).join(QLatin1Char(' ')).toStdString(), "") << "no piece of a file stays in the user's folder";

    // With room again the same restore completes.
    ASSERT_TRUE(resizeVolume(into, "16m"));
    const QList<Progress> again = restoreInto(into, accountFolder);
    EXPECT_EQ(completionStatus(again), 0);
    EXPECT_EQ(filesBelow(dataRestoredIn(into)), filesBelow(data()));
    EXPECT_EQ(piecesBelow(into).join(QLatin1Char(' ')).toStdString(), "");
}

// Full storage two ways: the storage's file system runs out of room, and
// the account reaches its quota.
struct FullStorageCase
{
    const char *name;
    bool fileSystem; // else the account's quota
    const char *reason;
    friend void PrintTo(const FullStorageCase &c, std::ostream *os) { *os << c.name; }
};

class FullStorage : public Faults, public ::testing::WithParamInterface<FullStorageCase>
{
protected:
    qint64 storedFiles() const
    {
        qint64 count = 0;
        for (int i = 0; i < kFiles; ++i)
            count += stored((data() + QStringLiteral("/Docs/file%1.bin").arg(i, 2, 10, QLatin1Char('0'))).mid(root.path().size())).isEmpty() ? 0 : 1;
        return count;
    }

    void setQuota(qint64 bytes)
    {
        const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
        QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("quotaBytes"), double(bytes));
        accounts.insert(kAccount, account);
        settings.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
    }
};

TEST_P(FullStorage, ABackupIntoFullStorageCountsEveryFileNotBackedUpAndSaysWhy)
{
    const FullStorageCase c = GetParam();
    addDocuments();
    // Room for about half of the files.
    const qint64 room = kFiles / 2 * kFileBytes + kFileBytes / 2;
    if (c.fileSystem && !mountVolume(storage(), QByteArray::number(room + kFileBytes / 2)))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    if (!c.fileSystem)
        setQuota(room);
    signIn();
    startDaemon();
    sendOperation(backupRequest());
    const QList<Progress> full = readUntil(6, 120000);
    ASSERT_FALSE(full.isEmpty());
    EXPECT_NE(completionStatus(full), 0);
    const QVariantMap stats = completionStats(full);
    EXPECT_TRUE(stats.value(QStringLiteral("errorString")).toString().contains(QLatin1String(c.reason)))
        << stats.value(QStringLiteral("errorString")).toString().toStdString();
    // A copy the full storage kept but could not record is not counted as
    // backed up: the storage may hold one more than the run reports.
    const qint64 stored = storedFiles();
    const qint64 backedUp = count(stats, "fileCountSuccessForEngine");
    EXPECT_LT(stored, kFiles);
    EXPECT_GT(backedUp, 0);
    EXPECT_LE(backedUp, stored);
    EXPECT_EQ(count(stats, "fileCountFailureForEngine"), kFiles - backedUp) << "every file not backed up is a failed one";
    const QString summary = lastSummary(QStringLiteral("Backup"));
    EXPECT_TRUE(summary.contains(QStringLiteral("Files failed to backup: %1").arg(kFiles - backedUp))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String(c.reason))) << summary.toStdString();

    // With room again the next backup completes.
    if (c.fileSystem)
        ASSERT_TRUE(resizeVolume(storage(), "16m"));
    else
        setQuota(0);
    EXPECT_EQ(backUp(), 0);
    EXPECT_EQ(storedFiles(), kFiles);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullStorage,
                         ::testing::Values(FullStorageCase{"FileSystem", true, "Not enough free space on device"},
                                           FullStorageCase{"Quota", false, "Quota exceeded"}),
                         [](const ::testing::TestParamInfo<FullStorageCase> &info) { return std::string(info.param.name); });

} // namespace
