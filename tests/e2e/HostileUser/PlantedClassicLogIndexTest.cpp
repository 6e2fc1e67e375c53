// The end of a classic run writes its details log and its day-index record
// into the profile's session logs, a tree its user can write: links planted
// there in place of the details folder and of the index folder lead no
// write of root's into root's own folder.
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

class HostileClassicLogIndex : public OlderAccountRoad
{
};

} // namespace

TEST_F(HostileClassicLogIndex, LinksForTheDetailsAndIndexFoldersLeadNowhere)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    const QString rootsFolder = root.filePath(QStringLiteral("var/lib/kavora/RootsOwn"));
    ASSERT_TRUE(QDir().mkpath(rootsFolder));
    ASSERT_TRUE(QFile::setPermissions(rootsFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    ASSERT_TRUE(QDir().mkpath(sessions));
    for (const char *name : {"Backup", "LOGXML"}) {
        const QString link = sessions + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QFile::link(rootsFolder, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    }
    for (QString folder = sessions; folder != home(); folder = QFileInfo(folder).path())
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kAliceUid, kAliceUid), 0);
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));
    // The report has run once the run's upload record is staged.
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("uploadSessionLog KavoraDaemonController"); }));
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains("log-index record could not be written");
    })) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(QDir(rootsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
