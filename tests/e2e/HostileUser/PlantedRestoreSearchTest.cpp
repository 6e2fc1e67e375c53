// A folder restore first searches the account for the folder's files: the
// search's work files (its argument and secret files, the tool's output and
// errors) lie in the user's own account folder. Links alice plants there,
// the search folder itself or its files pointing at root's, must lead root
// nowhere: root's files are neither written, emptied nor removed, and the
// restore still ends with its report.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PlantedSearchLink
{
    const char *name;
    const char *linkAt; // below the account folder's Operation folder
    bool folder;        // the link points at root's folder, else at a root file
};

constexpr char kRootOnly[] = "root-only words\n";

class HostileSearch : public RealUsersDaemonFixture, public ::testing::WithParamInterface<PlantedSearchLink>
{
protected:
    QString secrets() const { return root.filePath(QStringLiteral("secrets")); }

    // Root's folder with root's own files under the names the search uses.
    void makeRootFiles() const
    {
        QDir().mkpath(secrets());
        ASSERT_EQ(::chmod(QFile::encodeName(secrets()).constData(), 0700), 0);
        for (const char *name : {"OutData.txt", "ErrorData.txt", "ArgData.txt", "ArgData.txt.pwd", "secret.txt"}) {
            QFile out(secrets() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(kRootOnly);
            out.close();
            ASSERT_EQ(::chmod(QFile::encodeName(out.fileName()).constData(), 0600), 0);
        }
    }

    void plant(const PlantedSearchLink &link) const
    {
        const QString operation = home() + QStringLiteral("/.local/share/kavora/acc/Operation");
        const QString at = operation + QLatin1Char('/') + QLatin1String(link.linkAt);
        QDir().mkpath(QFileInfo(at).path());
        for (QString path = QFileInfo(at).path(); path.size() > home().size(); path = QFileInfo(path).path())
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
        QDir(at).removeRecursively();
        QFile::remove(at);
        ASSERT_TRUE(QFile::link(link.folder ? secrets() : secrets() + QStringLiteral("/secret.txt"), at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }

    // The account path of a backed-up local folder, as the storage stand-in
    // keeps it below the computer's folder.
    QString accountPathOf(const QString &localFolder) const
    {
        const QString base = storage() + QStringLiteral("/acc/home");
        const QString tail = localFolder.mid(root.path().size()) + QLatin1Char('/');
        QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString stored = files.next().mid(base.size());
            if (const qsizetype at = stored.indexOf(tail); at >= 0)
                return stored.left(at) + tail.chopped(1);
        }
        return QString();
    }
};

} // namespace

TEST_P(HostileSearch, APlantedLinkAtTheSearchFilesLeadsRootNowhere)
{
    const QString kept = addFile(QStringLiteral("Docs/kept.txt"), "kept words");
    signIn();
    handOverToAlice(home());
    backUpToTheEnd();
    const QString folder = accountPathOf(data() + QStringLiteral("/Docs"));
    ASSERT_FALSE(folder.isEmpty());
    makeRootFiles();
    plant(GetParam());
    const QHash<QString, Item> before = snapshot(secrets());

    startDaemon();
    const QString into = home() + QStringLiteral("/Restored");
    QDir().mkpath(into);
    ASSERT_EQ(::chown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                     {QStringLiteral("restoreSetSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), folder},
                                                               {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}));
    EXPECT_GE(completionStatus(readUntil(6, 90000)), 0) << "the restore ended with a report";
    jobRecordGone();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Restore search of "))) << "the search never ran";
    stopDaemon();

    const QHash<QString, Item> after = snapshot(secrets());
    EXPECT_EQ(after.size(), before.size()) << "a file of root's was made or removed";
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_TRUE(after.contains(it.key()) && after.value(it.key()) == it.value())
            << "changed or removed through the link: " << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    PlantedSearchLinks, HostileSearch,
    ::testing::Values(PlantedSearchLink{"SearchFolderAtRootsFolder", "RestoreSearch", true},
                      PlantedSearchLink{"ArgumentFileAtRootsFile", "RestoreSearch/ArgData.txt", false},
                      PlantedSearchLink{"PasswordFileAtRootsFile", "RestoreSearch/ArgData.txt.pwd", false},
                      PlantedSearchLink{"ToolOutputAtRootsFile", "RestoreSearch/OutData.txt", false}),
    [](const ::testing::TestParamInfo<PlantedSearchLink> &info) { return std::string(info.param.name); });
