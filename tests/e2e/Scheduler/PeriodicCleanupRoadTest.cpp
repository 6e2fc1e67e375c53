// Periodic cleanup in the built daemon: a deduplicated account backs up
// its set, files go missing from the profile's folder, a first run marks
// them, a run the configured days later deletes them with the stand-in
// tool, and only what the tool deleted leaves the cleanup table and is
// logged as deleted. A sibling folder whose name begins like the set's
// folder is never judged.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace {

const char kCleanupEnd[] = "End  of periodic cleanup for user: acc profile: alice";
// The account's folder of this computer.
const QString kComputer = QStringLiteral("testmac");

class PeriodicCleanupRoad : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        kept = addFile(QStringLiteral("Photos/kept.txt"), "kept");
        gone = addFile(QStringLiteral("Photos/gone.jpg"), "gone");
        sibling = addFile(QStringLiteral("Photos Old/old.txt"), "old");
        signIn();
        recordChannelAccount(kAliceUid);
        // The stored key list: the session upload carries the password then.
        root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys");
        writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), kComputer}}}});
        writeOrder(theSet());
    }

    QStringList theSet() const { return {data() + QStringLiteral("/Photos"), data() + QStringLiteral("/Photos Old")}; }

    // The stand-in knows the account's device and its server root.
    void writeDeviceConfig()
    {
        QJsonObject config = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("etc/kavora/standins.json")))).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("device-1")},
                                                                         {QStringLiteral("nickName"), QStringLiteral("mac")},
                                                                         {QStringLiteral("serverRoot"), QStringLiteral("/srv-root")}}});
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }

    // The ordered set of folders and its size list, as the application
    // writes them when the set changes.
    void writeOrder(const QStringList &folders)
    {
        QVariantMap order;
        QVariantMap sizes;
        for (int i = 0; i < folders.size(); ++i) {
            order.insert(QString::number(i), folders.at(i));
            sizes.insert(folders.at(i), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}});
        }
        const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
        ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("DedupBackupsetOrder.plist"), order));
        ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("DedupBackupsetSize.plist"), sizes));
        giveTree(folder);
    }

    // The states of the daemon's first two answers to a cleanup request
    // (fewer when no more came).
    QStringList firstTwoCleanupStates()
    {
        QStringList states;
        while (states.size() < 2) {
            const QVariantMap message = client.receive(30000);
            if (message.isEmpty())
                break;
            if (message.value(QStringLiteral("type")) == QLatin1String("archiveCleanup"))
                states << message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString();
        }
        return states;
    }

    // The profile's cleanup settings, as the application stores them.
    void writeCleanupSettings(int percent)
    {
        writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                      {QStringLiteral("mNumberOfDays"), 30},
                                                      {QStringLiteral("mPercentageOfFiles"), percent}}}});
    }

    // A run of the daemon whose periodic cleanup starts at once, its clock
    // the given number of days ahead; waits for the run's end.
    void runCleanup(int daysAhead)
    {
        stopDaemon();
        writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 0},
                                {QStringLiteral("SchedulerClockOffsetSeconds"), daysAhead * 86400}});
        const qsizetype before = trace("DaemonTrace.log").count(QLatin1String(kCleanupEnd));
        restartDaemon();
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String(kCleanupEnd)) > before; }, 60000))
            << trace("DaemonTrace.log").toStdString();
    }

    // The restarted daemon writes its own port.
    void restartDaemon()
    {
        stopDaemon();
        QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
        startDaemon();
    }

    QString cleanupDatabase() const
    {
        QDirIterator files(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc_ac.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

    // Full path -> SYNC_DATE of every row of the cleanup table.
    QHash<QString, QString> cleanupRows() const
    {
        SqlDatabase db;
        QString error;
        QHash<QString, QString> rows;
        if (!db.open(cleanupDatabase(), &error, KVDatabaseKey::databaseKey()))
            return rows;
        const auto unquoted = [](const QVariant &name) { return name.toString().chopped(1).mid(1); };
        for (const QVariantList &row : db.query(QStringLiteral("SELECT trfolder.NAME, trfile_cleanup.NAME, trfile_cleanup.SYNC_DATE "
                                                               "FROM trfile_cleanup JOIN trfolder ON trfile_cleanup.DIRID = trfolder.DIRID")))
            rows.insert(unquoted(row.value(0)) + unquoted(row.value(1)), row.value(2).toString());
        return rows;
    }

    // The current copy of a backed-up file on the stand-in's storage.
    bool onStorage(const QString &path) const
    {
        QDirIterator files(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (files.next().endsWith(path))
                return true;
        return false;
    }

    // Backs the set up and waits until its three files have cleanup rows.
    void backUpTheSet()
    {
        makeAccountDeduplicating();
        writeDeviceConfig();
        writeOrder(theSet());
        writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 3600}});
        startDaemon();
        logIn(1);
        ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains(QStringLiteral("ENUMERATION COMPLETED")); }, 60000));
        // A backup of the deduplicating server (type 2), with the device.
        QVariantMap request = backupRequest();
        request.insert(QStringLiteral("serverType"), 2);
        sendOperation(request);
        ASSERT_EQ(completionStatus(readUntil()), 0);
        ASSERT_TRUE(waitFor([&] {
            const auto rows = cleanupRows();
            return rows.contains(kept) && rows.contains(gone) && rows.contains(sibling);
        })) << cleanupRows().keys().join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(onStorage(gone) && onStorage(sibling));
    }

    // What the session upload has put in the account's log folder of the
    // computer: the day's records and the session files below "log".
    QByteArray uploadedLogs(const QString &computer) const
    {
        QByteArray all;
        QDirIterator files(storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete/") + computer, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            all += readAll(files.next());
        return all;
    }

    QString kept;
    QString gone;
    QString sibling;
};

} // namespace

TEST_F(PeriodicCleanupRoad, FilesMissingForTheDaysAreDeletedAndOnlyThoseAreLogged)
{
    writeCleanupSettings(50);
    backUpTheSet();
    // "Photos Old" leaves the set and the profile's folder; one file of
    // "Photos" goes too.
    stopDaemon();
    writeOrder({data() + QStringLiteral("/Photos")});
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QDir(data() + QStringLiteral("/Photos Old")).removeRecursively());

    runCleanup(0);
    // The first run only marks: the file stays on the account.
    ASSERT_TRUE(waitFor([&] { return cleanupRows().value(gone).contains(QLatin1Char(':')); })) << "marked with a time";
    EXPECT_EQ(cleanupRows().value(kept), QStringLiteral("NA"));
    EXPECT_TRUE(onStorage(gone));

    runCleanup(31);
    EXPECT_TRUE(waitFor([&] { return !cleanupRows().contains(gone); }));
    EXPECT_FALSE(onStorage(gone)) << "moved to the trash by the tool";
    EXPECT_TRUE(onStorage(kept));
    EXPECT_TRUE(onStorage(sibling)) << "the sibling folder is not the set's folder";
    EXPECT_EQ(cleanupRows().value(sibling), QStringLiteral("NA")) << "and its rows are not judged";

    const QString session = trace("ScheduledBackupSession.log");
    EXPECT_TRUE(session.contains(QStringLiteral("File: ") + gone)) << session.toStdString();
    EXPECT_EQ(session.count(QStringLiteral("Deleted [")), 1) << session.toStdString();
    const QString logs = profileLogs();
    EXPECT_TRUE(logs.contains(QStringLiteral("<optype>10</optype>"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("<status>Success</status>")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Operation completed successfully")));
}

TEST_F(PeriodicCleanupRoad, ALargerShareThanAllowedDeletesNothingAndSaysWhy)
{
    writeCleanupSettings(5);
    backUpTheSet();
    stopDaemon();
    ASSERT_TRUE(QFile::remove(gone));
    runCleanup(0);
    runCleanup(31);
    const QString session = trace("ScheduledBackupSession.log");
    EXPECT_TRUE(session.contains(QStringLiteral("Periodic cleanup skipped deletion due to files to be deleted are greater than 5 % "
                                                "of the total content. Please perform Archive Cleanup.")))
        << session.toStdString();
    EXPECT_FALSE(session.contains(QStringLiteral("Deleted [")));
    EXPECT_TRUE(onStorage(gone));
    EXPECT_TRUE(cleanupRows().contains(gone)) << "the mark stays for the next run";
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("<status>Failure</status>")));
    // The failed run's record and session file go to the account, one
    // upload after the other.
    EXPECT_TRUE(waitFor([&] {
        const QByteArray uploaded = uploadedLogs(kComputer);
        return uploaded.contains("<optype>Automatic Sync</optype>") && uploaded.contains("Periodic cleanup skipped deletion");
    })) << trace("InteractiveTrace.log").toStdString();
    const QByteArray uploaded = uploadedLogs(kComputer);
    EXPECT_TRUE(uploaded.contains("<status>Failure</status>")) << uploaded.constData();
    EXPECT_TRUE(uploaded.contains("Periodic cleanup skipped deletion")) << uploaded.constData();
}

// An account without deduplication also knows its files from the older
// listing it kept: those rows are judged with the same grace period, a
// deleted file's row leaves the listing, a sibling folder's rows are never
// touched, and the run's report reaches the account.
TEST_F(PeriodicCleanupRoad, AnOlderListingIsJudgedAndCleanedForAnAccountWithoutDeduplication)
{
    writeCleanupSettings(50);
    writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 3600}});
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(onStorage(gone) && onStorage(sibling) && onStorage(kept));
    stopDaemon();

    // The older listing, in its stored form: no marks yet.
    const QString listing = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr"));
    QDir().mkpath(QFileInfo(listing).path());
    const auto stored = [&](const QString &path) {
        return QStringLiteral("\\\\%1%2").arg(kComputer, QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    };
    const auto listedMarks = [&] {
        SqlDatabase db;
        QHash<QString, QVariant> marks;
        if (db.open(listing))
            for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE")))
                marks.insert(row.value(0).toString(), row.value(1));
        return marks;
    };
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(listing));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key, FILE_LMD char(256), "
                                           "BKSET_LMD char(50), SYNC_DATE char(50))")));
        for (const QString &path : {kept, gone, sibling})
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH) VALUES (?)"), {stored(path)}));
    }
    writeOrder({data() + QStringLiteral("/Photos")});
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QDir(data() + QStringLiteral("/Photos Old")).removeRecursively());

    runCleanup(0);
    QHash<QString, QVariant> marks = listedMarks();
    EXPECT_TRUE(marks.value(stored(gone)).toString().contains(QLatin1Char(':'))) << "marked with a time";
    EXPECT_EQ(marks.value(stored(kept)).toString(), QStringLiteral("NA"));
    EXPECT_FALSE(marks.value(stored(sibling)).isValid()) << "the sibling folder is not judged";
    EXPECT_TRUE(onStorage(gone));

    runCleanup(31);
    EXPECT_FALSE(onStorage(gone));
    EXPECT_TRUE(onStorage(kept) && onStorage(sibling));
    marks = listedMarks();
    EXPECT_FALSE(marks.contains(stored(gone))) << "the deleted file leaves the listing";
    EXPECT_TRUE(marks.contains(stored(kept)) && marks.contains(stored(sibling)));
    EXPECT_FALSE(marks.value(stored(sibling)).isValid());
    const QString session = trace("ScheduledBackupSession.log");
    EXPECT_EQ(session.count(QStringLiteral("Deleted [")), 1) << session.toStdString();
    EXPECT_TRUE(session.contains(QStringLiteral("File: ") + gone)) << session.toStdString();

    EXPECT_TRUE(waitFor([&] { return uploadedLogs(kComputer).contains("<optype>Automatic Sync</optype>"); }))
        << trace("InteractiveTrace.log").toStdString();
    const QByteArray uploaded = uploadedLogs(kComputer);
    EXPECT_TRUE(uploaded.contains("<status>Success</status>")) << uploaded.constData();
    EXPECT_TRUE(uploaded.contains(("File: " + gone).toUtf8())) << uploaded.constData();
}

// The application asks for archive cleanup: the daemon lists the set's files
// and those gone from the disk, says the list is ready, and once told the
// deleted list was processed takes those files off the cleanup table.
TEST_F(PeriodicCleanupRoad, ArchiveCleanupListsGoneFilesAndForgetsThemOnceDeleted)
{
    writeCleanupSettings(50);
    backUpTheSet();
    ASSERT_TRUE(QFile::remove(gone));
    const QVariantMap request{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount}};
    QVariantMap start = request;
    start.insert(QStringLiteral("state"), QStringLiteral("start"));
    client.send(QStringLiteral("ArchiveCleanup"), start);
    EXPECT_EQ(firstTwoCleanupStates(), (QStringList{QStringLiteral("FetchStart"), QStringLiteral("FetchComplete")}));
    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QString deletedList = folder + QStringLiteral("ArchiveCleanupDeletedFileList.txt");
    EXPECT_EQ(readAll(deletedList), (gone + QLatin1Char('\n')).toUtf8());
    QStringList listed = QString::fromUtf8(readAll(folder + QStringLiteral("ArchiveCleanupFileList.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    QStringList expected{kept, gone, sibling};
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(readAll(folder + QStringLiteral("ArchiveCleanupThumbnailList.txt")).contains("gone.jpg_THINT"));

    QVariantMap deleted = request;
    deleted.insert(QStringLiteral("state"), QStringLiteral("deleted"));
    deleted.insert(QStringLiteral("filePath"), deletedList);
    client.send(QStringLiteral("ArchiveCleanup"), deleted);
    // The daemon takes the list (it is gone) before it takes the rows off.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(deletedList) && !cleanupRows().contains(gone); }));
    EXPECT_TRUE(cleanupRows().contains(kept));
}

// A cleanup of chosen items of the set lists the files of those items
// alone: a folder of the set by its name, and nothing for an item that is
// not in the set (not even a folder below a set's folder).
TEST_F(PeriodicCleanupRoad, ASelectiveArchiveCleanupListsOnlyTheChosenItemsOfTheSet)
{
    writeCleanupSettings(50);
    backUpTheSet();
    QVariantMap start{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                      {QStringLiteral("state"), QStringLiteral("start")},
                      {QStringLiteral("selectiveCleanup"),
                       QStringList{data() + QStringLiteral("/Photos Old"), data() + QStringLiteral("/Elsewhere"),
                                   data() + QStringLiteral("/Photos/kept.txt")}}};
    client.send(QStringLiteral("ArchiveCleanup"), start);
    EXPECT_EQ(firstTwoCleanupStates(), (QStringList{QStringLiteral("FetchStart"), QStringLiteral("FetchComplete")}));
    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
    EXPECT_EQ(QString::fromUtf8(readAll(folder + QStringLiteral("ArchiveCleanupFileList.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList{sibling});
}

// The application has deleted files on the account from a restore window
// and names them in its restore-delete list: those rows leave the cleanup
// table, the others stay, and the list is consumed.
TEST_F(PeriodicCleanupRoad, FilesDeletedFromARestoreLeaveTheCleanupTable)
{
    writeCleanupSettings(50);
    backUpTheSet();
    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QString list = folder + QStringLiteral("RestoreDeletedFilesList.txt");
    root.writeFile(QDir(root.path()).relativeFilePath(list), (gone + QLatin1Char('\n')).toUtf8());
    giveTree(folder);
    client.send(QStringLiteral("DeleteFilesFromDB"), {{QStringLiteral("Profile"), kProfile},
                                                      {QStringLiteral("UserName"), kAccount},
                                                      {QStringLiteral("Location"), QStringLiteral("Online")}});
    EXPECT_TRUE(waitFor([&] { return !cleanupRows().contains(gone); })) << trace("DaemonTrace.log").toStdString();
    const auto rows = cleanupRows();
    EXPECT_TRUE(rows.contains(kept) && rows.contains(sibling)) << rows.keys().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(list); }));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("DeleteFilesFromDB Received")));
}

// The application asks for the cleanup table to be rebuilt: it is made
// afresh from a full search of the account, and a failed search keeps the
// old one.
TEST_F(PeriodicCleanupRoad, TheCleanupTableIsRebuiltFromTheAccountAndKeptWhenTheSearchFails)
{
    writeCleanupSettings(50);
    backUpTheSet();
    stopDaemon();
    // A row the account does not hold.
    {
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(cleanupDatabase(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile_cleanup SET NAME = '''stale.txt''' WHERE NAME = '''kept.txt'''")));
    }
    const QString stale = data() + QStringLiteral("/Photos/stale.txt");
    ASSERT_TRUE(cleanupRows().contains(stale));
    const auto rebuild = [&] {
        client.send(QStringLiteral("RecreateArchiveCleanupDB"),
                    {{QStringLiteral("ProfileName"), kProfile}, {QStringLiteral("UserName"), kAccount}, {QStringLiteral("isDedup"), true}});
        for (;;) {
            const QVariantMap message = client.receive(60000);
            if (message.isEmpty())
                return QVariant();
            if (message.value(QStringLiteral("type")) == QLatin1String("ArchiveCleanupDBRecreationComplete"))
                return message.value(QStringLiteral("data")).toMap().value(QStringLiteral("isSuccessFull"));
        }
    };

    injectFaults(R"([{"op": "search", "text": "@ERROR: account has been blocked", "exit": 5}])");
    restartDaemon();
    EXPECT_EQ(rebuild(), QVariant(false));
    EXPECT_TRUE(cleanupRows().contains(stale)) << "the old table stays";

    injectFaults("[]");
    EXPECT_EQ(rebuild(), QVariant(true));
    const auto rows = cleanupRows();
    EXPECT_FALSE(rows.contains(stale));
    EXPECT_TRUE(rows.contains(kept) && rows.contains(gone) && rows.contains(sibling)) << rows.keys().join(QStringLiteral(", ")).toStdString();
    QDirIterator copies(QFileInfo(cleanupDatabase()).path(), {QStringLiteral("acc_ac_old*")}, QDir::Files);
    EXPECT_FALSE(copies.hasNext()) << "no old copy is left behind";
}

// Autosync of a storage-tool account: after a scheduled backup with
// autosync on, the listing-database job hands the account ("Account Type"
// YES in its details list) to the listing's cleanup. A file missing for
// longer than the days is deleted from the account with the storage tool
// and from the listing when it is within the percentage of all the
// listing's rows; otherwise nothing goes and the session names the
// configured percentage and the file to sync by hand. A file the scheduled
// backup wrote ("BKPTimestamp") is not looked at, however long its mark,
// and a sibling folder of the set's folder is never judged.
class PeriodicCleanupAutosync : public PeriodicCleanupRoad, public ::testing::WithParamInterface<int>
{
protected:
    QString listingPath() const { return root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr")); }
    static QString storedForm(const QString &path)
    {
        return QStringLiteral("\\\\%1%2").arg(kComputer, QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    }
    QHash<QString, QString> listedMarks() const
    {
        SqlDatabase db;
        QHash<QString, QString> marks;
        if (db.open(listingPath()))
            for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE")))
                marks.insert(row.value(0).toString(), row.value(1).toString());
        return marks;
    }
};

TEST_P(PeriodicCleanupAutosync, AStorageToolAccountsScheduledBackupCleansItsListing)
{
    const int percentage = GetParam();
    const bool allowed = percentage >= 25;
    const QString backed = addFile(QStringLiteral("Photos/backed.txt"), "backed");
    writeCleanupSettings(percentage);
    writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 3600}});
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(onStorage(gone) && onStorage(backed) && onStorage(kept) && onStorage(sibling));
    stopDaemon();

    // The listing: gone and backed missing for 40 days, backed written by
    // the scheduled backup just ended; one of four rows is due.
    const QString longAgo = QDateTime::currentDateTimeUtc().addDays(-40).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(listingPath()).path()));
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(listingPath()));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FILE_TABLE(FILEPATH char(1024) primary key, FILE_LMD char(256), "
                                           "BKSET_LMD char(50), SYNC_DATE char(50))")));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM FILE_TABLE")));
        for (const auto &[path, batch, mark] : {std::tuple{kept, "old", QStringLiteral("NA")}, std::tuple{gone, "old", longAgo},
                                                std::tuple{backed, "last", longAgo}, std::tuple{sibling, "old", longAgo}})
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, BKSET_LMD, SYNC_DATE) VALUES (?, ?, ?)"),
                                {storedForm(path), QLatin1String(batch), mark}));
    }
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(backed));
    ASSERT_TRUE(QDir(data() + QStringLiteral("/Photos Old")).removeRecursively());
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QStringList{data() + QStringLiteral("/Photos")});
    giveTree(home() + QStringLiteral("/.local/share/kavora/acc"));
    // What the scheduler leaves for the account's next update.
    const QString detailsFile = QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist");
    QVariantMap details = PropertyList::readFile(root.filePath(detailsFile)).toMap();
    ASSERT_FALSE(details.value(QStringLiteral("Password")).toString().isEmpty()) << "the sign-in's details";
    ASSERT_TRUE(details.value(QStringLiteral("Account Type")).toBool());
    details.insert(QStringLiteral("ISAutosyncEnabled"), true);
    details.insert(QStringLiteral("IsScheduleBackupRun"), true);
    details.insert(QStringLiteral("BKPTimestamp"), QStringLiteral("last"));
    details.insert(QStringLiteral("Is listing done for recalculate"), true);
    writePlist(detailsFile, details);
    writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"), QVariantMap{{QStringLiteral("Users"), QStringList{kAccount}}});

    writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 3600}, {QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    restartDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("End  of autosync cleanup for user: acc")); }, 60000))
        << trace("DaemonTrace.log").toStdString();

    const QString session = trace("ScheduledBackupSession.log");
    EXPECT_TRUE(session.contains(QStringLiteral("Starting Periodic cleanup for the Backup set:   \n%1/Photos\n\nUser name: acc  \n").arg(data())))
        << session.toStdString();
    const QHash<QString, QString> marks = listedMarks();
    EXPECT_EQ(onStorage(gone), !allowed);
    EXPECT_EQ(marks.contains(storedForm(gone)), !allowed) << "a deleted file leaves the listing";
    EXPECT_TRUE(onStorage(backed)) << "the scheduled backup's own row is not looked at";
    EXPECT_EQ(marks.value(storedForm(backed)), longAgo);
    EXPECT_TRUE(onStorage(sibling));
    EXPECT_EQ(marks.value(storedForm(sibling)), longAgo) << "the sibling folder is not judged";
    EXPECT_EQ(marks.value(storedForm(kept)), QStringLiteral("NA"));
    const QString refusal = QStringLiteral("Note : Periodic cleanup will skip deletion if files to be deleted are greater than %1 % of "
                                           "the total content as a precautionary measure. You will have to sync below files manually.")
                                .arg(percentage);
    if (allowed) {
        EXPECT_EQ(session.count(QStringLiteral("Deleted [")), 1) << session.toStdString();
        EXPECT_TRUE(session.contains(QStringLiteral("File: ") + gone)) << session.toStdString();
        EXPECT_FALSE(session.contains(QStringLiteral("Note : Periodic cleanup will skip deletion")));
    } else {
        // The refusal, then the file to sync by hand, as its server path.
        const qsizetype said = session.indexOf(refusal.trimmed());
        EXPECT_GE(said, 0) << session.toStdString();
        EXPECT_GT(session.indexOf(QLatin1Char('/') + kComputer + gone + QLatin1Char(' '), said), said) << session.toStdString();
        EXPECT_FALSE(session.contains(QStringLiteral("Deleted [")));
    }
    EXPECT_FALSE(PropertyList::readFile(root.filePath(detailsFile)).toMap().value(QStringLiteral("IsScheduleBackupRun")).toBool())
        << "one run for each scheduled backup";
    const QString status = allowed ? QStringLiteral("Success") : QStringLiteral("Failure");
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("<status>%1</status>").arg(status))) << profileLogs().toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QByteArray uploaded = uploadedLogs(kComputer);
        return uploaded.contains("<optype>Automatic Sync</optype>") && uploaded.contains(("<status>" + status + "</status>").toUtf8());
    })) << trace("InteractiveTrace.log").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Percentages, PeriodicCleanupAutosync, ::testing::Values(50, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param >= 25 ? "WithinTheShare" : "AboveTheShare");
                         });
