#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/KVChecksumLine.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("acct1");

struct RuleCase
{
    const char *name;
    QVariantMap settings; // the account's entry of the settings file
    QString path;         // below the home folder when relative
    bool excluded;
};

QVariantMap selected(const QString &key, const QStringList &entries)
{
    QVariantMap map;
    for (const QString &entry : entries)
        map.insert(entry, true);
    return {{key, map}};
}

// The account of a storage service, as the file database asks about it.
class StorageAccountInfo : public DataBaseAccountInfo
{
public:
    int typeOfUser(const QString &) override { return 0; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("this-computer"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

// What a reader beside the walk finds in the database at the path, on a
// connection of its own: the file rows by full path, with their sizes (and
// how many paths were found twice), and whether the name index is there.
struct StoredRows
{
    QMap<QString, qint64> rows;
    int duplicates = 0;
    bool nameIndex = false;
};

StoredRows storedRows(const QString &databasePath)
{
    StoredRows stored;
    SqlDatabase db;
    QString error;
    EXPECT_TRUE(db.open(databasePath, &error, KVDatabaseKey::databaseKey())) << error.toStdString();
    const QList<QVariantList> rows = db.query(QStringLiteral(
        "SELECT trfolder.NAME, trfile.NAME, trfile.FILE_SIZE FROM trfile JOIN trfolder ON trfile.DIRID = trfolder.DIRID"));
    for (const QVariantList &row : rows) {
        const QString path = KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString());
        stored.duplicates += stored.rows.contains(path);
        stored.rows.insert(path, row.value(2).toLongLong());
    }
    stored.nameIndex =
        !db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'trfile_indx'")).isEmpty();
    db.close();
    return stored;
}

class DedupRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = installTestUser(root);
        // A rule's path names a folder only when one is there.
        QDir().mkpath(user.home + QStringLiteral("/a/b"));
        QDir().mkpath(user.home + QStringLiteral("/.cache"));
    }

    bool excluded(const QVariantMap &settings, const QString &path)
    {
        const QString file = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
        QDir().mkpath(QFileInfo(file).path());
        PropertyList::writeFile(file, QVariantMap{{kAccount, settings}});
        DedupFileEnumeration enumerator;
        enumerator.setUserName(kAccount);
        enumerator.setProfileName(user.name);
        enumerator.initializeExcludeDictionary();
        return enumerator.isPathExcluded(path.startsWith(QLatin1Char('/')) ? path : user.home + QLatin1Char('/') + path);
    }

    // A storage account's enumerator of the profile, whose set is the
    // folder, writing into a new file database (returned).
    std::shared_ptr<DataBaseController> prepareWalk(const QString &folder, DedupFileEnumeration &enumerator)
    {
        const QString set = user.home + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/Backupset.plist");
        QDir().mkpath(QFileInfo(set).path());
        EXPECT_TRUE(PropertyList::writeFile(set, QStringList{folder}));
        DataBaseAccountInfo::install(std::make_shared<StorageAccountInfo>());
        auto database = std::make_shared<DataBaseController>(kAccount, user.name);
        database->initializeMainDataBase(false);
        enumerator.setUserName(kAccount);
        enumerator.setProfileName(user.name);
        enumerator.setAccountType(0);
        enumerator.setDataBaseController(database);
        return database;
    }

    TempRoot root;
    TestUser user;
};

} // namespace

// The rules hold at path-component boundaries, with the built-in defaults,
// the user's paths and partial names, and the hidden-item switch.
TEST_F(DedupRulesTest, RulesOfTheSettingsDecideWhatTheWalkKeeps)
{
    const QVariantMap hiddenOff = {{QStringLiteral("enableExcludeHiddenFilesKey"), false}};
    QVariantMap userFolder = selected(QStringLiteral("User specified Exclusion"), {QStringLiteral("%HOME%/a/b")});
    const QList<RuleCase> cases = {
        {"plain file is kept", {}, QStringLiteral("Docs/report.txt"), false},
        {"hidden file", {}, QStringLiteral(".ssh/config"), true},
        {"inside a hidden folder", {}, QStringLiteral("Docs/.hidden"), true},
        {"hidden kept when switched off", hiddenOff, QStringLiteral(".ssh/config"), false},
        {"carriage return", hiddenOff, QStringLiteral("Docs/bad\rname"), true},
        {"built-in cache folder", hiddenOff, QStringLiteral(".cache/x"), true},
        {"built-in folder at a boundary", hiddenOff, QStringLiteral(".cachet/x"), false},
        {"partial name ignores case", selected(QStringLiteral("Partial File Exclusion"), {QStringLiteral("cache")}),
         QStringLiteral("Library/CACHEDATA/x"), true},
        {"partial name on a volume", selected(QStringLiteral("Partial File Exclusion"), {QStringLiteral("cache")}),
         QStringLiteral("/media/alice/D/mycache.txt"), true},
        {"built-in partial name", {}, QStringLiteral("Docs/x.previous/y"), true},
        {"user folder covers its contents", userFolder, QStringLiteral("a/b/x"), true},
        {"user folder spares a sibling prefix", userFolder, QStringLiteral("a/bc/x"), false},
        {"partial star excludes everything", selected(QStringLiteral("Partial File Exclusion"), {QStringLiteral("*")}),
         QStringLiteral("Docs/report.txt"), true},
        {"user star-dot-star is no root rule", selected(QStringLiteral("User specified Exclusion"), {QStringLiteral("*.*")}),
         QStringLiteral("Docs/report"), false},
    };
    for (RuleCase c : cases) {
        // User paths name the home folder, known only now.
        QVariantMap paths = c.settings.value(QStringLiteral("User specified Exclusion")).toMap();
        QVariantMap resolved;
        for (auto it = paths.cbegin(); it != paths.cend(); ++it)
            resolved.insert(QString(it.key()).replace(QStringLiteral("%HOME%"), user.home), it.value());
        if (!resolved.isEmpty())
            c.settings.insert(QStringLiteral("User specified Exclusion"), resolved);
        EXPECT_EQ(excluded(c.settings, c.path), c.excluded) << c.name;
    }
}

TEST(ChecksumLineTest, LinesOfTheToolBecomeRecords)
{
    const auto record = KVChecksumLine::parse(QStringLiteral("/a:b/c:d.txt:abc123$1700000000$000000000042$f1$d1$p1"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FILENAME")), QStringLiteral("/a:b/c:d.txt"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_VALUE")), QStringLiteral("abc123"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FILESIZE")), QStringLiteral("42"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FILELMD")), KVChecksumLine::convertDateFormatToGMT(QStringLiteral("1700000000")));
    EXPECT_EQ(KVChecksumLine::convertDateFormatToUnix(record->value(QStringLiteral("CHECKSUM_FILELMD")).toString()),
              QStringLiteral("1700000000"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FILESEEKID")), QStringLiteral("f1"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FOLDERSEEKID")), QStringLiteral("d1"));
    EXPECT_EQ(record->value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")), QStringLiteral("p1"));
    EXPECT_EQ(KVChecksumLine::parse(QStringLiteral("/z:NA$1$00000$a$b$c"))->value(QStringLiteral("CHECKSUM_FILESIZE")),
              QStringLiteral("0"));
    EXPECT_FALSE(KVChecksumLine::parse(QStringLiteral("/z:NA$1$2$a$b")));
    EXPECT_FALSE(KVChecksumLine::parse(QStringLiteral("no colon here")));
    // A time beyond any date, or not a number, gives no date.
    for (const char *seconds : {"300000000000", "7.7e57", "-1e300", "inf", "nan", "x"})
        EXPECT_EQ(KVChecksumLine::convertDateFormatToGMT(QLatin1String(seconds)), QString()) << seconds;
}

TEST(ChecksumArgumentsTest, RunsAskForALimitedOrAPlainChecksum)
{
    TempRoot root;
    const TestUser user = installTestUser(root);
    DedupFileEnumeration enumerator;
    enumerator.setUserName(kAccount);
    enumerator.setProfileName(user.name);
    enumerator.setAccountType(1);
    const QString folder = enumerator.checksumWorkFolder();
    EXPECT_EQ(folder, user.home + QStringLiteral("/.local/share/kavora/acct1/CheckSum/"));
    EXPECT_EQ(enumerator.checksumArguments(3),
              (QStringList{QStringLiteral("--create-chk"), QStringLiteral("--lower-limit=1048576"),
                           QStringLiteral("--size-limit=4294967295"), QStringLiteral("--server-root="),
                           QStringLiteral("--files-from=") + folder + QStringLiteral("input_3.txt"),
                           QStringLiteral("--o=") + folder + QStringLiteral("OutData_3.txt"),
                           QStringLiteral("--e=") + folder + QStringLiteral("ErrorData_3.txt"), QStringLiteral("--proxy="),
                           QStringLiteral("--xml-output")}));
    enumerator.setAccountType(2);
    EXPECT_EQ(enumerator.checksumArguments(0).mid(0, 3),
              (QStringList{QStringLiteral("--create-chk"), QStringLiteral("--no-checksum"), QStringLiteral("--server-root=")}));
}

// Continuous-backup changes of a deduplicating account go to the merge or
// the tool run that each needs.
TEST(CDPChangeSortTest, ChangesGoWhereTheirKindAndNameSendThem)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/moved-folder");
    QDir().mkpath(folder);
    const QString known = QStringLiteral("/h/known.txt");
    struct Case
    {
        const char *name;
        int type;
        QString path;
        QString newPath;
        bool isFolder;
        // Where it ends: n new paths, r renames, p parent renames, d deletes, f folder walks.
        const char *where;
        QString run; // the path that goes to a run or walk, when one does
    };
    const QList<Case> cases = {
        {"created file", 0, QStringLiteral("/h/a.txt"), {}, false, "n", QStringLiteral("/h/a.txt")},
        {"changed file", 3, QStringLiteral("/h/a.txt"), {}, false, "n", QStringLiteral("/h/a.txt")},
        {"created metadata file", 0, QStringLiteral("/h/.DS_Store"), {}, false, "", {}},
        {"created folder", 0, QStringLiteral("/h/dir"), {}, true, "", {}},
        {"renamed file", 1, QStringLiteral("/h/a.txt"), QStringLiteral("/h/b.txt"), false, "r", {}},
        {"renamed away from a line feed", 1, QStringLiteral("/h/a\nb.txt"), QStringLiteral("/h/ab.txt"), false, "dn",
         QStringLiteral("/h/ab.txt")},
        {"metadata with a line feed", 1, QStringLiteral("/h/x\n.DS_Store"), QStringLiteral("/h/.DS_Store"), false, "", {}},
        {"folder renamed away from a line feed", 1, QStringLiteral("/h/d\nir"), QStringLiteral("/h/dir"), true, "df",
         QStringLiteral("/h/dir")},
        {"folder with a line feed both times", 1, QStringLiteral("/h/d\nir"), QStringLiteral("/h/d\nir2"), true, "dn",
         QStringLiteral("/h/d\nir2")},
        {"moved known file", 2, known, QStringLiteral("/h/sub/known.txt"), false, "p", {}},
        {"moved unknown file", 2, QStringLiteral("/h/new.txt"), QStringLiteral("/h/sub/new.txt"), false, "n",
         QStringLiteral("/h/sub/new.txt")},
        {"moved folder", 2, QStringLiteral("/h/old"), folder, true, "p", {}},
        {"moved metadata", 2, QStringLiteral("/h/.DS_Store"), QStringLiteral("/h/sub/.DS_Store"), false, "p", {}},
        {"deleted", 4, QStringLiteral("/h/a.txt"), {}, false, "d", {}},
        {"unknown kind", 9, QStringLiteral("/h/a.txt"), {}, false, "", {}},
    };
    for (const Case &c : cases) {
        const QVariantMap data{{QStringLiteral("filePath"), c.path},
                               {QStringLiteral("newPath"), c.newPath},
                               {QStringLiteral("isFolder"), c.isFolder}};
        const QVariantMap record{{QStringLiteral("type"), c.type}, {QStringLiteral("data"), data}};
        const QString where = QString::fromLatin1(c.where);
        // The merges take the details of the change.
        const auto only = [&](char kind) { return where.contains(QLatin1Char(kind)) ? QVariantList{data} : QVariantList(); };
        const auto sorted = DedupFileEnumeration::sortCDPChanges({record}, [&](const QString &path) { return path == known; });
        EXPECT_EQ(sorted.newPaths, where.contains(QLatin1Char('n')) ? QStringList{c.run} : QStringList()) << c.name;
        EXPECT_EQ(sorted.folderMoves, where.contains(QLatin1Char('f')) ? QStringList{c.run} : QStringList()) << c.name;
        EXPECT_EQ(sorted.renames, only('r')) << c.name;
        EXPECT_EQ(sorted.parentRenames, only('p')) << c.name;
        EXPECT_EQ(sorted.deletes, only('d')) << c.name;
    }
    // A file created and then changed is read once.
    const QVariantMap created{{QStringLiteral("type"), 0}, {QStringLiteral("data"), QVariantMap{{QStringLiteral("filePath"), QStringLiteral("/h/a")}}}};
    QVariantMap changed = created;
    changed.insert(QStringLiteral("type"), 3);
    EXPECT_EQ(DedupFileEnumeration::sortCDPChanges({created, changed}, [](const QString &) { return false; }).newPaths,
              QStringList{QStringLiteral("/h/a")});
}

// Batches of rows wait for the database writer while the walk goes on. A
// tree of more files than the batches that may wait at once, plus one, must
// end with exactly one row per file, with its size, whatever batch it fell in.
TEST_F(DedupRulesTest, AStorageAccountsWalkWritesOneRowPerFileAcrossBatches)
{
    const int files = DedupFileEnumeration::kBatchSize * (DedupFileEnumeration::kInsertsAhead + 1) + 1;
    const QString tree = user.home + QStringLiteral("/tree");
    QMap<QString, qint64> expected;
    for (int i = 0; i < files; ++i) {
        const QString path = QStringLiteral("%1/f%2/file%3").arg(tree).arg(i % 40).arg(i);
        makeFile(path, QByteArray(i % 7, 'x'));
        expected.insert(path, i % 7);
    }
    DedupFileEnumeration enumerator;
    auto database = prepareWalk(tree, enumerator);
    enumerator.startEnumeration();

    const StoredRows stored = storedRows(database->dbPath());
    database.reset();
    DataBaseAccountInfo::install(nullptr);
    EXPECT_EQ(stored.duplicates, 0);
    EXPECT_EQ(stored.rows.size(), expected.size());
    EXPECT_TRUE(stored.rows == expected);
}

// The enumerator of a profile outlives its walks: each walk reports how many
// items the rules left out of it (a hidden file, a hidden folder and an
// excluded folder, each once), not a sum over every walk since it was made.
TEST_F(DedupRulesTest, EachWalkCountsWhatItLeftOut)
{
    const QString tree = user.home + QStringLiteral("/tree");
    makeFile(tree + QStringLiteral("/kept.txt"), "k");
    makeFile(tree + QStringLiteral("/.lock"), "h");
    makeFile(tree + QStringLiteral("/.git/config"), "h");
    makeFile(tree + QStringLiteral("/Build/a.o"), "x");
    makeFile(tree + QStringLiteral("/Build/b.o"), "x");
    const QString settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(settings).path());
    PropertyList::writeFile(settings, QVariantMap{{kAccount, selected(QStringLiteral("User specified Exclusion"),
                                                                      {tree + QStringLiteral("/Build")})}});
    DedupFileEnumeration enumerator;
    auto database = prepareWalk(tree, enumerator);

    enumerator.startEnumeration();
    EXPECT_EQ(enumerator.excludedFilesCount(), 3u);
    enumerator.startEnumeration();
    EXPECT_EQ(enumerator.excludedFilesCount(), 3u) << "the second walk counts on its own";
    database.reset();
    DataBaseAccountInfo::install(nullptr);
}

// Once the daemon is exiting, a run that starts then (its thread was slow to
// get going while the exit stopped every enumerator) walks nothing: it must
// not clear the stop and hold the daemon's exit up for a whole walk.
TEST_F(DedupRulesTest, ARunStartedAfterTheExitStoppedItWalksNothing)
{
    const QString tree = user.home + QStringLiteral("/tree");
    makeFile(tree + QStringLiteral("/a.txt"), "a");
    DedupFileEnumeration enumerator;
    auto database = prepareWalk(tree, enumerator);

    enumerator.stopForExit();
    enumerator.startEnumeration();
    enumerator.startEnumerationForSelectedFoldersOrFiles({tree});

    SqlDatabase db;
    QString error;
    ASSERT_TRUE(db.open(database->dbPath(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
    EXPECT_TRUE(db.query(QStringLiteral("SELECT NAME FROM trfile")).isEmpty());
    EXPECT_TRUE(enumerator.stopEnum());
    db.close();
    database.reset();
    DataBaseAccountInfo::install(nullptr);
}

// A set entry missing below the desktops' mount folders marks its drive (the
// folder past the user's own) as ejected while that drive is not mounted; a
// missing entry elsewhere, or the user's own media folder, marks nothing.
TEST_F(DedupRulesTest, AMissingEntryOnADriveNotMountedMarksThatDriveEjected)
{
    DedupFileEnumeration enumerator;
    enumerator.setUserName(kAccount);
    enumerator.setProfileName(user.name);
    for (const QString &missing : {QStringLiteral("/media/") + user.name + QStringLiteral("/Kavora No Disk/Photos/a.jpg"),
                                   QStringLiteral("/mnt/kavora-no-disk/Docs"), QStringLiteral("/media/") + user.name,
                                   user.home + QStringLiteral("/gone")})
        enumerator.backupsetFileFolderDoesNotExistDuringEnumeration(missing);
    EXPECT_EQ(enumerator.ejectedVolumesSet(),
              (QSet<QString>{QStringLiteral("/media/") + user.name + QStringLiteral("/Kavora No Disk"),
                             QStringLiteral("/mnt/kavora-no-disk")}));
}

namespace {

// Looks at a storage account's walk from its delegate, as a backup beside
// it does: once the walk has found the first batch's files, it waits (the
// walk waiting meanwhile) for their commit, then reads the rows, asks the
// database for them by name, and does what the case asks: stop the walk,
// or keep the file as a crash would leave it.
class WalkWatcher : public DedupFileEnumerationDelegate
{
public:
    enum class Then { GoOn, Stop, KeepCrashImage };

    WalkWatcher(DedupFileEnumeration &enumerator, std::shared_ptr<DataBaseController> database, const QString &user,
                Then then, QString crashImage = {})
        : mEnumerator(enumerator), mDatabase(std::move(database)), mUser(user), mThen(then),
          mCrashImage(std::move(crashImage))
    {
        mFrom = mDatabase->rowArrivals().mark();
    }

    void sendToClient(const QVariantMap &, const QString &, const QString &) override {}
    bool isOnlineBackupRunning(const QString &, const QString &) override
    {
        if (looked || mEnumerator.fileCountUpdationForDedup() < DedupFileEnumeration::kFirstBatchSize)
            return false;
        looked = true;
        // Bounded only so that a build whose first batch is larger fails
        // here instead of hanging: the walk waits in this call, so no batch
        // is written before it returns.
        committedInTime = mDatabase->rowArrivals().waitForRows(mFrom, 1, std::chrono::seconds(20));
        filesFound = mEnumerator.fileCountUpdationForDedup();
        const StoredRows stored = storedRows(mDatabase->dbPath());
        committed = stored.rows;
        indexDuringWalk = stored.nameIndex;
        foundByName = mDatabase->getSyncStatusForMissingFilePaths(committed.keys(), mUser, QStringLiteral("Online")).size();
        if (mThen == Then::Stop)
            mEnumerator.stopEnumeration();
        if (mThen == Then::KeepCrashImage) {
            // The writer is idle: the file and its log are what a process
            // killed now leaves on the disk.
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                QFile::remove(mCrashImage + suffix);
                if (QFile::exists(mDatabase->dbPath() + suffix))
                    EXPECT_TRUE(QFile::copy(mDatabase->dbPath() + suffix, mCrashImage + suffix));
            }
        }
        return false;
    }
    bool shouldSkipCacheDBCheck(const QString &, const QString &) override { return false; }
    void setShouldSkipCacheDBCheck(const QString &, const QString &, bool) override {}
    void startCDPBackupForDedup(const QString &, const QString &) override {}
    void enumerateMovedFolders(const QString &, const QString &, const QStringList &) override {}

    bool looked = false;
    bool committedInTime = false;
    qint64 filesFound = 0;
    QMap<QString, qint64> committed;
    bool indexDuringWalk = false;
    qsizetype foundByName = 0;

private:
    DedupFileEnumeration &mEnumerator;
    std::shared_ptr<DataBaseController> mDatabase;
    QString mUser;
    Then mThen;
    QString mCrashImage;
    KVRowArrivals::Mark mFrom;
};

} // namespace

// A backup beside a storage account's walk lists the rows as they are
// committed. The first are committed after a quarter of a batch, while the
// walk goes on; a search by name finds them during the walk and every row
// after it. The name index is there throughout: made at the walk's end, its
// sort would hold every row's name in memory at once. A walk stopped there
// keeps its committed rows and the index.
TEST_F(DedupRulesTest, AStorageAccountsFirstRowsAreCommittedEarlyAndFoundByNameDuringAndAfterTheWalk)
{
    const int files = DedupFileEnumeration::kBatchSize + DedupFileEnumeration::kFirstBatchSize + 7;
    const QString tree = user.home + QStringLiteral("/tree");
    QMap<QString, qint64> expected;
    for (int i = 0; i < files; ++i) {
        const QString path = QStringLiteral("%1/f%2/file%3").arg(tree).arg(i % 30).arg(i);
        makeFile(path, QByteArray(i % 5, 'x'));
        expected.insert(path, i % 5);
    }
    QString databasePath;
    for (const WalkWatcher::Then then : {WalkWatcher::Then::GoOn, WalkWatcher::Then::Stop}) {
        const bool stopped = then == WalkWatcher::Then::Stop;
        SCOPED_TRACE(stopped ? "stopped after the first commit" : "walked to its end");
        // Each case walks into a file database of its own.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(databasePath + suffix);
        DedupFileEnumeration enumerator;
        auto database = prepareWalk(tree, enumerator);
        databasePath = database->dbPath();
        const StoredRows before = storedRows(databasePath);
        ASSERT_TRUE(before.rows.isEmpty());
        ASSERT_TRUE(before.nameIndex) << "a new file database has the index";
        WalkWatcher watcher(enumerator, database, user.name, then);
        enumerator.setDelegate(&watcher);
        enumerator.startEnumeration();

        ASSERT_TRUE(watcher.looked);
        EXPECT_TRUE(watcher.committedInTime) << "no row committed after " << watcher.filesFound << " files";
        EXPECT_EQ(watcher.committed.size(), DedupFileEnumeration::kFirstBatchSize);
        EXPECT_LT(watcher.committed.size(), expected.size());
        for (auto row = watcher.committed.cbegin(); row != watcher.committed.cend(); ++row)
            EXPECT_EQ(expected.value(row.key(), -1), row.value()) << row.key().toStdString();
        EXPECT_TRUE(watcher.indexDuringWalk) << "the index is kept up while the walk writes";
        EXPECT_EQ(watcher.foundByName, watcher.committed.size()) << "found by name during the walk";

        const StoredRows after = storedRows(databasePath);
        EXPECT_TRUE(after.nameIndex) << "the index is there after the walk";
        if (stopped) {
            EXPECT_GE(after.rows.size(), watcher.committed.size()) << "a stop keeps the committed rows";
            EXPECT_LT(after.rows.size(), expected.size());
        } else {
            EXPECT_TRUE(after.rows == expected);
        }
        EXPECT_EQ(database->getSyncStatusForMissingFilePaths(expected.keys(), user.name, QStringLiteral("Online")).size(),
                  after.rows.size())
            << "found by name after the walk";
        database.reset();
        DataBaseAccountInfo::install(nullptr);
    }
}

// A process that dies between two commits of a walk: the file it leaves
// opens with every committed row and its name index, and the next walk
// into it ends with one row per file.
TEST_F(DedupRulesTest, AWalkKilledBetweenCommitsLeavesItsRowsAndTheNextWalkIsRight)
{
    const int files = DedupFileEnumeration::kBatchSize + DedupFileEnumeration::kFirstBatchSize + 3;
    const QString tree = user.home + QStringLiteral("/tree");
    QMap<QString, qint64> expected;
    for (int i = 0; i < files; ++i) {
        const QString path = QStringLiteral("%1/f%2/file%3").arg(tree).arg(i % 25).arg(i);
        makeFile(path, QByteArray(i % 3, 'y'));
        expected.insert(path, i % 3);
    }
    const QString image = root.path() + QStringLiteral("/crash-image.tr");
    QMap<QString, qint64> committed;
    QString databasePath;
    {
        DedupFileEnumeration enumerator;
        auto database = prepareWalk(tree, enumerator);
        databasePath = database->dbPath();
        WalkWatcher watcher(enumerator, database, user.name, WalkWatcher::Then::KeepCrashImage, image);
        enumerator.setDelegate(&watcher);
        enumerator.startEnumeration();
        ASSERT_TRUE(watcher.looked && watcher.committedInTime);
        committed = watcher.committed;
        database.reset();
        DataBaseAccountInfo::install(nullptr);
    }
    ASSERT_TRUE(QFile::exists(image));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(databasePath + suffix);
    for (const QString &suffix : {QString(), QStringLiteral("-wal")})
        if (QFile::exists(image + suffix))
            ASSERT_TRUE(QFile::copy(image + suffix, databasePath + suffix));
    ASSERT_TRUE(storedRows(databasePath).nameIndex) << "the walk keeps the index up";

    DedupFileEnumeration enumerator;
    auto database = prepareWalk(tree, enumerator);
    ASSERT_EQ(database->dbPath(), databasePath);
    const StoredRows reopened = storedRows(databasePath);
    EXPECT_TRUE(reopened.rows == committed) << reopened.rows.size() << " rows of " << committed.size() << " committed";
    EXPECT_TRUE(reopened.nameIndex) << "the opening keeps the index";
    enumerator.startEnumeration();
    const StoredRows stored = storedRows(databasePath);
    EXPECT_EQ(stored.duplicates, 0);
    EXPECT_TRUE(stored.rows == expected) << stored.rows.size() << " rows of " << expected.size() << " files";
    EXPECT_TRUE(stored.nameIndex);
    database.reset();
    DataBaseAccountInfo::install(nullptr);
}
