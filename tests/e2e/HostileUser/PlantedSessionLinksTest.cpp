// The classic backup and restore sessions of a storage-tool account, which
// root runs for the profile: links the user planted in the set, in the
// operation folder of an earlier run, in place of the session-log folder or
// as the restore location lead root nowhere the user could not reach, nor
// does a link in place of the status file that chooses how the set is
// listed, and a crafted server name stops the session before any tool
// starts.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileSession : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        secretFolder = root.filePath(QStringLiteral("root-only"));
        ASSERT_TRUE(QDir().mkpath(secretFolder));
        ASSERT_EQ(::chmod(QFile::encodeName(secretFolder).constData(), 0700), 0);
        secret = root.writeFile(QStringLiteral("root-only/secret.txt"), "root's own secret words");
    }

    void send(const char *jobType, const QVariantMap &extra = {})
    {
        sendClassic(QLatin1String(jobType), QStringLiteral("Start"), extra);
    }

    QString endState()
    {
        const QList<QVariantMap> session = readClassicSession(60000);
        return session.isEmpty() ? QString() : session.last().value(QStringLiteral("State")).toString();
    }

    QStringList rootOnlyContent() const
    {
        return QDir(secretFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString secretFolder;
    QString secret;
};

} // namespace

TEST_F(HostileSession, PlantedLinksLeadTheSessionsNowhere)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    ASSERT_TRUE(QFile::link(secret, data() + QStringLiteral("/Docs/secret link.txt")));
    ASSERT_TRUE(QFile::link(secretFolder, data() + QStringLiteral("/Docs/folder link")));
    signIn();
    // A link left in the operation folder of an earlier run (the user's, as
    // that run handed it over), which the next run empties.
    const QString work = root.filePath(QStringLiteral("var/lib/kavora/acc/Operation/Backup"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QFile::link(secretFolder, work + QStringLiteral("/planted")));
    ASSERT_EQ(::chown(QFile::encodeName(work).constData(), kAliceUid, kAliceUid), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(work + QStringLiteral("/planted")).constData(), kAliceUid, kAliceUid), 0);
    // The session-log folder is a link to root's folder.
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    ASSERT_TRUE(QDir().mkpath(sessions));
    ASSERT_TRUE(QFile::link(secretFolder, sessions + QStringLiteral("/Backup")));
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    send("IntBackup");
    EXPECT_EQ(endState(), QStringLiteral("Success"));
    for (QDirIterator it(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        EXPECT_FALSE(readAll(file).contains("root's own secret")) << file.toStdString();
    }
    EXPECT_EQ(rootOnlyContent(), QStringList{QStringLiteral("secret.txt")}) << "root wrote through a link";
    EXPECT_TRUE(QFile::exists(secret));

    // A restore location that is a link to root's folder is refused.
    const QString linkedLocation = home() + QStringLiteral("/restore here");
    ASSERT_TRUE(QFile::link(secretFolder, linkedLocation));
    send("IntRestore", {{QStringLiteral("dragDrop"),
                         QVariantMap{{QStringLiteral("restoreLocation"), linkedLocation},
                                     {QStringLiteral("restoreFilesSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/")}}}}}}});
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("cannot be written by alice"); }));
    EXPECT_EQ(rootOnlyContent(), QStringList{QStringLiteral("secret.txt")});
}

// The status file that chooses how a session lists the set lies in the
// user's home: root reads it with the user's rights, so a link to a file
// only root may read is no status file at all. Either way of listing (the
// session's own walk, or the walk into the file database) follows no link
// the user planted in the set.
TEST_F(HostileSession, NeitherWayOfListingTheSetReadsThroughALinkOfTheUser)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    ASSERT_TRUE(QFile::link(secret, data() + QStringLiteral("/Docs/secret link.txt")));
    ASSERT_TRUE(QFile::link(secretFolder, data() + QStringLiteral("/Docs/folder link")));
    const QString rootsStatus = secretFolder + QStringLiteral("/status.plist");
    ASSERT_TRUE(PropertyList::writeFile(rootsStatus, QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}}));
    signIn();
    const QString statusFile = home() + QStringLiteral("/.local/share/kavora/acc/UserStatusForDedup.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(statusFile).path()));
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    struct Case
    {
        const char *name;
        bool linkToRootsFile; // else alice's own file saying the walk is incomplete
        const char *flowLine;
    };
    const Case cases[] = {
        {"a link to root's status file", true, "FetchRecordsFromDBAndUpload : Normal User : deleting all records"},
        {"alice's own status file", false, "ExecuteBackup : Follow old Backup flow"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(statusFile);
        if (entry.linkToRootsFile) {
            ASSERT_TRUE(QFile::link(rootsStatus, statusFile));
            ASSERT_EQ(::lchown(QFile::encodeName(statusFile).constData(), kAliceUid, kAliceUid), 0);
        } else {
            ASSERT_TRUE(PropertyList::writeFile(statusFile, QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}}));
            ASSERT_EQ(::chown(QFile::encodeName(statusFile).constData(), kAliceUid, kAliceUid), 0);
        }
        const int flowsBefore = int(trace("InteractiveTrace.log").count(QLatin1String(entry.flowLine)));
        send("IntBackup");
        EXPECT_EQ(endState(), QStringLiteral("Success"));
        EXPECT_EQ(trace("InteractiveTrace.log").count(QLatin1String(entry.flowLine)), flowsBefore + 1)
            << trace("InteractiveTrace.log").right(2000).toStdString();
        for (QDirIterator it(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            EXPECT_FALSE(readAll(file).contains("root's own secret")) << file.toStdString();
        }
        EXPECT_EQ(rootOnlyContent(), (QStringList{QStringLiteral("secret.txt"), QStringLiteral("status.plist")}));
    }
}

TEST_F(HostileSession, ACraftedServerNameStopsTheSessionBeforeAnyToolStarts)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signIn();
    const QString login = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    QVariantMap details = PropertyList::readFile(login).toMap();
    ASSERT_FALSE(details.isEmpty());
    const QString proof = root.filePath(QStringLiteral("ran-as-root"));
    details.insert(QStringLiteral("serverName"), QStringLiteral("storage.kavora.test\n--rsh=touch ") + proof);
    ASSERT_TRUE(PropertyList::writeFile(login, details));
    ASSERT_EQ(::chown(QFile::encodeName(login).constData(), kAliceUid, kAliceUid), 0);
    startDaemon();

    send("IntBackup");
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log")
            .contains("The operation is refused: the server name of the login details is not a host name or address");
    }));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntBackup starts for account acc"); }));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/Operation/Backup/ArgData_0.txt"))));
    EXPECT_FALSE(QFile::exists(proof));
}

// A session's upload of its session file leaves nothing behind, and once
// three staging folders are there it removes all of them. Staging folders
// left by earlier uploads were the user's, who may have put links to root's
// files in them: their removal follows none.
TEST_F(HostileSession, LinksInLeftStagingFoldersLeadTheirRemovalNowhere)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signIn();
    writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("hostbox")}}}});
    const QString uploads = root.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/hostbox"));
    for (const char *name : {"TEMP01012026000000", "TEMP01012026000001", "TEMP01012026000002"}) {
        const QString staging = uploads + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/hostbox")));
        ASSERT_TRUE(QFile::link(secretFolder, staging + QStringLiteral("/hostbox/log")));
        ASSERT_TRUE(QFile::link(secret, staging + QStringLiteral("/BAckup_01.txt")));
        giveTree(staging);
        ASSERT_EQ(::lchown(QFile::encodeName(staging + QStringLiteral("/hostbox/log")).constData(), kAliceUid, kAliceUid), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(staging + QStringLiteral("/BAckup_01.txt")).constData(), kAliceUid, kAliceUid), 0);
    }
    startDaemon();

    send("IntBackup");
    EXPECT_EQ(endState(), QStringLiteral("Success"));
    // The run's own session file went up, and every staging folder went.
    const QString logs = storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete/hostbox/log");
    EXPECT_TRUE(waitFor([&] { return !QDir(logs).entryList(QDir::Files).isEmpty(); })) << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return QDir(uploads).entryList({QStringLiteral("TEMP*")}, QDir::AllEntries | QDir::System).isEmpty(); }))
        << QDir(uploads).entryList({QStringLiteral("TEMP*")}, QDir::AllEntries | QDir::System).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rootOnlyContent(), QStringList{QStringLiteral("secret.txt")}) << "root removed through a link";
    EXPECT_EQ(readAll(secret), QByteArray("root's own secret words"));
    for (QDirIterator it(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        EXPECT_FALSE(readAll(file).contains("root's own secret")) << file.toStdString();
    }
}
