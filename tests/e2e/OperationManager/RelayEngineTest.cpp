// The restore session of an account of the older server type: the classic
// driver backs the profile's files up through the daemon's tunnel to a
// real stunnel and rsync server; then a "BackupRestore" restore lists the
// folder with the rsync-style client and brings a file and the folder's
// files back with it on the operation manager's engines, through the
// daemon's restore tunnel, as the profile's user.
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"

#include <QFileInfo>

namespace {

class RelayEngine : public OlderAccountRoad
{
};

} // namespace

TEST_F(RelayEngine, RestoresAnOlderAccountsFileAndFolderThroughTheTunnel)
{
    const QString single = addFile(QStringLiteral("Docs/single.txt"), "a single file's words");
    QStringList inFolder;
    for (int i = 0; i < 4; ++i)
        inFolder << addFile(QStringLiteral("Docs/with spaces/ünï %1.txt").arg(i), QByteArray::number(i * 7919).repeated(300));
    signInOlder();
    startDaemon();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));
    // The backup's own messages, up to its end, come before the restore's.
    const QList<QVariantMap> backup = readClassicSession();
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_EQ(backup.last().value("operation").toString(), QStringLiteral("IntBackup"));

    const QString into = home() + QStringLiteral("/Restored");
    const QString folder = QFileInfo(inFolder.first()).path();
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), into},
                              {QStringLiteral("restoreFilesSize"),
                               QVariantList{QVariantMap{{QStringLiteral("FileName"), single}},
                                            QVariantMap{{QStringLiteral("FileName"), folder},
                                                        {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(session.last().value("operation").toString(), QStringLiteral("IntRestore"));
    ASSERT_EQ(session.last().value("State").toString(), QStringLiteral("Success")) << trace("InteractiveTrace.log").toStdString();
    for (const QString &file : QStringList{single} + inFolder) {
        EXPECT_EQ(readAll(into + file), readAll(file)) << file.toStdString();
        EXPECT_EQ(QFileInfo(into + file).ownerId(), kAliceUid) << file.toStdString();
    }
    // Through the daemon's restore tunnel; the password only in the
    // client's environment.
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains(QStringLiteral("--port=%1").arg(restorePort))) << jobs.toStdString();
    EXPECT_TRUE(jobs.contains(QLatin1String("acc@localhost::")));
    EXPECT_FALSE(jobs.contains(kPassword));
    // The folder was listed through the tunnel before the engines ran: the
    // run knows each of its files and their bytes, and its progress is
    // measured against them.
    qint64 folderBytes = 0;
    for (const QString &file : inFolder)
        folderBytes += QFileInfo(file).size();
    EXPECT_TRUE(jobs.contains(QStringLiteral("Set listed: 5 files, %1 bytes").arg(folderBytes))) << jobs.toStdString();
    for (const QVariantMap &message : session)
        if (message.value("State") == QLatin1String("InProgress"))
            EXPECT_EQ(message.value("data").toMap().value("RemoteTotalSize").toString(), QString::number(folderBytes));
}
