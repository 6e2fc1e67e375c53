// The services the daemon installs at start-up, seen from outside: a signed-in
// account's backup through the command channel writes the backed-up files'
// status into the account's file database, raises the quota record and
// queues the account for the listing refresh; a deduplicated account's
// backup works on its file database with the account type the login
// recorded.
//
// A plain account's set is not walked into the file database by the daemon
// (only deduplicated accounts are enumerated), so for it the test writes the
// set's rows (every file pending) before the daemon starts; a deduplicated
// account's rows come from the daemon's own enumeration.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int kBackedUp = 0;
constexpr int kPending = 1;

class FixedAccountType : public DataBaseAccountInfo
{
public:
    explicit FixedAccountType(int type) : mType(type) {}
    int typeOfUser(const QString &) override { return mType; }
    QString currentMPCNameForUser(const QString &) override { return TRUtility::machineName(); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }

private:
    int mType;
};

class DaemonWiring : public DaemonRoadFixture
{
protected:
    // The test opens the daemon's file database in the same root (the
    // fixture's root is this process's KAVORA_ROOT too).
    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        DataBaseAccountInfo::install(nullptr);
    }

    // Three readable files and one that only root may read.
    void makeSet()
    {
        for (int i = 0; i < 3; ++i)
            readable << addFile(QStringLiteral("docs/file %1.txt").arg(i), QByteArray(4096 * (i + 1), 'a' + char(i)));
        unreadable = addFile(QStringLiteral("docs/secret.txt"), "root only", 0, 0600, 0);
    }

    // The set's rows as an enumeration leaves them, every file pending, in
    // the file database of the account type; the database's path.
    QString seedFileDatabase(int accountType)
    {
        DataBaseAccountInfo::install(std::make_shared<FixedAccountType>(accountType));
        DataBaseController database(kAccount, kProfile);
        database.initializeMainDataBase(accountType == 1 || accountType == 2);
        QVariantList records;
        for (const QString &path : readable + QStringList{unreadable})
            records.append(QVariantMap{{QStringLiteral("filePath"), path},
                                       {QStringLiteral("LMD"), QStringLiteral("01-31-2026 10:00:00")},
                                       {QStringLiteral("fileSize"), QFileInfo(path).size()},
                                       {QStringLiteral("isExcluded"), 0}});
        EXPECT_TRUE(database.addFilestoDBWithFilePathDetails(records, kProfile, QStringLiteral("Online")));
        EXPECT_EQ(fileStatuses(database.dbPath()).size(), records.size());
        return database.dbPath();
    }

    // Full path -> BACKUP_STATUS of every file row; empty while the file
    // cannot be read. Read from a copy of the file and its log: the daemon
    // makes the file anew as it walks, and a reader that opened it by its
    // name in that moment would make a file of its own there, with a key
    // salt of its own, that the daemon's writes never reach.
    static QHash<QString, int> fileStatuses(const QString &databasePath)
    {
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("copy.tr"));
        if (!QFile::copy(databasePath, copy))
            return {};
        QFile::copy(databasePath + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
        SqlDatabase db;
        if (!db.open(copy, nullptr, KVDatabaseKey::databaseKey()))
            return {};
        QHash<QString, int> statuses;
        const auto rows = db.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME, trfile.BACKUP_STATUS FROM trfile "
                                                  "JOIN trfolder ON trfile.DIRID = trfolder.DIRID"));
        // Names are stored quoted; a folder's name ends with "/".
        const auto unquoted = [](const QVariant &name) { return name.toString().chopped(1).mid(1); };
        for (const QVariantList &row : rows)
            statuses.insert(unquoted(row.value(0)) + unquoted(row.value(1)), row.value(2).toInt());
        return statuses;
    }

    // Waits until every readable file is backed up; the statuses seen last.
    QHash<QString, int> waitForBackedUpRows(const QString &databasePath)
    {
        QHash<QString, int> statuses;
        waitFor([&] {
            statuses = fileStatuses(databasePath);
            return std::all_of(readable.cbegin(), readable.cend(),
                               [&](const QString &path) { return statuses.value(path, -1) == kBackedUp; });
        });
        return statuses;
    }

    double usedQuotaMegabytes() const
    {
        const QVariantMap record = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"))).toMap();
        return KVStringExtensions::decryptedString(record.value(QStringLiteral("USEDQUOTASIZE")).toString()).toDouble();
    }

    QStringList readable;
    QString unreadable;
};

TEST_F(DaemonWiring, BackupWritesStatusQuotaAndListingQueue)
{
    makeSet();
    signIn();
    const QString database = seedFileDatabase(0);
    startDaemon();
    logIn(0);
    const double quotaBefore = usedQuotaMegabytes();

    EXPECT_EQ(backUp(), 0);

    const QHash<QString, int> statuses = waitForBackedUpRows(database);
    for (const QString &path : std::as_const(readable))
        EXPECT_EQ(statuses.value(path, -1), kBackedUp) << path.toStdString();
    // The backup walked the set again into the emptied database: the file
    // the profile's user cannot read has no row any more (it is reported
    // failed instead).
    EXPECT_FALSE(statuses.contains(unreadable));
    EXPECT_EQ(statuses.size(), readable.size());

    // 4 + 8 + 12 KiB uploaded.
    EXPECT_NEAR(usedQuotaMegabytes() - quotaBefore, 24576 / 1048576.0, 1e-6);

    const QVariantMap queue = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"))).toMap();
    EXPECT_EQ(queue.value(QStringLiteral("Users")).toStringList(), QStringList{kAccount});
    const QVariantMap entry = queue.value(kAccount).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("OpCode")).toString(), QStringLiteral("bckp"));
    EXPECT_EQ(entry.value(QStringLiteral("backupset")).toStringList(), QStringList{data()});
}

// A deduplicated account (type 2, from its account information and the
// login's "userType" 1): the daemon walks its set into the file database of
// the deduplicated layout, and the backup's status writes find the rows only
// when they use that layout's statements.
TEST_F(DaemonWiring, DeduplicatedAccountBacksUpWithItsAccountType)
{
    makeSet();
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    logIn(1);
    // The enumeration has put every readable file in, pending, in the
    // deduplicated layout's file database.
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QStringLiteral("ENUMERATION COMPLETED"));
    }));
    // The file may be between two makings of it.
    QString database;
    ASSERT_TRUE(waitFor([&] {
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        database = found.hasNext() ? found.next() : QString();
        return !database.isEmpty();
    }));
    EXPECT_TRUE(database.contains(QStringLiteral("/LDB_NEW"))) << database.toStdString();
    // The walk's last rows may still be on their way to the database when
    // it says it is complete.
    QHash<QString, int> enumerated;
    waitFor([&] {
        enumerated = fileStatuses(database);
        return std::all_of(readable.cbegin(), readable.cend(), [&](const QString &path) { return enumerated.contains(path); });
    });
    for (const QString &path : std::as_const(readable))
        EXPECT_EQ(enumerated.value(path, -1), kPending) << path.toStdString();

    EXPECT_EQ(backUp(), 0);

    const QHash<QString, int> statuses = waitForBackedUpRows(database);
    for (const QString &path : std::as_const(readable))
        EXPECT_EQ(statuses.value(path, -1), kBackedUp) << path.toStdString();
    EXPECT_NE(statuses.value(unreadable, -1), kBackedUp);
    // No file database of the other layout was made for the account.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/LDB_PROD"))));
}

} // namespace
