// The archive cleanup's lists lie in the user's own account folder, where
// the root daemon writes them and later reads back the one the application
// names as deleted. Links alice plants at those lists, pointing at a file
// of root's, must lead root nowhere: root's file is neither written, read
// into her lists, nor removed.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    QString accountFolder() const { return home() + QStringLiteral("/.local/share/kavora/acc"); }

    // A link of alice's at the name in her account folder.
    void plant(const QString &name, const QString &target) const
    {
        const QString at = accountFolder() + QLatin1Char('/') + name;
        QFile::remove(at);
        ASSERT_TRUE(QFile::link(target, at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }

    // The daemon's answer to a cleanup request; empty when none came.
    QString cleanupState()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QVariantMap message = client.receive(1000);
            if (message.value(QStringLiteral("type")) != QLatin1String("archiveCleanup"))
                continue;
            const QString state = message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString();
            if (state != QLatin1String("FetchStart"))
                return state;
        }
        return QString();
    }
};

TEST_F(HostileUser, LinksAtTheCleanupListsLeadRootNowhere)
{
    addFile(QStringLiteral("kept.txt"), "kept");
    addFile(QStringLiteral("gone.txt"), "gone");
    signIn();
    handOverToAlice(home());
    backUpToTheEnd();
    ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/gone.txt")));

    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    const QString written = secrets + QStringLiteral("/written.txt");
    const QString listed = secrets + QStringLiteral("/listed.txt");
    for (const QString &file : {written, listed}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("/root-only/line\n");
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }
    plant(QStringLiteral("ArchiveCleanupFileList.txt"), written);
    plant(QStringLiteral("ArchiveCleanupDeletedFileList.txt"), written);

    startDaemon();
    const QVariantMap request{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount}};
    QVariantMap start = request;
    start.insert(QStringLiteral("state"), QStringLiteral("start"));
    client.send(QStringLiteral("ArchiveCleanup"), start);
    EXPECT_FALSE(cleanupState().isEmpty());
    EXPECT_EQ(readAll(written), "/root-only/line\n") << "written through the link";

    // The list the application names as deleted is a link to root's file:
    // it is neither read into the cleanup table's removal nor removed.
    plant(QStringLiteral("ArchiveCleanupDeletedFileList.txt"), listed);
    QVariantMap deleted = request;
    deleted.insert(QStringLiteral("state"), QStringLiteral("deleted"));
    deleted.insert(QStringLiteral("filePath"), accountFolder() + QStringLiteral("/ArchiveCleanupDeletedFileList.txt"));
    client.send(QStringLiteral("ArchiveCleanup"), deleted);
    EXPECT_TRUE(waitFor([&] { return trace("AppInterfaceTrace.log").contains(QLatin1String("removeEntriesFromTrfile_cleanupfor file path")); },
                        30000))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(QFile::exists(listed)) << "root's file was removed through the link";
    EXPECT_EQ(readAll(listed), "/root-only/line\n");
    EXPECT_EQ(readAll(written), "/root-only/line\n");
}

} // namespace
