// A hostile local user plants links on her own backup drive, where the root
// daemon keeps the account's local backup database: the database folder or
// the database file points at root's private folder or into it. A local backup
// then runs: nothing of root's may change, and the backup ends with its
// report and the reason its files were not recorded.
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/OpenGate.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "tests/e2e/Support/UserAttributes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DriveLink
{
    const char *name;
    const char *linkAt; // below the account's folder on the drive
    bool atFile;        // the link points at a file yet to be made in root's folder, else at the folder
};

class HostileDrive : public RealUsersDaemonFixture, public ::testing::WithParamInterface<DriveLink>
{
protected:
    QString rootSecrets() const { return root.filePath(QStringLiteral("secrets")); }

    void makeRootSecrets()
    {
        QDir().mkpath(rootSecrets());
        QFile out(rootSecrets() + QStringLiteral("/secret.trenc"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("SECRET-OF-ROOT\n");
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(rootSecrets()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(out.fileName()).constData(), 0600), 0);
    }

    // alice's own drive, chosen as the profile's local destination.
    void attachDrive()
    {
        volume = root.filePath(QStringLiteral("media/AliceDrive"));
        QDir().mkpath(volume);
        const QByteArray options = QByteArray("size=32m,mode=0755,uid=") + QByteArray::number(alice.uid) + ",gid="
                                   + QByteArray::number(alice.gid);
        if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, options.constData()) != 0)
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        mounted = true;
        root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrivePermissionCheck.txt"), "1");
        root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), volume.toUtf8());
        writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/LocalBackupset.plist"), QVariantList{data()});
    }

    // Signs in, attaches the drive and makes root's secrets; false when the
    // test cannot go on.
    bool prepare()
    {
        signIn();
        // Her application's ping recorded her as the account's.
        recordChannelAccount(alice.uid);
        attachDrive();
        if (IsSkipped() || HasFatalFailure())
            return false;
        handOverToAlice(home());
        makeRootSecrets();
        return !HasFatalFailure();
    }

    // The link is alice's, on her drive.
    void plant(const DriveLink &link)
    {
        const QString at = volume + QStringLiteral("/KavoraLocal/acc/") + QLatin1String(link.linkAt);
        QDir().mkpath(QFileInfo(at).path());
        for (QString path = QFileInfo(at).path(); path.size() > volume.size(); path = QFileInfo(path).path())
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
        const QString target = link.atFile ? rootSecrets() + QStringLiteral("/made-by-root.trenc") : rootSecrets();
        ASSERT_TRUE(QFile::link(target, at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }

    // prepare(), and the drive's database folder a link to root's folder,
    // which holds a database of root's with one file row (/Mac/x.txt);
    // false when the test cannot go on.
    bool prepareWithLinkToRootsDatabase()
    {
        if (!prepare())
            return false;
        plantLinkToRootsDatabase();
        return !HasFatalFailure();
    }

    void plantLinkToRootsDatabase()
    {
        LocalKVDatabaseWrapper rootsDatabase;
        QString error;
        ASSERT_TRUE(rootsDatabase.updateMasterDatabaseTable(
            rootSecrets(), QStringLiteral("acc"),
            {QVariant(QVariantList{QStringLiteral("/Mac/x.txt"), QStringLiteral("01/31/2024 10:00:00"), 1, QStringLiteral("NA"),
                                   QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"),
                                   QStringLiteral("F"), QStringLiteral("Mac"), QStringLiteral("e")})},
            QStringLiteral("Insert"), &error))
            << error.toStdString();
        plant(DriveLink{"DatabaseFolderAtRootsFolder", "LDB", false});
    }

    // Asks to take root's database row (/Mac/) out; the daemon says it
    // changed nothing.
    void expectRecordsOfMacKept()
    {
        client.send(QStringLiteral("DeleteFilesFromDB"),
                    {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("Location"), QStringLiteral("Local")},
                     {QStringLiteral("deleteArray"), QStringList{QStringLiteral("/Mac/")}}});
        const auto refused = [&] {
            return trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: the local backup database of acc was not changed"));
        };
        EXPECT_TRUE(waitFor(refused, 20000)) << trace("DaemonTrace.log").toStdString();
    }

    // A backup of data() to the drive as an operation, to its end: its
    // completion status.
    int backUpToTheDrive(const QVariantMap &extra = {})
    {
        QVariantMap backup = backupRequest();
        backup.insert({{QStringLiteral("operationType"), 1}, {QStringLiteral("operationDetailedType"), 8}});
        backup.insert(extra);
        sendOperation(backup);
        return completionStatus(readUntil(6, 60000));
    }

    // prepare(), a deduplicating account and a drive backup of a file of
    // data(), asked with the server type given, to its end; false when the
    // test cannot go on.
    bool backedUpDeduplicated(int serverType)
    {
        addFile(QStringLiteral("a.txt"), "alpha");
        if (!prepare())
            return false;
        makeAccountDeduplicating();
        startDaemon();
        EXPECT_EQ(backUpToTheDrive({{QStringLiteral("serverType"), serverType}}), 0) << trace("InteractiveTrace.log").toStdString();
        jobRecordGone();
        return !HasFailure();
    }

    // Deleting from a drive's backup takes the items' copies off the drive with
    // alice's rights, on both roads: the restore page's, which names the drive,
    // and the one that takes the profile's destination. With the folder of the
    // computer's current copies, and then the computer's folder itself, swapped
    // for a link to root's folder, which holds a file of root's where the
    // deleted copy would lie, root's folder stays as it was and the links stay
    // where alice put them.
    void expectDeletionOfCopiesFollowsNoLink(bool fromRestorePage)
    {
        if (!backedUpDeduplicated(0))
            return;
        const QString computer = computerFolderOnDrive(volume);
        ASSERT_FALSE(computer.isEmpty());
        const struct
        {
            const char *name;
            QString linkAt; // below the account's folder on the drive
            QString rootsCopy;
            // The copy behind the link cannot go, and the row stays; a linked
            // computer folder holds no copies of the account.
            bool done;
        } cases[] = {{"CurrentCopiesFolder", computer + QStringLiteral("/home"), data() + QStringLiteral("/a.txt"), false},
                     {"ComputerFolder", computer, QStringLiteral("/home") + data() + QStringLiteral("/a.txt"), true}};
        for (const auto &planted : cases) {
            SCOPED_TRACE(planted.name);
            const QString at = volume + QStringLiteral("/KavoraLocal/acc/") + planted.linkAt;
            ASSERT_TRUE(QDir(at).removeRecursively());
            const QString rootsCopy = rootSecrets() + planted.rootsCopy;
            QDir().mkpath(QFileInfo(rootsCopy).path());
            QFile copy(rootsCopy);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write("ROOT'S OWN\n");
            copy.close();
            plant(DriveLink{planted.name, qPrintable(planted.linkAt), false});
            const QHash<QString, Item> before = snapshot(rootSecrets());

            QVariantMap request{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                                {QStringLiteral("Location"), QStringLiteral("Local")},
                                {QStringLiteral("deleteArray"), QStringList{QLatin1Char('/') + computer + data() + QStringLiteral("/a.txt")}}};
            if (fromRestorePage)
                request.insert(QStringLiteral("Drive"), volume);
            const qsizetype answered = trace("DaemonTrace.log").count(QLatin1String("DeleteFilesFromDB: "));
            client.send(QStringLiteral("DeleteFilesFromDB"), request);
            if (fromRestorePage) {
                const QVariantMap answer = nextMessage(QStringLiteral("DeleteFilesFromDB"), 30000);
                EXPECT_EQ(answer.value(QStringLiteral("Drive")).toString(), volume);
                EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QLatin1String(planted.done ? "Success" : "Failed"))
                    << answer.value(QStringLiteral("Reason")).toString().toStdString();
            } else {
                EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String("DeleteFilesFromDB: ")) > answered; },
                                         30000));
                const QString last = trace("DaemonTrace.log").section(QLatin1String("DeleteFilesFromDB: "), -1);
                EXPECT_EQ(last.startsWith(QLatin1String("1 paths taken out")), planted.done) << last.toStdString();
            }
            EXPECT_TRUE(snapshot(rootSecrets()) == before);
            EXPECT_TRUE(QFileInfo(at).isSymLink());
        }
        stopDaemon();
    }

    void TearDown() override
    {
        RealUsersDaemonFixture::TearDown();
        if (mounted)
            ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
    }

    QString volume;
    bool mounted = false;
};

} // namespace

TEST_P(HostileDrive, ALinkOnTheDriveLeadsRootsDatabaseWritesNowhere)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    plant(GetParam());
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    EXPECT_GE(backUpToTheDrive(), 0) << "the backup ended with a report";
    jobRecordGone();
    stopDaemon();

    const QHash<QString, Item> after = snapshot(rootSecrets());
    EXPECT_EQ(after.size(), before.size());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        EXPECT_TRUE(before.contains(it.key()) && before.value(it.key()) == it.value())
            << "changed or made in root's folder: " << it.key().toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("on the destination could not record 1 backed-up files")))
        << trace("InteractiveTrace.log").toStdString();
}

// The same links, and the computer's folder a link to root's folder, met
// by a backup to the drive run as a session of its own: the engines write as
// alice and the drive's database is written with her rights, so root's
// folder stays as it was and the session still ends with its report.
TEST_P(HostileDrive, TheDriveSessionFollowsNoLinkOnTheDrive)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    plant(GetParam());
    plant(DriveLink{"ComputerFolderAtRootsFolder", "Office", false});
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                {{QStringLiteral("DriveName"), QFileInfo(volume).fileName()}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(session.last().value(QStringLiteral("operation")).toString(), QStringLiteral("IntLocalBackup"));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntLocalBackup finished for acc alice"); }));
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// A store folder in the set, and the computer's folder on the drive a link
// to root's folder: the attribute lists the session keeps on the drive are
// written by the tool as alice, so root's folder stays as it was.
TEST_F(HostileDrive, TheDriveSessionsAttributeListsFollowNoLink)
{
    addFile(QStringLiteral("Backups.backupdb/Latest/a.txt"), "inner");
    if (!prepare())
        return;
    plant(DriveLink{"ComputerFolderAtRootsFolder", "Office", false});
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                {{QStringLiteral("DriveName"), QFileInfo(volume).fileName()}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_FALSE(readClassicSession().isEmpty());
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Attribute lists of "); }))
        << trace("InteractiveTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// A device session whose small files are staged in alice's folder, where
// she made the staging area a link to root's folder: the staging, the
// batches and the clean-up act with her rights, so root's folder stays as it
// was and the session ends with its report.
TEST_F(HostileDrive, TheDeviceSessionsStagingFollowsNoLink)
{
    addFile(QStringLiteral("small.txt"), "a small file");
    if (!prepare())
        return;
    const QString staging = home() + QStringLiteral("/.local/share/kavora/acc/TempWifzAravevLocation");
    QDir().mkpath(QFileInfo(staging).path());
    ASSERT_TRUE(QFile::link(rootSecrets(), staging));
    ASSERT_EQ(::lchown(QFile::encodeName(staging).constData(), alice.uid, alice.gid), 0);
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                {{QStringLiteral("DriveName"), QFileInfo(volume).fileName()},
                 {QStringLiteral("mpcName"), QStringLiteral("Office")},
                 {QStringLiteral("isWifiDevice"), true}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntLocalBackup finished for acc alice"); }));
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The request to take records out of the drive's database, with the
// database folder a link to root's folder that holds a database of root's:
// root's database keeps every row.
TEST_F(HostileDrive, ARequestToTakeRecordsOutFollowsNoLinkOnTheDrive)
{
    if (!prepareWithLinkToRootsDatabase())
        return;
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    expectRecordsOfMacKept();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The restore page's deletion names the drive it browses: through the
// drive's database folder linked to root's folder, and through a folder of
// alice's home made to look like a drive, whose database folder is such a
// link too, root's database keeps every row and the page is told why.
TEST_F(HostileDrive, TheRestorePagesDeletionFromADriveFollowsNoLink)
{
    if (!prepareWithLinkToRootsDatabase())
        return;
    const QString lookalike = home() + QStringLiteral("/FakeDrive");
    const QString lookalikeAccount = lookalike + QStringLiteral("/KavoraLocal/acc");
    QDir().mkpath(lookalikeAccount);
    ASSERT_TRUE(QFile::link(rootSecrets(), lookalikeAccount + QStringLiteral("/LDB")));
    handOverToAlice(home());
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    const struct
    {
        QString drive;
        QString reason;
    } cases[] = {{volume, QStringLiteral("holds no local backup database")},
                 {lookalike, QStringLiteral("The drive is not an attached volume.")}};
    for (const auto &request : cases) {
        client.send(QStringLiteral("DeleteFilesFromDB"),
                    {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("Location"), QStringLiteral("Local")}, {QStringLiteral("Drive"), request.drive},
                     {QStringLiteral("deleteArray"), QStringList{QStringLiteral("/Mac/")}}});
        const QVariantMap answer = nextMessage(QStringLiteral("DeleteFilesFromDB"), 20000);
        EXPECT_EQ(answer.value(QStringLiteral("Drive")).toString(), request.drive);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << request.drive.toStdString();
        EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().contains(request.reason))
            << answer.value(QStringLiteral("Reason")).toString().toStdString();
    }
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The older database name is given its current one when the restore page
// lists the drive: a link planted under the older name, and a drive index
// that is a link, lead root to rename or rewrite nothing of its own, even
// a file every user may read.
TEST_F(HostileDrive, TheOlderDatabaseNamesMigrationFollowsNoLink)
{
    if (!prepare())
        return;
    const QString readable = root.writeFile(QStringLiteral("etc/kavora/index-of-root.xml"), "<dbpaths>/LDBNEW/Mac/acc_Dedup.trenc</dbpaths>\n");
    ASSERT_EQ(::chmod(QFile::encodeName(readable).constData(), 0644), 0);
    const QString folder = volume + QStringLiteral("/KavoraLocal/acc/LDB");
    QDir().mkpath(folder);
    for (QString path = folder; path.size() > volume.size(); path = QFileInfo(path).path())
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
    const struct
    {
        QString at;
        QString target;
    } links[] = {{folder + QStringLiteral("/acc_Dedup.trenc"), rootSecrets() + QStringLiteral("/secret.trenc")},
                 {volume + QStringLiteral("/KavoraLocal/dbpaths.xml"), readable}};
    for (const auto &link : links) {
        ASSERT_TRUE(QFile::link(link.target, link.at));
        ASSERT_EQ(::lchown(QFile::encodeName(link.at).constData(), alice.uid, alice.gid), 0);
    }
    const QHash<QString, Item> before = snapshot(rootSecrets());
    const QByteArray index = readAll(readable);

    startDaemon();
    client.send(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), volume}, {QStringLiteral("Folder"), QString()}});
    const QVariantMap answer = nextMessage(QStringLiteral("LocalRestoreListing"), 20000);
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
    EXPECT_EQ(readAll(readable), index);
    EXPECT_TRUE(QFileInfo(links[0].at).isSymLink()) << "a link is no database to rename";
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/acc.trenc")));
    EXPECT_TRUE(QFileInfo(links[1].at).isSymLink()) << "the index link is not replaced either";
}

TEST_F(HostileDrive, TheRestorePagesDeletionOfCopiesFollowsNoLinkInTheComputerFolder)
{
    expectDeletionOfCopiesFollowsNoLink(true);
}

TEST_F(HostileDrive, TheDestinationsDeletionOfCopiesFollowsNoLinkInTheComputerFolder)
{
    expectDeletionOfCopiesFollowsNoLink(false);
}

// The drive's index of its databases lies on her drive, and a deletion of
// copies reads it on a thread of the daemon's shared pool: a pipe she puts
// at its name must not hold that thread, nor a sparse file that says it
// holds a gigabyte grow the daemon by what it says. Each deletion is
// answered, and the trace says the index was not read.
TEST_F(HostileDrive, APipeAtTheDrivesIndexHoldsNoDeletionOfCopies)
{
    // A file of the backup for each deletion: a deletion takes its file out
    // of the database, and the next would stop there, short of the index.
    addFile(QStringLiteral("b.txt"), "beta");
    if (!backedUpDeduplicated(0))
        return;
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    const QString index = volume + QStringLiteral("/KavoraLocal/acc/dbpaths.xml");
    constexpr qint64 kSparseBytes = qint64(1) << 30;
    const struct
    {
        const char *what;
        bool pipe; // else a sparse file of kSparseBytes, past the index's bound
        const char *deleted;
    } plantings[] = {{"a pipe", true, "/a.txt"}, {"a sparse file of a gigabyte", false, "/b.txt"}};
    for (const auto &planting : plantings) {
        SCOPED_TRACE(planting.what);
        if (planting.pipe)
            PlantedFiles::plantPipe(index, {alice.uid, alice.gid});
        else
            PlantedFiles::plantSparseFile(index, kSparseBytes, {alice.uid, alice.gid});
        if (HasFatalFailure())
            return;
        if (daemon.state() == QProcess::NotRunning)
            ASSERT_NO_FATAL_FAILURE(startDaemon());
        const QString refused = QStringLiteral("the drive's database index %1 is not read").arg(index);
        const qsizetype refusedBefore = trace("DaemonTrace.log").count(refused);

        client.send(QStringLiteral("DeleteFilesFromDB"),
                    {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("Location"), QStringLiteral("Local")}, {QStringLiteral("Drive"), volume},
                     {QStringLiteral("deleteArray"), QStringList{QLatin1Char('/') + computer + data() + QLatin1String(planting.deleted)}}});
        const QVariantMap answer = nextMessage(QStringLiteral("DeleteFilesFromDB"), 30000);
        EXPECT_FALSE(answer.isEmpty()) << "the deletion waits on what she put at the drive's index";
        if (answer.isEmpty() && planting.pipe) {
            // A writer lets the held reader go, so that the daemon can end.
            const int writer = ::open(QFile::encodeName(index).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        } else if (!answer.isEmpty()) {
            EXPECT_EQ(trace("DaemonTrace.log").count(refused), refusedBefore + 1) << trace("DaemonTrace.log").right(3000).toStdString();
        }
        if (!planting.pipe && daemon.state() == QProcess::Running) {
            const qint64 peakKilobytes = PlantedFiles::statusKilobytes(daemon.processId(), "VmHWM");
            ASSERT_GT(peakKilobytes, 0) << "the daemon's peak resident size was not read";
            EXPECT_LT(peakKilobytes * 1024, kSparseBytes / 8) << "the daemon read what she said";
        }
        stopDaemon();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(index).constData(), &info), 0);
        EXPECT_EQ(planting.pipe ? S_ISFIFO(info.st_mode) : S_ISREG(info.st_mode) && info.st_size == kSparseBytes, true)
            << "what she put there stays hers";
    }
}

// A restore from the drive whose database folder is a link to root's
// folder holding a database of root's: the restore finds nothing there,
// restores nothing, and root's folder stays as it was.
TEST_F(HostileDrive, ARestoreFromTheDriveReadsNoDatabaseALinkPointsAt)
{
    if (!prepareWithLinkToRootsDatabase())
        return;
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    const QString into = home() + QStringLiteral("/FromDrive");
    QDir().mkpath(into);
    ASSERT_EQ(::chown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
    QVariantMap request = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), into},
            {QStringLiteral("localBackupDestination"), volume},
            {QStringLiteral("restoreSetSize"),
             QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Mac")}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});
    request.insert(QStringLiteral("operationType"), 3);
    sendOperation(request);
    const QList<Progress> messages = readUntil(6, 60000);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(completionStatus(messages), 0);
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("number of inputFile")))
        << trace("InteractiveTrace.log").toStdString();
    jobRecordGone();
    stopDaemon();
    EXPECT_TRUE(filesBelow(into).isEmpty());
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The same link met by a restore from the drive run as a session of its
// own ("IntRestore" for a local restore): the drive's database is read with
// alice's rights, so root's database names nothing, no engine starts, and
// root's folder stays as it was.
TEST_F(HostileDrive, TheDriveRestoreSessionReadsNoDatabaseALinkPointsAt)
{
    if (!prepareWithLinkToRootsDatabase())
        return;
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    const QString into = home() + QStringLiteral("/FromDrive");
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("isLocalRestore"), true},
                 {QStringLiteral("destDrive"), QFileInfo(volume).fileName()},
                 {QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), into},
                              {QStringLiteral("restoreFilesSize"),
                               QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Mac/x.txt")},
                                                        {QStringLiteral("FileType"), QStringLiteral("File")}},
                                            QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Mac")},
                                                        {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(session.last().value(QStringLiteral("operation")).toString(), QStringLiteral("IntLocalRestore"));
    EXPECT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("FailWithError"));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntRestore finished for acc alice"); }));
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Start Engine"))) << trace("InteractiveTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(filesBelow(into).isEmpty());
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// A store folder's file with an attribute, backed up to the drive; in the
// restore's destination alice has put a link in the file's place, to root's
// secret: the attributes come back with her rights and without following
// links, so root's file gets none and stays as it was.
TEST_F(HostileDrive, TheAttributesARestoreFromTheDrivePutsBackFollowNoLink)
{
    const QString tagged = addFile(QStringLiteral("Backups.backupdb/Latest/tagged.txt"), "tagged");
    ASSERT_TRUE(setUserAttributes(tagged, {{"user.note", "kept"}}));
    if (!prepare())
        return;
    startDaemon();
    ASSERT_EQ(backUpToTheDrive(), 0) << trace("InteractiveTrace.log").toStdString();
    jobRecordGone();
    const QString secret = rootSecrets() + QStringLiteral("/secret.trenc");
    const QHash<QString, Item> before = snapshot(rootSecrets());

    const QString into = home() + QStringLiteral("/FromDrive");
    const QString planted = into + tagged;
    QDir().mkpath(QFileInfo(planted).path());
    ASSERT_TRUE(QFile::link(secret, planted));
    for (QString path = planted; path.size() >= into.size(); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    QVariantMap request = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), into},
            {QStringLiteral("localBackupDestination"), volume},
            {QStringLiteral("restoreSetSize"),
             QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2").arg(computer, data())},
                                      {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});
    request.insert(QStringLiteral("operationType"), 3);
    sendOperation(request);
    ASSERT_FALSE(readUntil(6, 60000).isEmpty());
    jobRecordGone();
    stopDaemon();
    // The list came back and was read.
    const QString store = QFileInfo(QFileInfo(tagged).path()).path();
    EXPECT_TRUE(QFileInfo(into + store + QStringLiteral("/Latest")).isDir());
    EXPECT_FALSE(QFileInfo::exists(into + store + QStringLiteral("/.__Latest.idxlist")));
    EXPECT_TRUE(userAttributes(secret).isEmpty());
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The daemon's periodic pass over the console profile's destinations, with
// the local-restore destination's database folder a link to root's folder,
// which holds root's database and a journal of root's, and a second drive of
// alice's, with a journal of its own, as the backup destination: the pass
// merges alice's journal on her second drive, and root's folder stays as it
// was, since the pass works on the drives with alice's rights.
TEST_F(HostileDrive, ThePeriodicDrivePassFollowsNoLinkOnTheDrive)
{
    if (!prepareWithLinkToRootsDatabase())
        return;
    LocalKVDatabaseWrapper rootsJournal;
    ASSERT_TRUE(rootsJournal.initializeDatabaseAtPath(rootSecrets(), QStringLiteral("acc"), false));
    rootsJournal.unInitializeDatabase();
    const QHash<QString, Item> before = snapshot(rootSecrets());

    const QString second = root.filePath(QStringLiteral("media/AliceSecond"));
    QDir().mkpath(second);
    const QByteArray options = QByteArray("size=8m,mode=0755,uid=") + QByteArray::number(alice.uid);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(second).constData(), "tmpfs", 0, options.constData()), 0);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(second).constData(), MNT_DETACH); });
    const QString folder = second + QStringLiteral("/KavoraLocal/acc/LDB");
    LocalKVDatabaseWrapper aliceDatabase;
    ASSERT_TRUE(aliceDatabase.initializeDatabaseAtPath(folder, QStringLiteral("acc"), true));
    ASSERT_TRUE(aliceDatabase.initializeDatabaseAtPath(folder, QStringLiteral("acc"), false));
    const QString journal = aliceDatabase.tempFilePath().chopped(int(qstrlen(".progress")));
    aliceDatabase.unInitializeDatabase();
    ASSERT_TRUE(QFile::exists(journal));
    // Everything on her second drive is alice's, as her own backups leave it.
    QStringList items{second + QStringLiteral("/KavoraLocal")};
    for (QDirIterator it(items.first(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        items << it.next();
    for (const QString &item : items)
        ASSERT_EQ(::lchown(QFile::encodeName(item).constData(), alice.uid, alice.gid), 0);
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/LocalRestoreDestinationDrive.txt"), volume.toUtf8());
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), second.toUtf8());
    handOverToAlice(home());
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(journal); }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// The drive's database folder a link to root's folder, which holds a
// database of root's: once a backup to the drive is over, the daemon measures
// what the drive's database records with alice's rights, so it reads nothing
// of root's database and writes her no size taken from it.
TEST_F(HostileDrive, TheMeasureAfterABackupReadsNoDatabaseALinkOnTheDriveLeadsTo)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepareWithLinkToRootsDatabase())
        return;
    const QString usage = home() + QStringLiteral("/.local/share/kavora/acc/LocalDriveUsedSpace.plist");
    const QString notRead = QStringLiteral("Local backup size of acc not read");

    startDaemon();
    EXPECT_GE(backUpToTheDrive(), 0) << "the backup ended with a report";
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(notRead) || QFileInfo::exists(usage); }))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();

    EXPECT_FALSE(QFileInfo::exists(usage)) << "a size was measured: " << readAll(usage).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(notRead));
}

// The profile's files the measure after a backup starts from, its last
// sign-in (the account it measures and reports for) and its destination (the
// drive it measures), each moved into root's folder, readable by root alone,
// with a link of alice's in its place: the measure reads them with alice's
// rights or through no link, so it measures nothing and writes her no used
// space, though the copies root holds name her own account and drive.
TEST_F(HostileDrive, TheMeasureAfterABackupReadsNoProfileFileALinkLeadsTo)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    const QString files = home() + QStringLiteral("/.local/share/kavora/");
    const QString usage = files + QStringLiteral("acc/LocalDriveUsedSpace.plist");
    startDaemon();
    ASSERT_EQ(backUpToTheDrive(), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(usage); })) << trace("DaemonTrace.log").toStdString();
    jobRecordGone();
    const struct
    {
        const char *name;
        QString file;
        QString refusal;
    } cases[] = {{"LastSignIn", files + QStringLiteral("LastUserLoginDetails.plist"),
                  QStringLiteral("UserName mismatch found in uploadLocalBackupQuota for user acc profile alice")},
                 {"Destination", files + QStringLiteral("acc/DestinationDrive.txt"),
                  QStringLiteral("Local backup size of acc not read: no mounted local backup drive is chosen")}};
    for (const auto &planted : cases) {
        SCOPED_TRACE(planted.name);
        QFile::remove(usage);
        const QString rootsCopy = rootSecrets() + QLatin1Char('/') + QFileInfo(planted.file).fileName();
        ASSERT_TRUE(QFile::rename(planted.file, rootsCopy));
        ASSERT_EQ(::chown(QFile::encodeName(rootsCopy).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(rootsCopy).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(rootsCopy, planted.file));
        ASSERT_EQ(::lchown(QFile::encodeName(planted.file).constData(), alice.uid, alice.gid), 0);
        const qsizetype refused = trace("DaemonTrace.log").count(planted.refusal);

        EXPECT_GE(backUpToTheDrive(), 0) << "the backup ended with a report";
        jobRecordGone();
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(usage) || trace("DaemonTrace.log").count(planted.refusal) > refused; }))
            << trace("DaemonTrace.log").toStdString();
        EXPECT_FALSE(QFileInfo::exists(usage)) << "measured from root's copy: " << readAll(usage).toStdString();
        EXPECT_GT(trace("DaemonTrace.log").count(planted.refusal), refused);

        ASSERT_TRUE(QFile::remove(planted.file));
        ASSERT_TRUE(QFile::rename(rootsCopy, planted.file));
        ASSERT_EQ(::chown(QFile::encodeName(planted.file).constData(), alice.uid, alice.gid), 0);
    }
    stopDaemon();
}

// Her note of the drive her local backups go to, moved into root's folder
// (readable by root alone) with a link of hers in its place, and then a
// pipe there: the backup's start takes its drive with her rights, through
// no link and without waiting, so the backup finds no drive, ends with its
// report, and puts nothing on the drive the copy of root's names.
TEST_F(HostileDrive, TheBackupsStartTakesNoDriveFromALinkOrAPipeAtHerDrivesNote)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    const QString note = home() + QStringLiteral("/.local/share/kavora/acc/DestinationDrive.txt");
    const QString rootsCopy = rootSecrets() + QStringLiteral("/DestinationDrive.txt");
    ASSERT_TRUE(QFile::rename(note, rootsCopy));
    ASSERT_EQ(::chown(QFile::encodeName(rootsCopy).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(rootsCopy).constData(), 0600), 0);
    const QString onTheDrive = volume + QStringLiteral("/KavoraLocal");
    const struct
    {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to root's copy",
         [&] {
             ASSERT_TRUE(QFile::link(rootsCopy, note));
             ASSERT_EQ(::lchown(QFile::encodeName(note).constData(), alice.uid, alice.gid), 0);
         }},
        {"a pipe",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(note).constData(), 0644), 0);
             ASSERT_EQ(::lchown(QFile::encodeName(note).constData(), alice.uid, alice.gid), 0);
         }},
    };
    startDaemon();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        QDir(onTheDrive).removeRecursively();
        QFile::remove(note);
        entry.plant();
        // -1 is no end report at all: the daemon hung on what stands there.
        EXPECT_GT(backUpToTheDrive(), 0) << "the backup went to the drive root's copy names, or never ended";
        jobRecordGone();
        EXPECT_FALSE(QFileInfo::exists(onTheDrive + QStringLiteral("/acc"))) << "the backup wrote on the drive";
    }
    stopDaemon();
}

// The drive's index of its computers' databases, read and written again at
// a drive backup's start: a pipe of hers there, a link to an index of root's,
// and an index past the bound are each left as they stand (the start neither
// waits on the pipe nor puts this computer's entry alone in their place),
// and the backup ends with its report. Her plain index keeps her other
// computer's entry beside this one's.
TEST_F(HostileDrive, TheBackupsStartLeavesADriveIndexItCannotReadAsItStands)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    const QString account = volume + QStringLiteral("/KavoraLocal/acc");
    const QString index = account + QStringLiteral("/dbpaths.xml");
    QDir().mkpath(account);
    for (QString path = account; path.size() > volume.size(); path = QFileInfo(path).path())
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
    const QByteArray otherComputer = "<dbpaths> \n  <dbpathinfo  serverroot=\"/home-box\" deviceid=\"d2\" "
                                     "dbpath=\"/LDBNEW/HomeBox/acc.trenc\" nickname=\"HomeBox\"  />\n </dbpaths> ";
    const QString rootsIndex = rootSecrets() + QStringLiteral("/dbpaths.xml");
    {
        QFile out(rootsIndex);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(otherComputer);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(rootsIndex).constData(), 0600), 0);
    const qint64 pastTheBound = (qint64(32) << 20) + 1;
    const struct
    {
        const char *what;
        std::function<void()> plant;
        bool refused;
        std::function<void()> expectKept;
    } cases[] = {
        {"a pipe",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0644), 0); }, true,
         [&] {
             struct stat st {};
             ASSERT_EQ(::lstat(QFile::encodeName(index).constData(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"a link to root's index",
         [&] { ASSERT_TRUE(QFile::link(rootsIndex, index)); }, true,
         [&] { EXPECT_TRUE(QFileInfo(index).isSymLink()); }},
        {"an index past the bound",
         [&] {
             QFile out(index);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(otherComputer);
             ASSERT_TRUE(out.resize(pastTheBound));
         },
         true, [&] { EXPECT_EQ(QFileInfo(index).size(), pastTheBound); }},
        {"her plain index",
         [&] {
             QFile out(index);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(otherComputer);
         },
         false,
         [&] {
             const QByteArray text = readAll(index);
             EXPECT_TRUE(text.contains("nickname=\"HomeBox\"")) << text.toStdString();
             EXPECT_EQ(text.count("<dbpathinfo"), 2) << text.toStdString();
         }},
    };
    // The index is kept for deduplicated backups to the drive.
    makeAccountDeduplicating();
    startDaemon();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        QFile::remove(index);
        entry.plant();
        ASSERT_EQ(::lchown(QFile::encodeName(index).constData(), alice.uid, alice.gid), 0);
        const QHash<QString, Item> before = snapshot(rootSecrets());
        const qsizetype refusals = trace("InteractiveTrace.log").count(QLatin1String("The drive's database index "));
        EXPECT_GE(backUpToTheDrive({{QStringLiteral("serverType"), 1}}), 0) << "the backup ended with a report";
        // A writer held at the pipe is let go, so a failing run ends.
        const int reader = ::open(QFile::encodeName(index).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (reader >= 0)
            ::close(reader);
        jobRecordGone();
        entry.expectKept();
        EXPECT_EQ(trace("InteractiveTrace.log").count(QLatin1String("The drive's database index ")) > refusals, entry.refused)
            << trace("InteractiveTrace.log").toStdString();
        EXPECT_TRUE(snapshot(rootSecrets()) == before) << "root's folder changed";
    }
    stopDaemon();
}

// The account's folder, where the measure writes the used space and looks
// for the "localBackup" marker that asks for a report, swapped for a link
// to root's folder, which holds a marker of root's, right as the used space
// is being written: the marker is looked for in a folder reached through no
// link, so root's marker stays, as everything of root's, and the used space
// is in alice's folder.
TEST_F(HostileDrive, TheReportsMarkerIsLookedForThroughNoLinkSwappedInMeanwhile)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    const QString account = home() + QStringLiteral("/.local/share/kavora/acc");
    const QString moved = account + QStringLiteral("-moved");
    root.writeFile(account.mid(root.path().size() + 1) + QStringLiteral("/localBackup"), QByteArray());
    handOverToAlice(account);
    QFile rootsMarker(rootSecrets() + QStringLiteral("/localBackup"));
    ASSERT_TRUE(rootsMarker.open(QIODevice::WriteOnly));
    rootsMarker.close();
    const QHash<QString, Item> before = snapshot(rootSecrets());
    OpenGate gate;
    QString error;
    const bool gated = gate.start(account, QStringLiteral(".LocalDriveUsedSpace.plist."), [&] {
        if (QDir().rename(account, moved) && QFile::link(rootSecrets(), account))
            ::lchown(QFile::encodeName(account).constData(), alice.uid, alice.gid);
    }, &error);
    if (!gated)
        GTEST_SKIP() << error.toStdString();

    startDaemon();
    EXPECT_GE(backUpToTheDrive(), 0) << "the backup ended with a report";
    EXPECT_TRUE(waitFor([&] {
        const QString text = trace("DaemonTrace.log");
        return text.contains(QLatin1String("called update_local_backup_info"))
               || text.contains(QLatin1String("The localBackup marker of acc was not looked for"));
    })) << trace("DaemonTrace.log").toStdString();
    jobRecordGone();
    stopDaemon();
    EXPECT_TRUE(gate.fired());
    EXPECT_TRUE(QFileInfo(account).isSymLink());
    EXPECT_EQ(readAll(moved + QStringLiteral("/LocalDriveUsedSpace.plist")), "5");
    EXPECT_TRUE(snapshot(rootSecrets()) == before) << "root's folder changed";
}

INSTANTIATE_TEST_SUITE_P(
    PlantedDriveLinks, HostileDrive,
    ::testing::Values(DriveLink{"DatabaseFolderAtRootsFolder", "LDB", false},
                      DriveLink{"DatabaseFileIntoRootsFolder", "LDB/acc.trenc", true}),
    [](const ::testing::TestParamInfo<DriveLink> &info) { return std::string(info.param.name); });

// A deduplicated account keeps a database per computer below "LDBNEW": the
// computer's folder there a link to root's folder holding a database of
// root's. The restore page's listing and Get Info read it with alice's
// rights and show nothing of it, and a request to take records out leaves it
// as it was.
TEST_F(HostileDrive, ADeduplicatedAccountsComputerDatabaseIsReadAndTrimmedThroughNoLink)
{
    if (!prepare())
        return;
    makeAccountDeduplicating();
    ASSERT_NO_FATAL_FAILURE(plantLinkToRootsDatabase());
    plant(DriveLink{"ComputerDatabaseAtRootsFolder", "LDBNEW/Mac", false});
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    for (const QString &folder : {QString(), QStringLiteral("Mac")}) {
        client.send(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), volume}, {QStringLiteral("Folder"), folder}});
        const QVariantMap answer = nextMessage(QStringLiteral("LocalRestoreListing"), 20000);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << folder.toStdString();
        EXPECT_TRUE(answer.value(QStringLiteral("Entries")).toList().isEmpty()) << folder.toStdString();
    }
    client.send(QStringLiteral("LocalRestoreProperties"),
                {{QStringLiteral("Drive"), volume}, {QStringLiteral("pathForInfo"), QStringLiteral("Mac")}, {QStringLiteral("isFolder"), false}});
    const QVariantMap sizes = nextMessage(QStringLiteral("LocalRestoreProperties"), 20000);
    EXPECT_EQ(sizes.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure"));
    EXPECT_FALSE(sizes.contains(QStringLiteral("fileSize")));
    expectRecordsOfMacKept();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// A re-index of a deduplicated account's drive, with the backed-up
// computer's database folder below "LDBNEW" swapped for a link to root's
// folder: the rebuild writes with alice's rights, so it fails and root's
// folder stays as it was.
TEST_F(HostileDrive, ADeduplicatedAccountsReindexWritesThroughNoLink)
{
    if (!backedUpDeduplicated(0))
        return;
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    const QString computerDatabase = volume + QStringLiteral("/KavoraLocal/acc/LDBNEW/") + computer;
    ASSERT_TRUE(QDir(computerDatabase).removeRecursively());
    plant(DriveLink{"ComputerDatabaseAtRootsFolder", qPrintable(QStringLiteral("LDBNEW/") + computer), false});
    const QHash<QString, Item> before = snapshot(rootSecrets());

    client.send(QStringLiteral("LocalDatabaseReindex"), {{QStringLiteral("Drive"), volume}});
    const QVariantMap answer = nextMessage(QStringLiteral("LocalDatabaseReindex"), 60000);
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().startsWith(QLatin1String("The new database could not be written on the drive")))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
    EXPECT_TRUE(QFileInfo(computerDatabase).isSymLink());
}

// The drive's database with links alice put in place of its log and index,
// to a file of root's: the re-index takes the links away with her rights and
// follows neither, so root's folder stays as it was.
TEST_F(HostileDrive, AReindexTakesAwayLinksBesideTheDatabaseAndNotWhatTheyLeadTo)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    if (!prepare())
        return;
    startDaemon();
    ASSERT_EQ(backUpToTheDrive(), 0) << trace("InteractiveTrace.log").toStdString();
    jobRecordGone();
    const QString database = volume + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    ASSERT_TRUE(QFileInfo(database).isFile());
    const QStringList companions = {QStringLiteral("-wal"), QStringLiteral("-shm")};
    for (const QString &suffix : companions) {
        ASSERT_TRUE(QFile::link(rootSecrets() + QStringLiteral("/secret.trenc"), database + suffix));
        ASSERT_EQ(::lchown(QFile::encodeName(database + suffix).constData(), alice.uid, alice.gid), 0);
    }
    const QHash<QString, Item> before = snapshot(rootSecrets());

    client.send(QStringLiteral("LocalDatabaseReindex"), {{QStringLiteral("Drive"), volume}});
    const QVariantMap answer = nextMessage(QStringLiteral("LocalDatabaseReindex"), 60000);
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << answer.value(QStringLiteral("Reason")).toString().toStdString();
    for (const QString &suffix : companions)
        EXPECT_FALSE(QFileInfo(database + suffix).isSymLink()) << suffix.toStdString();
    EXPECT_EQ(QFileInfo(database).ownerId(), alice.uid);
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

// A drive an earlier deduplicated backup filled keeps the copies in the
// server-root folder that the drive's index names for the computer. Here
// the index is a link to an index of root's, readable by root alone, that
// names such a folder: the restore reads the index with alice's rights, so
// it finds no folder there, restores nothing, a re-index files nothing by
// it, and root's folder stays as it was.
TEST_F(HostileDrive, ADeduplicatedRestoreReadsNoDriveIndexALinkPointsAt)
{
    if (!backedUpDeduplicated(1))
        return;
    const QString account = volume + QStringLiteral("/KavoraLocal/acc");
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    ASSERT_TRUE(QDir(account).rename(computer, QStringLiteral("hidden-root")));
    QFile index(rootSecrets() + QStringLiteral("/dbpaths.xml"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QStringLiteral("<dbpaths> \n \n  <dbpathinfo  serverroot=\"/hidden-root\" deviceid=\"x\" dbpath=\"/LDBNEW/%1/acc.trenc\" "
                               "nickname=\"%1\"  />\n </dbpaths> ")
                    .arg(computer)
                    .toUtf8());
    index.close();
    ASSERT_EQ(::chmod(QFile::encodeName(index.fileName()).constData(), 0600), 0);
    ASSERT_TRUE(QFile::remove(account + QStringLiteral("/dbpaths.xml")));
    ASSERT_TRUE(QFile::link(index.fileName(), account + QStringLiteral("/dbpaths.xml")));
    ASSERT_EQ(::lchown(QFile::encodeName(account + QStringLiteral("/dbpaths.xml")).constData(), alice.uid, alice.gid), 0);
    const QHash<QString, Item> before = snapshot(rootSecrets());

    const QString into = home() + QStringLiteral("/FromDrive");
    QDir().mkpath(into);
    ASSERT_EQ(::chown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
    sendOperation(deduplicatedLocalRestoreRequest(
        volume,
        {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2").arg(computer, data())}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
        into));
    const QList<Progress> messages = readUntil(6, 60000);
    ASSERT_FALSE(messages.isEmpty());
    jobRecordGone();
    // A re-index reads the index with her rights too: the copies stay filed
    // under the folder they lie in.
    client.send(QStringLiteral("LocalDatabaseReindex"), {{QStringLiteral("Drive"), volume}});
    const QVariantMap reindexed = nextMessage(QStringLiteral("LocalDatabaseReindex"), 60000);
    EXPECT_EQ(reindexed.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
        << reindexed.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_TRUE(QFileInfo(account + QStringLiteral("/LDBNEW/hidden-root/acc.trenc")).isFile());
    stopDaemon();
    EXPECT_TRUE(filesBelow(into).isEmpty()) << filesBelow(into).keys().join(u' ').toStdString();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}
