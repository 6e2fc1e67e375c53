// The daemon's listing-database job: the queue of accounts that want their
// listing database brought up to date is worked one account a tick; an
// account of the older server type gets its used quota from the sizes its
// listing database holds, a storage-tool account keeps its figure, and an
// account without usable details leaves the queue untouched.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>

namespace {

constexpr double kMegabyte = 1048576.0;

class LocalBackupListingJob : public DaemonRoadFixture
{
protected:
    QString lib(const QString &relative) const { return root.filePath(QStringLiteral("var/lib/kavora/") + relative); }

    // A listing database of the account with a file row of each size.
    void writeListing(const QString &user, const QList<qint64> &sizes)
    {
        const QString folder = lib(QStringLiteral("LDB/") + user);
        ASSERT_TRUE(QDir().mkpath(folder));
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(folder + QLatin1Char('/') + user + QStringLiteral(".tr"), &error)) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE (FILEPATH TEXT PRIMARY KEY, FILE_LMD TEXT, FILE_SIZE "
                                           "NUMERIC, ENC_METHOD TEXT, ENC_PSWD TEXT, FILE_OR_FOLDER INTEGER, BKSET_LMD "
                                           "TEXT, SYNC_DATE TEXT)")));
        for (int i = 0; i < sizes.size(); ++i)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, 'NA', ?, 'NA', 'NA', 0, 'NA', 'NA')"),
                                {QStringLiteral("\\\\mac\\f%1").arg(i), sizes.at(i)}));
    }

    void writeDetails(const QString &user, const QVariantMap &details)
    {
        writePlist(QStringLiteral("var/lib/kavora/LDB/%1/LDBDetails.plist").arg(user), details);
    }

    void writeQuota(const QString &user, double total, double used)
    {
        writePlist(QStringLiteral("var/lib/kavora/%1/UserDetails.plist").arg(user),
                   QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QString::asprintf("%lf", total))},
                               {QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QString::asprintf("%lf", used))}});
    }

    double storedFigure(const QString &user, const QString &key) const
    {
        const QVariant value =
            PropertyList::readFile(lib(user + QStringLiteral("/UserDetails.plist"))).toMap().value(key);
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    }

    QStringList queued() const
    {
        return PropertyList::readFile(lib(QStringLiteral("LDB/BackgroundUpdate.plist")))
            .toMap()
            .value(QStringLiteral("Users"))
            .toStringList();
    }

    QVariantMap details(const QString &user) const
    {
        return PropertyList::readFile(lib(QStringLiteral("LDB/%1/LDBDetails.plist").arg(user))).toMap();
    }

    static QVariantMap olderAccountDetails()
    {
        return {{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                {QStringLiteral("IsScheduleBackupRun"), true},
                {QStringLiteral("MultiplePCName"), QStringLiteral("desk")},
                {QStringLiteral("BKPTimestamp"), QStringLiteral("2026/12/01 10:00:00")}};
    }
};

TEST_F(LocalBackupListingJob, QueuedAccountsAreUpdatedOneByOneAndTheOlderAccountsQuotaComesFromItsListing)
{
    signIn();
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    // "acc": 3 MB + 1.5 MB on the server, with a stale used figure that must
    // be replaced, not added to.
    writeListing(QStringLiteral("acc"), {3 * 1048576LL, 1572864LL});
    writeDetails(QStringLiteral("acc"), olderAccountDetails());
    writeQuota(QStringLiteral("acc"), 2048, 999);
    // "tool": a storage-tool account keeps the figure the service gave.
    writeListing(QStringLiteral("tool"), {50 * 1048576LL});
    QVariantMap toolDetails = olderAccountDetails();
    toolDetails.insert(QStringLiteral("Account Type"), true);
    writeDetails(QStringLiteral("tool"), toolDetails);
    writeQuota(QStringLiteral("tool"), 100, 7);
    // "ghost": queued, but with no details to act on; "nopass": details
    // without a password.
    writeDetails(QStringLiteral("nopass"), {{QStringLiteral("IsScheduleBackupRun"), true}});
    writeQuota(QStringLiteral("nopass"), 10, 1);
    writeListing(QStringLiteral("nopass"), {4 * 1048576LL});
    writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
               QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ghost"), QStringLiteral("acc"),
                                                                 QStringLiteral("nopass"), QStringLiteral("tool")}},
                           {QStringLiteral("acc"), QVariantMap{{QStringLiteral("OpCode"), QStringLiteral("bckp")}}}});
    startDaemon();

    ASSERT_TRUE(waitFor([&] { return queued().isEmpty(); }, 60000)) << queued().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitFor([&] { return !details(QStringLiteral("tool")).value(QStringLiteral("isLDBOperationInProgress"), true).toBool(); }));

    EXPECT_NEAR(storedFigure(QStringLiteral("acc"), QStringLiteral("USEDQUOTASIZE")), 4.5, 1e-6);
    EXPECT_NEAR(storedFigure(QStringLiteral("acc"), QStringLiteral("TOTALQUOTASIZE")), 2048, 1e-6);
    EXPECT_NEAR(storedFigure(QStringLiteral("tool"), QStringLiteral("USEDQUOTASIZE")), 7, 1e-6);
    EXPECT_NEAR(storedFigure(QStringLiteral("nopass"), QStringLiteral("USEDQUOTASIZE")), 1, 1e-6);

    // The update's bookkeeping: the run is over and its marks are reset.
    const QVariantMap acc = details(QStringLiteral("acc"));
    EXPECT_FALSE(acc.value(QStringLiteral("isLDBOperationInProgress"), true).toBool());
    EXPECT_FALSE(acc.value(QStringLiteral("IsScheduleBackupRun"), true).toBool());
    EXPECT_FALSE(acc.contains(QStringLiteral("MultiplePCName")));
    EXPECT_FALSE(acc.contains(QStringLiteral("BKPTimestamp")));
    EXPECT_TRUE(details(QStringLiteral("nopass")).value(QStringLiteral("IsScheduleBackupRun")).toBool())
        << "an account dropped for want of a password is not updated";
    EXPECT_FALSE(QFile::exists(lib(QStringLiteral("LDB/ghost/LDBDetails.plist"))));
}

// The listing changes left as journals beside the listing (a deletion made
// in the application, a file a backup added) are in the listing before the
// quota is taken from it, and the merged journals are gone.
TEST_F(LocalBackupListingJob, JournalsAreMergedIntoTheListingBeforeTheQuotaIsTaken)
{
    signIn();
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    writeListing(QStringLiteral("acc"), {3 * 1048576LL, 1572864LL});
    writeDetails(QStringLiteral("acc"), olderAccountDetails());
    writeQuota(QStringLiteral("acc"), 2048, 999);
    const QString journal = lib(QStringLiteral("LDB/acc/2026-12-01 10:00:00.trt"));
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(journal));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD "
                                           "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), "
                                           "FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD char(50), SYNC_DATE "
                                           "char(50))")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE_TEMP VALUES (?, 'NA', ?, 'NA', 'NA', 0, 'INSERT', 'NA', "
                                           "'NA'), (?, 'NA', 0, 'NA', 'NA', 0, 'DELETE', 'NA', 'NA')"),
                            {QStringLiteral("\\\\mac\\f2"), 2 * 1048576LL, QStringLiteral("\\\\mac\\f1")}));
    }
    writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
               QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("acc")}}});
    startDaemon();

    ASSERT_TRUE(waitFor([&] { return queued().isEmpty(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return !details(QStringLiteral("acc")).value(QStringLiteral("isLDBOperationInProgress"), true).toBool(); }));
    // 3 MB kept, 1.5 MB deleted, 2 MB added.
    EXPECT_NEAR(storedFigure(QStringLiteral("acc"), QStringLiteral("USEDQUOTASIZE")), 5, 1e-6);
    EXPECT_FALSE(QFile::exists(journal));
    SqlDatabase listing;
    ASSERT_TRUE(listing.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
    EXPECT_EQ(listing.scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE WHERE FILEPATH = ?"), {QStringLiteral("\\\\mac\\f1")}).toInt(), 0);
    EXPECT_EQ(listing.scalar(QStringLiteral("SELECT FILE_SIZE FROM FILE_TABLE WHERE FILEPATH = ?"), {QStringLiteral("\\\\mac\\f2")}).toLongLong(),
              2 * 1048576LL);
}

// The signed-in account as a storage-tool account without a listing
// database: it gets one with an empty FILE_TABLE, marked as listed, and
// keeps the used figure the service gave; no web host is asked.
TEST_F(LocalBackupListingJob, AStorageToolAccountWithoutAListingGetsAnEmptyOne)
{
    signIn();
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    QVariantMap toolDetails = olderAccountDetails();
    toolDetails.insert(QStringLiteral("Account Type"), true);
    writeDetails(QStringLiteral("acc"), toolDetails);
    writeQuota(QStringLiteral("acc"), 100, 7);
    writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
               QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("acc")}}});
    startDaemon();

    ASSERT_TRUE(waitFor([&] { return queued().isEmpty(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return !details(QStringLiteral("acc")).value(QStringLiteral("isLDBOperationInProgress"), true).toBool(); }));
    SqlDatabase listing;
    ASSERT_TRUE(listing.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
    ASSERT_TRUE(listing.tableExists(QStringLiteral("FILE_TABLE")));
    EXPECT_EQ(listing.scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE")).toInt(), 0);
    EXPECT_TRUE(details(QStringLiteral("acc")).value(QStringLiteral("Is listing done for recalculate")).toBool());
    EXPECT_NEAR(storedFigure(QStringLiteral("acc"), QStringLiteral("USEDQUOTASIZE")), 7, 1e-6);
}

// Accounts queued while the daemon runs are taken too, and a corrupt
// listing database leaves the stored figure as it was.
TEST_F(LocalBackupListingJob, ACorruptListingLeavesTheQuotaAsItWas)
{
    signIn();
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    writeDetails(QStringLiteral("acc"), olderAccountDetails());
    writeQuota(QStringLiteral("acc"), 2048, 12);
    QDir().mkpath(lib(QStringLiteral("LDB/acc")));
    {
        QFile broken(lib(QStringLiteral("LDB/acc/acc.tr")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
    }
    startDaemon();
    writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
               QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("acc")}}});

    ASSERT_TRUE(waitFor([&] { return queued().isEmpty(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return !details(QStringLiteral("acc")).value(QStringLiteral("isLDBOperationInProgress"), true).toBool(); }));
    EXPECT_NEAR(storedFigure(QStringLiteral("acc"), QStringLiteral("USEDQUOTASIZE")), 12, 1e-6);
    EXPECT_EQ(readAll(lib(QStringLiteral("LDB/acc/acc.tr"))), QByteArray(4096, 'x'));
}

} // namespace
