/*
 * Runs the listing database job against property lists, SQL listings and journals laid out under a
 * temporary root, then checks what it leaves on disk. A test first puts the account's files in
 * place, then calls one entry point: the static quota update or journal merge, poll for a tick
 * over the queue, or updateDatabase for one named account. LDB/BackgroundUpdate.plist holds the
 * queue, an account's LDBDetails.plist its update state, and its UserDetails.plist the quota
 * figures. Callbacks set on the job before the update supply outside answers, and two of the later
 * tests also use one to inspect and change files in the middle of an update.
 */
#include "KavoraDaemon/LocalDatabase/KavoraListingDatabaseJob.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/KavoraDaemon/LocalDatabase/ListingJournal.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own root and
// shares no account files with another. The entry points are given only account names; the files
// they work on have to be the ones placed through lib.
class ListingDatabaseJobTest : public ::testing::Test
{
protected:
    // Appends the relative path as it stands, so a trailing slash is kept; the report test relies
    // on that when it adds file names directly to a folder path.
    QString lib(const QString &relative) const { return root.filePath(QStringLiteral("var/lib/kavora/") + relative); }

    // Replaces the whole property list with the given value, so keys from an earlier round of a
    // loop do not survive into the next. The ASSERT macros need a function returning void, and a
    // failure returns from this helper only.
    void writePlist(const QString &relative, const QVariant &value)
    {
        QDir().mkpath(QFileInfo(lib(relative)).path());
        ASSERT_TRUE(PropertyList::writeFile(lib(relative), value));
    }

    // Creates the listing database of "ann" with these rows' FILE_SIZE
    // values (a null value for an invalid QVariant).
    void writeListing(const QVariantList &sizes)
    {
        // The folder has to exist before the database file can be created in it. The table is
        // created without a check for an existing one, so a second call for the same account needs
        // the old listing removed first.
        QDir().mkpath(lib(QStringLiteral("LDB/ann")));
        SqlDatabase db;
        ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/ann/ann.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE (FILEPATH TEXT, FILE_SIZE NUMERIC)")));
        // The size is bound as a parameter, so an invalid QVariant and a text reach the database
        // as given. The rows share the path 'x', which works because this table declares no
        // primary key.
        for (const QVariant &size : sizes)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES ('x', ?)"), {size}));
    }

    // Reads the queue from disk in its stored order. A missing list or a missing "Users" key also
    // gives an empty result, because an invalid QVariant converts to an empty map or list.
    QStringList queued() const
    {
        return PropertyList::readFile(lib(QStringLiteral("LDB/BackgroundUpdate.plist")))
            .toMap()
            .value(QStringLiteral("Users"))
            .toStringList();
    }

    TempRoot root;
};

// Sizes are summed in bytes and divided by 1048576: 1048576 + 524288 = 1572864 bytes give 1.5. The
// account's other stored details must come through the update unchanged.
TEST_F(ListingDatabaseJobTest, UsedQuotaIsTheListingsSumInMegabytesAndReplacesTheStoredFigure)
{
    struct Case
    {
        const char *name;
        QVariantList sizes;
        double used;
    };
    const Case cases[] = {
        {"no rows", {}, 0},
        {"one megabyte and a half", {1048576, 524288}, 1.5},
        {"a row without a size counts nothing", {QVariant(), 2097152}, 2},
        {"sizes as texts", {QStringLiteral("1048576")}, 1},
    };
    for (const Case &c : cases) {
        // Without this the second case would fail in writeListing, as FILE_TABLE would already
        // exist, and rows of the previous case would count towards the sum.
        QDir(lib(QStringLiteral("LDB/ann"))).removeRecursively();
        // The stored 77 matches no case's expected figure, so an update that reports success
        // without writing is noticed, even for the case with no rows, which expects 0.
        writePlist(QStringLiteral("ann/UserDetails.plist"),
                   QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("500.000000"))},
                               {QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("77.000000"))},
                               {QStringLiteral("Other"), QStringLiteral("kept")}});
        writeListing(c.sizes);
        QString error;
        ASSERT_TRUE(KavoraListingDatabaseJob::updateLDBforSize(QStringLiteral("ann"), &error)) << c.name << error.toStdString();
        // Reads the quota back through the record's own reader, which has to turn the encrypted
        // texts into numbers again; comparing with the file's raw values would not show that.
        const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(QStringLiteral("ann"));
        EXPECT_DOUBLE_EQ(quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), c.used) << c.name;
        EXPECT_DOUBLE_EQ(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), 500) << c.name;
        EXPECT_EQ(quota.value(QStringLiteral("Other")).toString(), QStringLiteral("kept")) << c.name;
    }
}

// Maps each path to its size so that a comparison does not depend on row order. A database that
// does not open gives an empty map, a size that is no number counts as 0, and of two rows with the
// same path the last one read stays.
QMap<QString, qint64> listedSizes(const QString &path)
{
    SqlDatabase db;
    QMap<QString, qint64> sizes;
    if (!db.open(path))
        return sizes;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH, FILE_SIZE FROM FILE_TABLE")))
        sizes.insert(row.value(0).toString(), row.value(1).toLongLong());
    return sizes;
}

// The changes the application and the backups leave as journals reach the
// listing before the quota is taken from it, oldest journal first; an
// unfinished journal waits.
TEST_F(ListingDatabaseJobTest, ClosedJournalsAreMergedInOrderAndUnfinishedOnesWait)
{
    const QString folder = lib(QStringLiteral("LDB/ann"));
    QDir().mkpath(folder);
    {
        // The inner block destroys this database object before the merge opens the same file.
        SqlDatabase db;
        ASSERT_TRUE(db.open(folder + QStringLiteral("/ann.tr")));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD "
                                           "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), "
                                           "FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE char(50))")));
        // Starts with 1 MB for the old file and 5 MB for the one a journal will delete. Should
        // that deletion be lost, the quota at the end would be 9 instead of 4.
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES ('\\\\pc\\old', 'NA', 1048576, 'NA', "
                                           "'NA', 0, 'NA', 'NA'), ('\\\\pc\\gone', 'NA', 5242880, 'NA', 'NA', 0, "
                                           "'NA', 'NA')")));
    }
    // After C++ escaping these read \\pc\old and so on, the same characters as in the SQL texts
    // above. The delete finds its row only if the paths are equal.
    const QString old = QStringLiteral("\\\\pc\\old"), gone = QStringLiteral("\\\\pc\\gone"),
                  added = QStringLiteral("\\\\pc\\new"), late = QStringLiteral("\\\\pc\\late");
    // The later journal grows the file the earlier one added: applied the
    // other way round, the earlier insert would win with its smaller size.
    const QString insert = QStringLiteral("INSERT"), now = QStringLiteral("now");
    // The time stamps in the names sort as text in time order, and the files are also written in
    // that order.
    writeListingJournal(folder + QStringLiteral("/2026-12-01 10:00:00.trt"),
                        {{insert, added, now, 1048576}, {QStringLiteral("DELETE"), gone}});
    writeListingJournal(folder + QStringLiteral("/2026-12-01 11:00:00.trt"), {{insert, added, now, 3145728}});
    // The ".progress" ending marks a journal still being written. Its 7 MB would show up both in
    // the listing and in the quota if it were merged too early.
    writeListingJournal(folder + QStringLiteral("/2026-12-01 12:00:00.trt.progress"), {{insert, late, now, 7340032}});

    QString error;
    EXPECT_TRUE(KavoraListingDatabaseJob::mergeJournals(QStringLiteral("ann"), &error)) << error.toStdString();

    EXPECT_EQ(listedSizes(folder + QStringLiteral("/ann.tr")), (QMap<QString, qint64>{{old, 1048576}, {added, 3145728}}));
    // The pattern matches finished and unfinished journals alike, so one comparison shows that the
    // two merged ones are gone and that the waiting one has kept its name.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.trt*")}, QDir::Files),
              QStringList{QStringLiteral("2026-12-01 12:00:00.trt.progress")});

    ASSERT_TRUE(KavoraListingDatabaseJob::updateLDBforSize(QStringLiteral("ann"), &error)) << error.toStdString();
    // 1048576 for the old file plus 3145728 for the added one are 4194304 bytes, which is 4 MB.
    // With the two journals applied the other way round the added file would count 1 MB and the
    // result would be 2.
    EXPECT_DOUBLE_EQ(KVQuotaRecord::getQuotaDetailsForUser(QStringLiteral("ann")).value(QStringLiteral("USEDQUOTASIZE")).toDouble(), 4);
}

// Without a listing there is nothing to merge into: the journals wait for
// the listing the server sends.
TEST_F(ListingDatabaseJobTest, JournalsWaitWhileThereIsNoListing)
{
    const QString folder = lib(QStringLiteral("LDB/ann"));
    QDir().mkpath(folder);
    writeListingJournal(folder + QStringLiteral("/j.trt"),
                        {{QStringLiteral("INSERT"), QStringLiteral("\\\\pc\\a"), QStringLiteral("now"), 1}});
    // The error argument is left out here; callers that need only the outcome may do so.
    EXPECT_FALSE(KavoraListingDatabaseJob::mergeJournals(QStringLiteral("ann")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/j.trt")));
    // The merge must not create an empty listing on its way to failing: a file at this path would
    // look like the listing the journals are waiting for.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/ann.tr")));
}

// Tries two failures in turn, first no listing file at all and then a database without FILE_TABLE.
// Both must return false with a reason and leave the stored quota as it was, rather than write a
// sum of 0.
TEST_F(ListingDatabaseJobTest, AMissingOrForeignListingLeavesTheQuotaAlone)
{
    writePlist(QStringLiteral("ann/UserDetails.plist"),
               QVariantMap{{QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("9.000000"))}});
    // Keeps the raw bytes instead of the decoded quota, so that any changed content in the file is
    // noticed, not just a different figure.
    const QByteArray before = [&] {
        QFile file(lib(QStringLiteral("ann/UserDetails.plist")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QString error;
    EXPECT_FALSE(KavoraListingDatabaseJob::updateLDBforSize(QStringLiteral("ann"), &error));
    EXPECT_FALSE(error.isEmpty());

    QDir().mkpath(lib(QStringLiteral("LDB/ann")));
    SqlDatabase db;
    ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/ann/ann.tr"))));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE other (x)")));
    // Closes the test's own connection so that the job opens a finished file that nobody else
    // holds.
    db.close();
    EXPECT_FALSE(KavoraListingDatabaseJob::updateLDBforSize(QStringLiteral("ann"), &error));
    // The text left by the first failure is still in the variable, so a mere check for a non-empty
    // error would prove nothing here. Naming the missing table shows that the second call set it.
    EXPECT_TRUE(error.contains(QLatin1String("FILE_TABLE"))) << error.toStdString();

    QFile file(lib(QStringLiteral("ann/UserDetails.plist")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// One tick deals with the head of the queue and nothing behind it, even when that head is merely
// dropped. The account "ghost" has no details list and so no password.
TEST_F(ListingDatabaseJobTest, ATickTakesOnlyTheFirstAccountAndDropsOneWithoutAPassword)
{
    // Besides its place in "Users" an account can have an entry under its own name. Dropping an
    // account has to remove both, without touching the entries of those still queued.
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"),
               QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ghost"), QStringLiteral("ann"), QStringLiteral("bob")}},
                           {QStringLiteral("ghost"), QVariantMap{{QStringLiteral("OpCode"), QStringLiteral("bckp")}}},
                           {QStringLiteral("bob"), QVariantMap{{QStringLiteral("OpCode"), QStringLiteral("bckp")}}}});
    writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
               QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))}});
    writeListing({3145728});
    // The constructor takes the check for deduplicated accounts. An empty one is allowed, and the
    // account is then handled as not deduplicated, as the quota at the end shows.
    KavoraListingDatabaseJob job({});

    // The first tick only removes "ghost"; "ann" moves to the head but has to wait for the next
    // tick.
    job.poll();
    EXPECT_EQ(queued(), (QStringList{QStringLiteral("ann"), QStringLiteral("bob")}));
    const QVariantMap queue = PropertyList::readFile(lib(QStringLiteral("LDB/BackgroundUpdate.plist"))).toMap();
    EXPECT_FALSE(queue.contains(QStringLiteral("ghost")));
    EXPECT_TRUE(queue.contains(QStringLiteral("bob")));

    // The second tick starts the update of "ann", so the results may be read only once isUpdating
    // has turned false. The wait is at most 500 times 10 ms, about 5 seconds, so a stuck update
    // fails the test instead of hanging it.
    job.poll();
    // The update runs on a thread of its own.
    for (int i = 0; i < 500 && job.isUpdating(); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(job.isUpdating());
    EXPECT_EQ(queued(), QStringList{QStringLiteral("bob")});
    // 3145728 bytes are 3 MB. No UserDetails.plist was written beforehand, so the update also has
    // to manage without a stored quota.
    EXPECT_DOUBLE_EQ(KVQuotaRecord::getQuotaDetailsForUser(QStringLiteral("ann")).value(QStringLiteral("USEDQUOTASIZE")).toDouble(), 3);
}

// For a deduplicated account the listing is no source for the quota, even though a readable one
// with 3 MB is present. The update still has to finish properly: the account leaves the queue and
// the progress mark is cleared.
TEST_F(ListingDatabaseJobTest, ADeduplicatedAccountLeavesTheQueueWithoutAQuotaFromTheListing)
{
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ann")}}});
    writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
               QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))}});
    writeListing({3145728});
    KavoraListingDatabaseJob job([](const QString &) { return true; });
    // Calling updateDatabase directly does the work before it returns, so unlike after poll there
    // is nothing to wait for.
    job.updateDatabase(QStringLiteral("ann"));
    EXPECT_TRUE(queued().isEmpty());
    // The test never creates this file, so its mere existence would mean that a quota had been
    // written.
    EXPECT_FALSE(QFile::exists(lib(QStringLiteral("ann/UserDetails.plist"))));
    // The default of true makes a missing key fail the check: the update has to write false, not
    // just leave the mark out.
    EXPECT_FALSE(PropertyList::readFile(lib(QStringLiteral("LDB/ann/LDBDetails.plist")))
                     .toMap()
                     .value(QStringLiteral("isLDBOperationInProgress"), true)
                     .toBool());
}

// Each account's update ends with the computer's report in the account's
// upload folder, deduplicated or not, unless a backup to a local
// destination runs for the account: then it waits for a later update.
TEST_F(ListingDatabaseJobTest, TheUpdateWritesTheComputersReportUnlessALocalBackupRuns)
{
    // The folder name set here, "Office", is the one that the upload folder and the report's file
    // name below are built from.
    writePlist(QStringLiteral("MultiplePCState.plist"),
               QVariantMap{{QStringLiteral("ann"), QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                                               {QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}}}});
    const QString folder = lib(QStringLiteral("ann/SessionUpload/Office/"));
    QDir().mkpath(folder);
    QFile time(folder + QStringLiteral("BackupTime.txt"));
    ASSERT_TRUE(time.open(QIODevice::WriteOnly));
    time.write("2026-12-16 10:11:12");
    // Closing flushes the buffered text, so that the job can read the backup time from the file.
    time.close();
    for (const bool deduplicated : {false, true}) {
        for (const bool localBackup : {true, false}) {
            SCOPED_TRACE(testing::Message() << "deduplicated " << deduplicated << ", local backup " << localBackup);
            // A report left by the previous round would make the next one look as if it had
            // written its own.
            QFile::remove(folder + QStringLiteral("Office.xml"));
            // Written anew each round because an update changes this list. The listing is marked
            // as done, so the update has no new one to make.
            writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
                       QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))},
                                   {QStringLiteral("Is listing done for recalculate"), true}});
            KavoraListingDatabaseJob job([deduplicated](const QString &) { return deduplicated; });
            job.setConsoleProfile([] { return QStringLiteral("nobody"); });
            // Answers yes for "ann" only, so a call with another name would let the report be
            // written and fail the round.
            job.setLocalBackupCheck([localBackup](const QString &user) { return localBackup && user == QLatin1String("ann"); });
            job.updateDatabase(QStringLiteral("ann"));
            EXPECT_EQ(QFile::exists(folder + QStringLiteral("Office.xml")), !localBackup);
        }
    }
}

// A scheduled backup with autosync on hands a storage-tool account
// ("Account Type" YES) to the listing's cleanup, with the backup's time
// stamp and the console profile, once; an account of the older type, a
// deduplicated one, a run that was no scheduled backup or one without
// autosync is not handed over.
TEST_F(ListingDatabaseJobTest, AStorageToolAccountsScheduledBackupIsHandedToTheListingsCleanup)
{
    // One row per condition: the first row meets them all, and each later row breaks exactly one,
    // so a wrong handover points to the condition that was ignored.
    struct Case
    {
        const char *name;
        bool storageTool;
        bool deduplicated;
        bool scheduled;
        bool autosync;
        bool handed;
        bool holderCheck = true; // false: the job is given no check of the account's holders
    };
    const Case cases[] = {{"storage tool", true, false, true, true, true},
                          {"older type", false, false, true, true, false},
                          {"deduplicated", true, true, true, true, false},
                          {"not scheduled", true, false, false, true, false},
                          {"autosync off", true, false, true, false, false},
                          {"no holder check", true, false, true, true, false, false}};
    // Created once for all cases, since a second call would fail on the existing table.
    writeListing({1});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An update clears the scheduled run's mark, so without a fresh list the later cases would
        // fail to hand over for that reason instead of their own.
        writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
                   QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))},
                               {QStringLiteral("Account Type"), c.storageTool},
                               {QStringLiteral("ISAutosyncEnabled"), c.autosync},
                               {QStringLiteral("IsScheduleBackupRun"), c.scheduled},
                               {QStringLiteral("BKPTimestamp"), QStringLiteral("2026-12-31T10:00:00")},
                               {QStringLiteral("Is listing done for recalculate"), true}});
        KavoraListingDatabaseJob job([&c](const QString &) { return c.deduplicated; });
        job.setConsoleProfile([] { return QStringLiteral("nobody"); });
        // The check accepts only this pair in this order, so swapped arguments count as a refusal.
        // With no check set the job must not hand the account over at all.
        if (c.holderCheck)
            job.setHolderCheck([](const QString &profile, const QString &user) { return profile == "nobody" && user == "ann"; });
        // Calls are collected in one flat list of three texts each. A second handover would make
        // it six and fail the comparison, which is how "once" is tested.
        QStringList handed;
        job.setStorageToolCleanup([&handed](const QString &user, const QString &profile, const QString &stamp) {
            handed << user << profile << stamp;
        });
        job.updateDatabase(QStringLiteral("ann"));
        const QStringList expected = c.handed ? QStringList{QStringLiteral("ann"), QStringLiteral("nobody"),
                                                            QStringLiteral("2026-12-31T10:00:00")}
                                              : QStringList{};
        EXPECT_EQ(handed, expected);
        // Each scheduled backup gives one run.
        EXPECT_FALSE(PropertyList::readFile(lib(QStringLiteral("LDB/ann/LDBDetails.plist")))
                         .toMap()
                         .value(QStringLiteral("IsScheduleBackupRun"))
                         .toBool());
    }
}

} // namespace

namespace {

// An update that gives a storage-tool account its first listing changes
// the details list in five places. Until its end the list holds only the
// clearing of the scheduled run's marks, written at once, and the account
// stays queued: a crash in the update leaves the listing's marks as they
// were and an account that is updated again. At the end the list holds
// every other change at once, beside a key another writer put there
// meanwhile.
TEST_F(ListingDatabaseJobTest, AnUpdateWritesTheDetailsListOnceAtItsEndKeepingWhatOthersWrote)
{
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ann")}}});
    const QString list = lib(QStringLiteral("LDB/ann/LDBDetails.plist"));
    writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
               QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))},
                           {QStringLiteral("Account Type"), true},
                           {QStringLiteral("IsScheduleBackupRun"), true},
                           {QStringLiteral("ISAutosyncEnabled"), false},
                           {QStringLiteral("MultiplePCName"), QStringLiteral("Office")},
                           {QStringLiteral("BKPTimestamp"), QStringLiteral("2026-12-31T10:00:00")}});
    // Only the run's marks are cleared before the update's end.
    QVariantMap cleared = PropertyList::readFile(list).toMap();
    // An unreadable list would give an empty map, and the comparison during the update would then
    // rest on nothing the account really had.
    ASSERT_FALSE(cleared.isEmpty());
    // The expected state halfway through: one mark turned off, one added as false and two keys
    // removed. BKPTimestamp is left in on purpose, as it may only go with the write at the end.
    cleared.insert(QStringLiteral("IsScheduleBackupRun"), false);
    cleared.insert(QStringLiteral("ISMultiplePCEnabled"), false);
    cleared.remove(QStringLiteral("MultiplePCName"));
    cleared.remove(QStringLiteral("ISAutosyncEnabled"));
    // The listing found later must come from this update, so none may exist beforehand.
    ASSERT_FALSE(QFile::exists(lib(QStringLiteral("LDB/ann/ann.tr"))));

    KavoraListingDatabaseJob job({});
    job.setConsoleProfile([] { return QStringLiteral("nobody"); });
    // Asked after the listing, to know whether the system report is sent:
    // the update's last steps before its one write.
    int asked = 0;
    // This callback serves as a probe inside the running update: it sees the disk as a crash at
    // this point would leave it.
    job.setLocalBackupCheck([&](const QString &) {
        ++asked;
        EXPECT_TRUE(PropertyList::readFile(list).toMap() == cleared) << "the list was written before the update's end";
        EXPECT_EQ(queued(), QStringList{QStringLiteral("ann")});
        EXPECT_TRUE(QFile::exists(lib(QStringLiteral("LDB/ann/ann.tr"))));
        // A backup's binding writes its own key into the list meanwhile.
        QVariantMap details = PropertyList::readFile(list).toMap();
        // Added to a fresh read of the list, after the update has taken its own. If the update
        // wrote its early copy back at the end, this key would be lost.
        details.insert(QStringLiteral("Encryption Key"), QStringLiteral("pvtkey"));
        EXPECT_TRUE(PropertyList::writeFile(list, details));
        return true;
    });
    job.updateDatabase(QStringLiteral("ann"));
    // The checks inside the callback count only if it ran; without this a job that never asked
    // would pass them unseen.
    EXPECT_EQ(asked, 1);

    const QVariantMap after = PropertyList::readFile(list).toMap();
    EXPECT_TRUE(after.contains(QStringLiteral("isLDBOperationInProgress")));
    // Here and below a default of true makes a missing key fail, so the value false has to be
    // really stored.
    EXPECT_FALSE(after.value(QStringLiteral("isLDBOperationInProgress"), true).toBool());
    EXPECT_FALSE(after.value(QStringLiteral("IsScheduleBackupRun"), true).toBool());
    EXPECT_FALSE(after.value(QStringLiteral("ISMultiplePCEnabled"), true).toBool());
    for (const char *gone : {"MultiplePCName", "ISAutosyncEnabled", "BKPTimestamp"})
        EXPECT_FALSE(after.contains(QLatin1String(gone))) << gone;
    EXPECT_TRUE(after.value(QStringLiteral("Is listing done for recalculate")).toBool());
    // The time of the update cannot be known in advance, so only its format is checked; a missing
    // or differently written date parses as invalid.
    EXPECT_TRUE(QDateTime::fromString(after.value(QStringLiteral("Login Date")).toString(), QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                    .isValid());
    EXPECT_EQ(after.value(QStringLiteral("Encryption Key")).toString(), QStringLiteral("pvtkey"));
    EXPECT_EQ(KVStringExtensions::decryptedString(after.value(QStringLiteral("Password")).toString()), QStringLiteral("pw"));
    EXPECT_TRUE(queued().isEmpty());
    // The list holds the account's password and a key, so its rewriting must not leave it readable
    // by the group or by others. An empty set of flags means that neither read bit is set.
    EXPECT_EQ(QFileInfo(list).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// What another writer puts into the list during an update outlives the
// update's end: the scheduler's marks of a backup that started meanwhile
// (the same marks the update cleared, written again), and a binding's word
// on a key the update also sets.
TEST_F(ListingDatabaseJobTest, WhatAnotherWriterChangesDuringAnUpdateOutlivesItsEnd)
{
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ann")}}});
    const QString list = lib(QStringLiteral("LDB/ann/LDBDetails.plist"));
    writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
               QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))},
                           {QStringLiteral("Account Type"), true},
                           {QStringLiteral("IsScheduleBackupRun"), true},
                           {QStringLiteral("ISAutosyncEnabled"), true},
                           {QStringLiteral("BKPTimestamp"), QStringLiteral("2026-12-31T10:00:00")}});
    // IsScheduleBackupRun goes from true to false by the update and back to true by the other
    // writer. Compared with the list as it was at the start it looks unchanged, so the final write
    // has to compare with what the update itself last wrote. The last key conflicts directly: a
    // finished listing would set it to true.
    const QVariantMap meanwhile{{QStringLiteral("BKPTimestamp"), QStringLiteral("2026-12-31T10:05:00")},
                                {QStringLiteral("IsScheduleBackupRun"), true},
                                {QStringLiteral("ISAutosyncEnabled"), true},
                                {QStringLiteral("Is listing done for recalculate"), false}};

    KavoraListingDatabaseJob job({});
    job.setConsoleProfile([] { return QStringLiteral("nobody"); });
    job.setLocalBackupCheck([&](const QString &) {
        EXPECT_TRUE(QFile::exists(lib(QStringLiteral("LDB/ann/ann.tr"))));
        // Makes sure the update's clearing is on disk before the other writer acts; only then are
        // the marks written below a change made after it.
        EXPECT_FALSE(PropertyList::readFile(list).toMap().value(QStringLiteral("IsScheduleBackupRun"), true).toBool());
        QVariantMap details = PropertyList::readFile(list).toMap();
        // Inserting a whole map replaces the keys already present and leaves the others, such as
        // the password, alone.
        details.insert(meanwhile);
        EXPECT_TRUE(PropertyList::writeFile(list, details));
        return true;
    });
    job.updateDatabase(QStringLiteral("ann"));

    // The changed time stamp, 10:05 instead of 10:00, also proves that the callback ran, since
    // nothing else in the test writes that value.
    const QVariantMap after = PropertyList::readFile(list).toMap();
    for (auto it = meanwhile.cbegin(); it != meanwhile.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // The update's own keys, which nobody else changed, are written.
    EXPECT_TRUE(after.contains(QStringLiteral("isLDBOperationInProgress")));
    EXPECT_FALSE(after.value(QStringLiteral("isLDBOperationInProgress"), true).toBool());
    EXPECT_TRUE(QDateTime::fromString(after.value(QStringLiteral("Login Date")).toString(), QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                    .isValid());
    EXPECT_TRUE(queued().isEmpty());
}

// A new listing that cannot take the old one's place (a folder stands
// there) is not marked done, so the next update lists again.
TEST_F(ListingDatabaseJobTest, AListingThatCannotBePutInPlaceIsNotMarkedDone)
{
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ann")}}});
    const QString list = lib(QStringLiteral("LDB/ann/LDBDetails.plist"));
    writePlist(QStringLiteral("LDB/ann/LDBDetails.plist"),
               QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))},
                           {QStringLiteral("Account Type"), true}});
    const QString inTheWay = lib(QStringLiteral("LDB/ann/ann.tr"));
    // The inner folder keeps the one in the way from being empty, and its survival shows that the
    // job did not clear the place by deleting what stood there.
    ASSERT_TRUE(QDir().mkpath(inTheWay + QStringLiteral("/kept")));

    KavoraListingDatabaseJob job({});
    job.updateDatabase(QStringLiteral("ann"));

    EXPECT_TRUE(QFileInfo(inTheWay + QStringLiteral("/kept")).isDir());
    const QVariantMap after = PropertyList::readFile(list).toMap();
    // The key may be absent or hold a no; either way the account does not count as listed.
    EXPECT_FALSE(KVLDBDetails::isYes(after.value(QStringLiteral("Is listing done for recalculate"))));
    // A failed listing still ends the update: the progress mark is cleared and the account leaves
    // the queue, so it neither looks busy nor blocks the accounts behind it.
    EXPECT_FALSE(after.value(QStringLiteral("isLDBOperationInProgress"), true).toBool());
    EXPECT_TRUE(queued().isEmpty());
}

// An account without a details list gets none from its update.
TEST_F(ListingDatabaseJobTest, AnUpdateOfAnAccountWithoutADetailsListMakesNone)
{
    writePlist(QStringLiteral("LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{QStringLiteral("ann")}}});
    // A listing is present, so the missing details list is the only thing this account lacks.
    writeListing({1048576});
    KavoraListingDatabaseJob job({});
    job.updateDatabase(QStringLiteral("ann"));
    // The write at the update's end may change an existing list but not create one, or the account
    // would get a list without a password. It is taken off the queue all the same.
    EXPECT_FALSE(QFile::exists(lib(QStringLiteral("LDB/ann/LDBDetails.plist"))));
    EXPECT_TRUE(queued().isEmpty());
}

} // namespace
