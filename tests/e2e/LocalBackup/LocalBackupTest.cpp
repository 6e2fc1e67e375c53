// A backup to an attached drive records every file it wrote in the
// database the drive keeps for the account, so that a restore from the
// drive finds the files there and brings them back byte for byte.
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/EditedNoteRestore.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

class LocalBackup : public DaemonRoadFixture
{
protected:
    // The drive is a file system of its own, writable by the profile's user
    // as a drive of hers would be.
    void attachDrive(const QByteArray &size = "64m")
    {
        volume = root.filePath(QStringLiteral("media/Drive"));
        if (!drive.attach(volume, size))
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        chooseLocalDrive(volume);
    }

    bool startWithDrive(const QByteArray &size = "64m")
    {
        signIn();
        attachDrive(size);
        if (IsSkipped() || HasFatalFailure())
            return false;
        startDaemon();
        return true;
    }

    // The run's messages until its completion, once the daemon has let the
    // run go: the operation leaves its hands just after the completion
    // report, and a request that follows the report at once (a re-index)
    // would find the backup still running.
    QList<Progress> backUpToDrive()
    {
        const QList<Progress> messages = backUpToLocalDrive();
        if (!messages.isEmpty())
            EXPECT_TRUE(jobRecordGone()) << "the backup never left the daemon";
        return messages;
    }

    // The files in data(), a deduplicating account, the drive and the
    // daemon; false when the test cannot go on.
    bool startDeduplicatingWithDrive(const QMap<QString, QByteArray> &contents)
    {
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            addFile(it.key(), it.value());
        signIn();
        makeAccountDeduplicating();
        attachDrive();
        if (IsSkipped() || HasFatalFailure())
            return false;
        startDaemon();
        return true;
    }

    // Every backed-up copy on the drive is one of the files whole: the
    // copies lie in the folder-id folders, beside the storage tool's own
    // state and each copy's "_.chk" companion.
    void expectNoCutShortCopies(const QMap<QString, QByteArray> &contents)
    {
        const QList<QByteArray> whole = contents.values();
        const QMap<QString, QByteArray> onDrive = filesBelow(volume + QStringLiteral("/KavoraLocal/acc/") + computerOnDrive());
        for (auto it = onDrive.cbegin(); it != onDrive.cend(); ++it) {
            bool folderId = false;
            it.key().section(QLatin1Char('/'), 0, 0).toULongLong(&folderId);
            if (folderId && !it.key().endsWith(QLatin1String("_.chk")))
                EXPECT_TRUE(whole.contains(it.value())) << "cut short on the drive: " << it.key().toStdString();
        }
    }

    QString databaseFolder() const { return volume + QStringLiteral("/KavoraLocal/acc/LDB"); }
    QString database() const { return databaseFolder() + QStringLiteral("/acc.trenc"); }

    QString computerOnDrive() const { return computerFolderOnDrive(volume); }

    // Stored path of every file row of the drive's database.
    QStringList storedPaths() const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(database(), nullptr, KVDatabaseKey::databaseKey()));
        QStringList paths;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID)")))
            paths << row.at(0).toString().mid(1).chopped(1) + row.at(1).toString().mid(1).chopped(1);
        paths.sort();
        return paths;
    }

    // Every column of every file row but the row numbers, by folder and
    // name: what a rebuilt database must hold again.
    QList<QVariantList> fileRows() const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(database(), nullptr, KVDatabaseKey::databaseKey()));
        return db.query(QStringLiteral(
            "SELECT trfolder.NAME, trfile.NAME, trfile.FILE_LMD, trfile.FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
            "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, FOLDER_ID, MPC, ENC_NAME FROM trfile JOIN trfolder "
            "USING (DIRID) ORDER BY trfolder.NAME, trfile.NAME"));
    }

    // The restore page's re-index of the drive's database, up to its answer.
    QVariantMap reindex()
    {
        client.send(QStringLiteral("LocalDatabaseReindex"), {{QStringLiteral("Drive"), volume}});
        return nextMessage(QStringLiteral("LocalDatabaseReindex"), 60000);
    }

    QString restoreFolder() const { return home() + QStringLiteral("/FromDrive"); }

    QList<Progress> restoreFromDrive(const QString &folder) { return restoreFromLocalDrive(volume, folder, restoreFolder()); }

    // A folder-version restore of the folder from the drive: every file
    // newer than the version given.
    QList<Progress> restoreFolderVersionFromDrive(const QString &folder, qint64 version)
    {
        return restoreFromLocalDrive(volume, folder, restoreFolder(), 6,
                                     {{QStringLiteral("versionRestoreType"), 0}, {QStringLiteral("versionForRestore"), version}});
    }

    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        drive.detach();
    }

    QString volume;
    AttachedDrive drive;
};

} // namespace

// One row per backed-up file, under the computer's folder; the restore
// from the drive into a new folder gives the same tree.
TEST_F(LocalBackup, TheDrivesDatabaseHoldsEveryFileAndARestoreBringsThemBack)
{
    QMap<QString, QByteArray> contents;
    const QStringList names = {QStringLiteral("plain/a.txt"), QStringLiteral("with spaces/a file.txt"),
                               QStringLiteral("Ünïcødé/фото №1.txt"), QStringLiteral("odd/100% _1.txt"),
                               QStringLiteral("deep/1/2/3/f.dat"), QStringLiteral("large.bin")};
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray content = names[i] == QLatin1String("large.bin") ? QByteArray(4 * 1024 * 1024 + 11, 'L')
                                                                         : QByteArray("content ") + QByteArray::number(i);
        contents.insert(names[i], content);
        addFile(names[i], content, 1600000000 + i);
    }
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();

    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    QStringList expected;
    for (const QString &name : names)
        expected << QStringLiteral("/%1%2/%3").arg(computer, data(), name);
    expected.sort();
    EXPECT_EQ(storedPaths(), expected) << trace("InteractiveTrace.log").toStdString();

    ASSERT_TRUE(QDir(data()).removeRecursively());
    const QList<Progress> messages = restoreFromDrive(QStringLiteral("/%1%2").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())), contents) << trace("InteractiveTrace.log").toStdString();
    for (const QString &name : names)
        EXPECT_EQ(QFileInfo(dataRestoredIn(restoreFolder()) + QLatin1Char('/') + name).ownerId(), kAliceUid) << name.toStdString();
}

// A file in the database's place that is no database: the backup still
// puts the files on the drive, says why they are not recorded, and the file
// keeps every byte; a restore from the drive then fails with its reason and
// writes nothing.
TEST_F(LocalBackup, ACorruptDatabaseOnTheDriveIsReportedAndKept)
{
    addFile(QStringLiteral("d/a.txt"), "a");
    if (!startWithDrive())
        return;
    const QByteArray garbage = QByteArray("this is no database ") + QByteArray(3000, '\x17');
    QDir().mkpath(databaseFolder());
    root.writeFile(database().mid(root.path().size() + 1), garbage);
    giveTree(volume + QStringLiteral("/KavoraLocal"));

    ASSERT_EQ(completionStatus(backUpToDrive()), 0);
    EXPECT_EQ(readAll(database()), garbage);
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(QStringLiteral("The local backup database %1 on the destination could not record 1 "
                                                    "backed-up files: ").arg(database())))
        << interactive.toStdString();
    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    EXPECT_TRUE(filesBelow(volume + QStringLiteral("/KavoraLocal/acc/") + computer).values().contains(QByteArray("a")));

    const QList<Progress> messages = restoreFromDrive(QStringLiteral("/%1%2").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(completionStatus(messages), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Search did fail with error with error string %1: file is "
                                                                      "encrypted or is not a database").arg(database())));
    EXPECT_TRUE(filesBelow(restoreFolder()).isEmpty());
    EXPECT_EQ(readAll(database()), garbage);
}

// The application's request to take files out of the drive's backup
// takes a folder with all below it and a single file, rows and copies, and
// leaves the rest: copies left behind would keep their space and come back
// at the next re-index.
TEST_F(LocalBackup, RecordsTakenOutOfTheDrivesDatabaseAreGoneAndTheRestStays)
{
    for (const QString &name : {QStringLiteral("gone/a.txt"), QStringLiteral("gone/deeper/b.txt"), QStringLiteral("gone2/c.txt"),
                                QStringLiteral("kept/d.txt"), QStringLiteral("kept/e.txt")})
        addFile(name, name.toUtf8());
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0);
    const QString base = QStringLiteral("/%1%2/").arg(computerOnDrive(), data());
    ASSERT_EQ(storedPaths().size(), 5);
    const QString computerFolder = volume + QStringLiteral("/KavoraLocal/acc/") + computerOnDrive();
    const QMap<QString, QByteArray> filesOnDrive = filesBelow(computerFolder);

    client.send(QStringLiteral("DeleteFilesFromDB"),
                {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                 {QStringLiteral("Location"), QStringLiteral("Local")},
                 {QStringLiteral("deleteArray"), QStringList{base + QStringLiteral("gone/"), base + QStringLiteral("kept/e.txt")}}});
    // The daemon's line comes after the copies and the rows are gone.
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: 2 paths taken out of the local backup database of acc"));
    }, 20000));
    const QStringList kept = {base + QStringLiteral("gone2/c.txt"), base + QStringLiteral("kept/d.txt")};
    EXPECT_EQ(storedPaths(), kept);
    const QList<QByteArray> left = filesBelow(computerFolder).values();
    for (const char *name : {"gone/a.txt", "gone/deeper/b.txt", "kept/e.txt"})
        EXPECT_FALSE(left.contains(QByteArray(name))) << name << " is still on the drive";
    for (const char *name : {"gone2/c.txt", "kept/d.txt"}) {
        EXPECT_TRUE(filesOnDrive.values().contains(QByteArray(name))) << name;
        EXPECT_TRUE(left.contains(QByteArray(name))) << name << " went with the others";
    }

    const QVariantMap rebuilt = reindex();
    EXPECT_EQ(rebuilt.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << rebuilt.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(storedPaths(), kept) << "a re-index brings nothing deleted back";
}

// Requests to take records out that arrive together are answered side by
// side, each writing the drive's one database: every request's records are
// gone, and none of the others.
TEST_F(LocalBackup, RequestsArrivingTogetherEachTakeTheirRecordsOut)
{
    constexpr int kRequests = 6;
    for (int i = 0; i < kRequests; ++i)
        for (const char *name : {"gone.txt", "kept.txt"})
            addFile(QStringLiteral("f%1/%2").arg(i).arg(QLatin1String(name)), QByteArray::number(i) + name);
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0);
    ASSERT_EQ(storedPaths().size(), 2 * kRequests);
    const QString base = QStringLiteral("/%1%2/").arg(computerOnDrive(), data());
    QStringList kept;
    for (int i = 0; i < kRequests; ++i) {
        client.send(QStringLiteral("DeleteFilesFromDB"),
                    {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("Location"), QStringLiteral("Local")},
                     {QStringLiteral("deleteArray"), QStringList{base + QStringLiteral("f%1/gone.txt").arg(i)}}});
        kept << base + QStringLiteral("f%1/kept.txt").arg(i);
    }
    kept.sort();
    // The database is read here only once every request has ended: this
    // process is root, and its connection opened while the daemon's, under
    // the user's rights, come and go would make the log's files root's.
    const auto ended = [&] {
        const QString daemon = trace("DaemonTrace.log");
        return daemon.count(QLatin1String("DeleteFilesFromDB: 1 paths taken out of the local backup database of acc"))
            + daemon.count(QLatin1String("DeleteFilesFromDB: the local backup database of acc was not changed"));
    };
    EXPECT_TRUE(waitFor([&] { return ended() == kRequests; }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: the local backup database of acc was not changed")))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(storedPaths(), kept);
}

// A folder-version restore from the drive finds the folder's files in the
// drive's database and brings the whole tree back.
TEST_F(LocalBackup, AFolderVersionRestoreFromTheDriveBringsTheFolderBack)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/deep/b.txt"), QStringLiteral("Docs/c d.txt")}) {
        contents.insert(name, name.toUtf8() + " body");
        addFile(name, contents.value(name));
    }
    addFile(QStringLiteral("Docs2/not-asked.txt"), "x");
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());

    const QList<Progress> messages = restoreFolderVersionFromDrive(QStringLiteral("/%1%2/Docs").arg(computer, data()), 0);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").toStdString();
    // The folder comes back below the restore folder by its name.
    EXPECT_EQ(filesBelow(restoreFolder()), contents) << trace("InteractiveTrace.log").toStdString();
}

// A restore from the drive into the folder the files came from, over a note
// edited since its backup, as each answer to the restore page's question
// has it: the edit is never lost without the user's say, an unchanged file
// is already present, a file gone from the folder comes back, the items
// land where a restore from the account puts them (the folder by its name
// below the restore folder), no hidden folder stays, and the completion
// counts what became of the edited note.
TEST_F(LocalBackup, ARestoreIntoTheFolderItCameFromKeepsReplacesOrSkipsANoteEditedSince)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    const QString same = addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    const QString gone = addFile(QStringLiteral("Notes/gone.txt"), "taken away since", 1600000000);
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    const QString notes = data() + QStringLiteral("/Notes");
    QList<EditedNoteCase> cases = editedNoteCases();
    cases.append({"keepBoth", "edited after the backup", 1, 0, 1, 0, 1});
    for (const EditedNoteCase &c : std::as_const(cases)) {
        SCOPED_TRACE(c.choice ? c.choice : "no choice");
        removeCopiesBesideTheNote(notes);
        addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
        QFile::remove(gone);
        QVariantMap choice;
        if (c.choice)
            choice.insert(QStringLiteral("existingFileChoice"), QLatin1String(c.choice));
        const QList<Progress> messages = restoreFromLocalDrive(volume, QStringLiteral("/%1%2").arg(computer, notes), data(), 2, choice);
        ASSERT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").right(4000).toStdString();
        EXPECT_EQ(readAll(same), QByteArray("never changed"));
        EXPECT_EQ(readAll(gone), QByteArray("taken away since"));
        EXPECT_EQ(QFileInfo(gone).ownerId(), kAliceUid);
        expectEditedNoteOutcome(c, notes, completionStats(messages), 1, kAliceUid);
        EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 3 + c.beside) << "no second name left behind";
        EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Notes")})
            << "nothing but the folder itself below the restore folder";
    }
}

// A drive too small for the set: the run fails with its reason, the files
// on the computer keep every byte, nothing on the drive is half-written,
// and once the drive has room the next run records every file.
TEST_F(LocalBackup, ADriveThatFillsUpEndsWithItsReasonAndTheNextRunCompletes)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("a-small.txt"), QStringLiteral("b-big.bin"), QStringLiteral("c-big.bin")}) {
        contents.insert(name, name.startsWith(QLatin1Char('a')) ? QByteArray("small") : QByteArray(900 * 1024, name.at(0).toLatin1()));
        addFile(name, contents.value(name));
    }
    if (!startWithDrive("1m"))
        return;
    const QList<Progress> full = backUpToDrive();
    ASSERT_FALSE(full.isEmpty());
    EXPECT_EQ(completionStatus(full), 1);
    EXPECT_TRUE(full.last().data().value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString().contains(
        QLatin1String("Not enough free space on device.")))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(data()), contents);
    expectNoCutShortCopies(contents);

    ASSERT_TRUE(drive.resize("64m"));
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    QStringList expected;
    for (const QString &name : contents.keys())
        expected << QStringLiteral("/%1%2/%3").arg(computerOnDrive(), data(), name);
    EXPECT_EQ(storedPaths(), expected);
}

// The drive is unplugged while the backup runs: the run ends with its
// reason, the computer's files keep every byte, nothing on the drive is
// cut short, and once the drive is back the next run records every file.
TEST_F(LocalBackup, ADriveUnpluggedMidRunEndsTheRunAndTheNextRunCompletes)
{
    // Half of 100 kB/s: the run lasts seconds, long enough to unplug in.
    slowTransfers(100000, 50);
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        contents.insert(name, QByteArray(20000, char('a' + i)));
        addFile(name, contents.value(name));
    }
    signIn();
    volume = root.filePath(QStringLiteral("media/Drive"));
    const QString image = root.filePath(QStringLiteral("drive.img"));
    if (!drive.plugImage(image, volume))
        GTEST_SKIP() << "no loop mounts here";
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrivePermissionCheck.txt"), "1");
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), volume.toUtf8());
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/LocalBackupset.plist"), QVariantList{data()});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationType"), 1);
    request.insert(QStringLiteral("operationDetailedType"), 8);
    sendOperation(request);
    ASSERT_FALSE(readUntil(1, 60000).isEmpty());
    drive.detach();
    const QList<Progress> unplugged = readUntil(6, 180000);
    ASSERT_FALSE(unplugged.isEmpty()) << trace("InteractiveTrace.log").toStdString() << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(completionStatus(unplugged), 1);
    EXPECT_TRUE(unplugged.last().data().value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString().contains(
        QLatin1String("Local backup failed as the target disk was ejected. Load the disk to continue with backup.")))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(data()), contents);

    ASSERT_TRUE(drive.plugImage(image, volume));
    expectNoCutShortCopies(contents);
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    QStringList expected;
    for (const QString &name : contents.keys())
        expected << QStringLiteral("/%1%2/%3").arg(computerOnDrive(), data(), name);
    EXPECT_EQ(storedPaths(), expected);
}

// A drive that already holds another account's backup: this account's
// backup and restore keep to its own folder, and the other account's
// files and database keep every byte.
TEST_F(LocalBackup, AnotherAccountsBackupOnTheDriveStaysAsItWas)
{
    addFile(QStringLiteral("mine.txt"), "mine");
    if (!startWithDrive())
        return;
    const QMap<QString, QByteArray> before = plantAnotherAccountsBackup(volume);

    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(storedPaths(), QStringList{QStringLiteral("/%1%2/mine.txt").arg(computerOnDrive(), data())});
    ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/mine.txt")));
    ASSERT_FALSE(restoreFromDrive(QStringLiteral("/%1%2").arg(computerOnDrive(), data())).isEmpty());
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())), (QMap<QString, QByteArray>{{QStringLiteral("mine.txt"), "mine"}}));
    EXPECT_EQ(filesBelow(volume + QStringLiteral("/KavoraLocal/bob")), before);
}

namespace {

// A closed journal of the drive's database as the application leaves one
// (a file it took away, a file it added), owned by the profile's user. Like
// the application, it is written under another name and renamed into place
// once closed: the periodic pass opens every journal it finds, and a
// journal it held open while this (root) closed it would keep root's
// write-ahead log beside it, which the pass, with the user's rights, can
// never open.
void writeDriveJournal(const QString &path, const QList<QVariantList> &rows, uid_t owner)
{
    const QString writing = path + QStringLiteral(".writing");
    SqlDatabase journal;
    ASSERT_TRUE(journal.open(writing, nullptr, KVDatabaseKey::databaseKey()));
    ASSERT_TRUE(journal.exec(QStringLiteral(
        "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key collate nocase,FILE_LMD char(256),FILE_SIZE "
        "__int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
        "char(50), SYNC_DATE char(50),VERSION integer(3),FOLDER_ID char(1024),MPC char(50),ENC_NAME char(1024))")));
    for (const QVariantList &row : rows)
        ASSERT_TRUE(journal.exec(QStringLiteral("INSERT INTO FILE_TABLE_TEMP VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"), row));
    journal.close();
    ASSERT_FALSE(QFile::exists(writing + QStringLiteral("-wal")));
    ASSERT_EQ(::chown(QFile::encodeName(writing).constData(), owner, owner), 0);
    ASSERT_TRUE(QFile::rename(writing, path));
}

} // namespace

// A journal left on the drive by the application is merged into the drive's
// database by the daemon's periodic pass over the console profile's
// destinations, and is gone afterwards.
TEST_F(LocalBackup, AJournalLeftOnTheDriveIsMergedByThePeriodicPass)
{
    addFile(QStringLiteral("kept.txt"), "kept");
    addFile(QStringLiteral("taken/away.txt"), "away");
    signIn();
    attachDrive();
    if (IsSkipped() || HasFatalFailure())
        return;
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerOnDrive();
    const QString away = QStringLiteral("/%1%2/taken/away.txt").arg(computer, data());
    const QString added = QStringLiteral("/%1%2/taken/added.txt").arg(computer, data());
    ASSERT_TRUE(storedPaths().contains(away));

    const QString journal = databaseFolder() + QStringLiteral("/2026-12-01 10:00:00 +0000.trt");
    writeDriveJournal(journal, {{away, QStringLiteral("NA"), 0, QString(), QString(), false, QStringLiteral("DELETE"),
                                 QString(), QString(), QString(), QString(), QString(), QString()},
                                {added, QStringLiteral("12/01/2026 10:00:00"), 5, QStringLiteral("NA"), QStringLiteral("NA"),
                                 false, QStringLiteral("INSERT"), QStringLiteral("NA"), QStringLiteral("NA"), 1,
                                 QStringLiteral("77"), computer, QStringLiteral("added.txt")}},
                      kAliceUid);
    // One still being written waits.
    const QString open = databaseFolder() + QStringLiteral("/2026-12-01 11:00:00 +0000.trt.progress");
    writeDriveJournal(open, {}, kAliceUid);

    ASSERT_TRUE(waitFor([&] { return !QFile::exists(journal); }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const QStringList paths = storedPaths();
    EXPECT_FALSE(paths.contains(away));
    EXPECT_TRUE(paths.contains(added));
    EXPECT_TRUE(paths.contains(QStringLiteral("/%1%2/kept.txt").arg(computer, data())));
    EXPECT_TRUE(QFile::exists(open));
    // The database stays alice's: root wrote it with her rights.
    EXPECT_EQ(QFileInfo(database()).ownerId(), kAliceUid);
}

// Re-indexing rebuilds a database that was lost to corruption from the
// backup on the drive alone: the same rows as the backup wrote, owned by
// the profile's user, and a restore from the drive finds every file again.
TEST_F(LocalBackup, ReindexingRebuildsTheDrivesDatabaseFromTheBackupAlone)
{
    QMap<QString, QByteArray> contents;
    const QStringList names = {QStringLiteral("top.txt"), QStringLiteral("with spaces/a file.txt"),
                               QStringLiteral("Ünïcødé/фото №1.txt"), QStringLiteral("deep/1/2/f.dat")};
    for (int i = 0; i < names.size(); ++i) {
        contents.insert(names[i], QByteArray("content ") + QByteArray::number(i));
        addFile(names[i], contents[names[i]], 1600000000 + i * 1000);
    }
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QList<QVariantList> written = fileRows();
    ASSERT_EQ(written.size(), names.size());
    root.writeFile(database().mid(root.path().size() + 1), QByteArray("this is no database ") + QByteArray(3000, '\x17'));
    ASSERT_EQ(::chown(QFile::encodeName(database()).constData(), kAliceUid, kAliceUid), 0);

    const QVariantMap answer = reindex();
    ASSERT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("Files")).toInt(), names.size());
    EXPECT_EQ(fileRows(), written);
    EXPECT_EQ(QFileInfo(database()).ownerId(), kAliceUid);
    EXPECT_FALSE(QFile::exists(databaseFolder() + QStringLiteral("/acc_reindex.trenc")));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Reindexing=> Finished: 4 files in ") + database()));

    ASSERT_TRUE(QDir(data()).removeRecursively());
    ASSERT_FALSE(restoreFromDrive(QStringLiteral("/%1%2").arg(computerOnDrive(), data())).isEmpty());
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())), contents) << trace("InteractiveTrace.log").toStdString();
}

// A daemon killed while it wrote the drive's database leaves the file's
// log ("-wal") and its index ("-shm") beside it: the rebuilt database takes
// the old one's place without them, since frames of the old file (another
// salt, other pages) replayed into the new one leave it unreadable.
TEST_F(LocalBackup, AReindexAfterAWriteCutShortReplaysNoneOfTheOldDatabasesLog)
{
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b/c.txt")};
    for (const QString &name : names)
        addFile(name, name.toUtf8());
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QList<QVariantList> written = fileRows();
    ASSERT_EQ(written.size(), names.size());

    // The log and its index as a connection leaves them when its process
    // dies in a write: taken while the connection is open, put back after.
    const QStringList companions = {QStringLiteral("-wal"), QStringLiteral("-shm")};
    QMap<QString, QByteArray> leftOver;
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(database(), nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(db.transaction([&] {
            for (int i = 0; i < 300; ++i) {
                if (!db.exec(QStringLiteral("INSERT INTO trfolder (NAME, FILE_LMD, FILE_SIZE, LEVEL_NO) VALUES(?,?,?,?)"),
                             {QStringLiteral("'/cut short %1/'").arg(i), QString(), 1024, 1}))
                    return false;
            }
            return true;
        })) << db.lastError().toStdString();
        for (const QString &suffix : companions)
            leftOver.insert(suffix, readAll(database() + suffix));
    }
    for (auto it = leftOver.cbegin(); it != leftOver.cend(); ++it) {
        ASSERT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        root.writeFile((database() + it.key()).mid(root.path().size() + 1), it.value());
        ASSERT_EQ(::chown(QFile::encodeName(database() + it.key()).constData(), kAliceUid, kAliceUid), 0);
    }

    const QVariantMap answer = reindex();
    ASSERT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    for (const QString &suffix : companions)
        EXPECT_FALSE(QFile::exists(database() + suffix)) << suffix.toStdString();
    SqlDatabase rebuilt;
    ASSERT_TRUE(rebuilt.open(database(), nullptr, KVDatabaseKey::databaseKey())) << rebuilt.lastError().toStdString();
    EXPECT_TRUE(rebuilt.isIntact()) << rebuilt.lastError().toStdString();
    rebuilt.close();
    EXPECT_EQ(fileRows(), written);
}

// A backup on the drive that cannot be read whole gives no new database:
// the drive's database keeps every byte, and the answer says why.
TEST_F(LocalBackup, AReindexThatCannotReadTheBackupKeepsTheDatabase)
{
    addFile(QStringLiteral("a.txt"), "a");
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QByteArray before = readAll(database());
    const QString catalog = volume + QStringLiteral("/KavoraLocal/acc/") + computerOnDrive() + QStringLiteral("/catalog.db");
    ASSERT_TRUE(QFile::exists(catalog));
    QFile broken(catalog);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray("no catalog ") + QByteArray(5000, '\x05'));
    broken.close();

    const QVariantMap answer = reindex();
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The backup on the drive could not be read: ")))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(readAll(database()), before);
    EXPECT_FALSE(QFile::exists(databaseFolder() + QStringLiteral("/acc_reindex.trenc")));
}

// While a re-index runs, the daemon's marker tells the scheduler to start no
// local backup, and a second re-index of the drive is refused; the marker
// goes when the run ends.
TEST_F(LocalBackup, AReindexInProgressIsMarkedAndTakesNoSecondRun)
{
    addFile(QStringLiteral("a.txt"), "a");
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString backup = volume + QStringLiteral("/KavoraLocal/acc");
    root.writeFile(backup.mid(root.path().size() + 1) + QStringLiteral("/faults.json"), R"([{"op": "reindex", "hold": true}])");
    giveTree(backup);
    const QString marker = root.filePath(QStringLiteral("var/lib/kavora/DatabaseReIndexingStatus.plist"));
    ASSERT_FALSE(QFile::exists(marker));

    client.send(QStringLiteral("LocalDatabaseReindex"), {{QStringLiteral("Drive"), volume}});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(backup + QStringLiteral("/.standin-state/held")); }, 30000));
    EXPECT_TRUE(QFile::exists(marker));
    const QVariantMap second = reindex();
    EXPECT_EQ(second.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(second.value(QStringLiteral("Reason")).toString(), QStringLiteral("The drive is being re-indexed already."));

    root.writeFile(backup.mid(root.path().size() + 1) + QStringLiteral("/.standin-state/release"), "");
    const QVariantMap first = nextMessage(QStringLiteral("LocalDatabaseReindex"), 60000);
    EXPECT_EQ(first.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << first.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(first.value(QStringLiteral("Files")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(marker));
}

// A backup to the drive that runs keeps a re-index out, whichever client of
// the account asks: the rebuild would replace the database the backup
// writes. Once the backup has told its end, a re-index asked at once runs.
TEST_F(LocalBackup, AReindexWaitsForARunningBackupToTheDrive)
{
    addFile(QStringLiteral("a.txt"), "a");
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString backup = volume + QStringLiteral("/KavoraLocal/acc");
    // The upload's store is the computer's folder on the drive.
    const QString store = backup + QLatin1Char('/') + computerOnDrive();
    addFile(QStringLiteral("b.txt"), "b");
    root.writeFile(store.mid(root.path().size() + 1) + QStringLiteral("/faults.json"), R"([{"op": "upload", "file": 1, "hold": true}])");
    giveTree(backup);

    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationType"), 1);
    request.insert(QStringLiteral("operationDetailedType"), 8);
    sendOperation(request);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(store + QStringLiteral("/.standin-state/held")); }, 60000))
        << trace("InteractiveTrace.log").toStdString();
    const QVariantMap refused = reindex();
    EXPECT_EQ(refused.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(refused.value(QStringLiteral("Reason")).toString(), QStringLiteral("A backup to a drive is in progress. Try later."));

    root.writeFile(store.mid(root.path().size() + 1) + QStringLiteral("/.standin-state/release"), "");
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").toStdString();
    // The operation leaves the daemon's hands just after its completion
    // report: the re-index is not refused for that moment.
    const QVariantMap answer = reindex();
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("Files")).toInt(), 2);
}

// Databases below "LDBNEW" (a deduplicated account's layout) on the drive
// of an account without deduplication are not rebuilt: the answer says why
// and nothing is written.
TEST_F(LocalBackup, ADeduplicatedLayoutOnTheDriveIsNotReindexed)
{
    addFile(QStringLiteral("a.txt"), "a");
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString backup = volume + QStringLiteral("/KavoraLocal/acc");
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral("/LDBNEW/device-1")));
    giveTree(backup);
    const QMap<QString, QByteArray> before = filesBelowButDatabaseSidecars(backup);

    const QVariantMap answer = reindex();
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(),
              QStringLiteral("The local backup on the drive is laid out for a deduplicated account, which this account is not: "
                             "its databases are left as they are."));
    EXPECT_EQ(filesBelowButDatabaseSidecars(backup), before);
}

// A deduplicated account's backup on the drive is recorded in the database
// of its computer below "LDBNEW": the restore page lists it from there,
// computer folder first, the files come back from the drive, records taken
// out of it go from that database alone, and a re-index rebuilds it.
TEST_F(LocalBackup, ADeduplicatedAccountsDriveIsListedRestoredTrimmedAndReindexedThroughItsComputersDatabase)
{
    const QMap<QString, QByteArray> contents = {{QStringLiteral("a/b.txt"), "bbb"},
                                                {QStringLiteral("a/c d.txt"), "cc dd"},
                                                {QStringLiteral("e.txt"), "eeeee"}};
    if (!startDeduplicatingWithDrive(contents))
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    const QString computerDatabase = volume + QStringLiteral("/KavoraLocal/acc/LDBNEW/%1/acc.trenc").arg(computer);
    ASSERT_TRUE(QFileInfo(computerDatabase).isFile());

    const auto list = [&](const QString &folder) {
        client.send(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), volume}, {QStringLiteral("Folder"), folder}});
        return nextMessage(QStringLiteral("LocalRestoreListing"), 20000);
    };
    const auto names = [](const QVariantMap &answer) {
        QStringList found;
        for (const QVariant &entry : answer.value(QStringLiteral("Entries")).toList())
            found << entry.toMap().value(QStringLiteral("name")).toString() + QLatin1Char(':')
                         + entry.toMap().value(QStringLiteral("FileType")).toString();
        return found;
    };
    const QVariantMap top = list(QString());
    EXPECT_EQ(top.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << top.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(names(top), QStringList{computer + QStringLiteral(":D")});
    const QString dataFolder = computer + data();
    EXPECT_EQ(names(list(dataFolder)), (QStringList{QStringLiteral("a:D"), QStringLiteral("e.txt:F")}));
    EXPECT_EQ(names(list(dataFolder + QStringLiteral("/a"))), (QStringList{QStringLiteral("b.txt:F"), QStringLiteral("c d.txt:F")}));
    // A folder that climbs out of the drive's databases is refused.
    for (const QString &bad : {QStringLiteral("../acc/LDB"), QStringLiteral("./x")}) {
        const QVariantMap refused = list(bad);
        EXPECT_EQ(refused.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << bad.toStdString();
    }

    ASSERT_TRUE(QDir(data()).removeRecursively());
    ASSERT_FALSE(restoreFromDrive(QLatin1Char('/') + dataFolder).isEmpty());
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())), contents) << trace("InteractiveTrace.log").toStdString();

    client.send(QStringLiteral("DeleteFilesFromDB"),
                {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                 {QStringLiteral("Location"), QStringLiteral("Local")},
                 {QStringLiteral("deleteArray"), QStringList{QStringLiteral("/%1/a/").arg(dataFolder)}}});
    EXPECT_TRUE(waitFor([&] { return names(list(dataFolder)) == QStringList{QStringLiteral("e.txt:F")}; }, 20000))
        << names(list(dataFolder)).join(u' ').toStdString() << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: 1 paths taken out of the local backup database of acc")));

    // A re-index rebuilds the computer's database from the backup alone:
    // the deleted folder's copies went with its rows, so it stays gone.
    const QVariantMap rebuilt = reindex();
    EXPECT_EQ(rebuilt.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << rebuilt.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(rebuilt.value(QStringLiteral("Files")).toInt(), 1);
    EXPECT_EQ(names(list(dataFolder)), QStringList{QStringLiteral("e.txt:F")});
    EXPECT_FALSE(QFileInfo::exists(databaseFolder())) << "no database of an account without deduplication was made";
}

// The application asks a deduplicated account's drive backup and its
// restore as such (server type 1), and the restore page names what it
// restores by the paths the drive's database lists, computer folder first:
// the files come back byte for byte, below the computer's folder in the
// restore's destination. The copies lie in the computer's
// folder that those paths and the database name; a drive an earlier
// backup filled keeps them in the server-root folder its index names for
// the computer, and restores from there as well, also after a re-index.
class LocalBackupDeduplicated : public LocalBackup, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LocalBackupDeduplicated, ADriveBackupMadeAsTheApplicationAsksRestoresAsThePageAsks)
{
    const bool earlierLayout = GetParam();
    const QMap<QString, QByteArray> contents = {{QStringLiteral("Docs/a.txt"), "first"},
                                                {QStringLiteral("Docs/deep/b c.txt"), QByteArray(70000, 'b')},
                                                {QStringLiteral("top.txt"), "top"}};
    if (!startDeduplicatingWithDrive(contents))
        return;
    QVariantMap backup = backupRequest();
    backup.insert({{QStringLiteral("operationType"), 1}, {QStringLiteral("operationDetailedType"), 8}, {QStringLiteral("serverType"), 1}});
    sendOperation(backup);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").toStdString();

    const QString account = volume + QStringLiteral("/KavoraLocal/acc");
    const QList<KVDatabasePathsIndex::Entry> index = KVDatabasePathsIndex::entries(readAll(account + QStringLiteral("/dbpaths.xml")));
    ASSERT_EQ(index.size(), 1);
    const QString computer = index.first().computer();
    ASSERT_FALSE(computer.isEmpty());
    EXPECT_TRUE(QFileInfo(account + index.first().dbPath).isFile());
    EXPECT_EQ(computerOnDrive().toStdString(), computer.toStdString()) << "the copies lie in the folder the database names";
    if (earlierLayout) {
        ASSERT_EQ(index.first().serverRoot, QStringLiteral("/srv-root"));
        ASSERT_TRUE(QDir(account).rename(computer, QStringLiteral("srv-root")));
    }

    ASSERT_TRUE(QDir(data()).removeRecursively());
    QDir().mkpath(restoreFolder());
    giveTree(restoreFolder());
    const QVariantList ticked = {
        QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2/Docs").arg(computer, data())}, {QStringLiteral("FileType"), QStringLiteral("Folder")}},
        QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2/top.txt").arg(computer, data())}, {QStringLiteral("FileType"), QStringLiteral("File")},
                    {QStringLiteral("FileSize"), 3}}};
    const QVariantMap restore = deduplicatedLocalRestoreRequest(volume, ticked, restoreFolder());
    sendOperation(restore);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").right(4000).toStdString();
    // A deduplicated account's restore puts its items below the computer's
    // folder, each by its name, as its restores from the account do.
    const QString restored = QStringLiteral("%1/%2").arg(restoreFolder(), computer);
    EXPECT_EQ(filesBelow(restored), contents) << filesBelow(restoreFolder()).keys().join(u' ').toStdString()
                                              << trace("InteractiveTrace.log").right(6000).toStdString();
    for (const QString &name : contents.keys())
        EXPECT_EQ(QFileInfo(restored + QLatin1Char('/') + name).ownerId(), kAliceUid) << name.toStdString();
    if (!earlierLayout)
        return;

    // A re-index files the copies of the server-root folder under the
    // computer the index names, and they restore as before.
    const QVariantMap rebuilt = reindex();
    EXPECT_EQ(rebuilt.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << rebuilt.value(QStringLiteral("Reason")).toString().toStdString();
    client.send(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), volume}, {QStringLiteral("Folder"), QString()}});
    QStringList computers;
    for (const QVariant &entry : nextMessage(QStringLiteral("LocalRestoreListing"), 20000).value(QStringLiteral("Entries")).toList())
        computers << entry.toMap().value(QStringLiteral("name")).toString();
    EXPECT_EQ(computers, QStringList{computer});
    ASSERT_TRUE(QDir(restoreFolder()).removeRecursively());
    QDir().mkpath(restoreFolder());
    giveTree(restoreFolder());
    sendOperation(restore);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_EQ(filesBelow(restored), contents) << trace("InteractiveTrace.log").right(6000).toStdString();

    // Deleting a folder takes its copies out of the server-root folder
    // they lie in, so a re-index does not bring it back.
    client.send(QStringLiteral("DeleteFilesFromDB"),
                {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                 {QStringLiteral("Location"), QStringLiteral("Local")},
                 {QStringLiteral("deleteArray"), QStringList{QStringLiteral("/%1%2/Docs/").arg(computer, data())}}});
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: 1 paths taken out of the local backup database of acc"));
    }, 30000)) << trace("DaemonTrace.log").right(3000).toStdString();
    const QList<QByteArray> left = filesBelow(account + QStringLiteral("/srv-root")).values();
    EXPECT_FALSE(left.contains(QByteArray("first")) || left.contains(QByteArray(70000, 'b'))) << "a copy of Docs is still on the drive";
    EXPECT_TRUE(left.contains(QByteArray("top")));
    const QVariantMap trimmed = reindex();
    EXPECT_EQ(trimmed.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << trimmed.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(trimmed.value(QStringLiteral("Files")).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LocalBackupDeduplicated, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &layout) {
                             return layout.param ? std::string("InTheServerRootFolderOfAnEarlierBackup") : std::string("InTheComputersFolder");
                         });
