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

class SearchFolder : public RealUsersDaemonFixture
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

    void restoreFolder(const QString &folder, const QString &into)
    {
        QDir().mkpath(into);
        ASSERT_EQ(::chown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
        sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                         {QStringLiteral("restoreSetSize"),
                                          QVariantList{QVariantMap{{QStringLiteral("FileName"), folder},
                                                                   {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}));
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

class HostileSearch : public SearchFolder, public ::testing::WithParamInterface<PlantedSearchLink>
{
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
    restoreFolder(folder, home() + QStringLiteral("/Restored"));
    ASSERT_FALSE(HasFatalFailure());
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

// The search's first run fails as a lost connection does, and the runner
// runs it again on the other port from its argument file written anew in
// her search folder. She had put a link at the file to root's, and she
// locks the folder (0500) as the first run ends, as she may at any moment.
// Written with her rights the new file cannot go there: the failed search
// is not run again and the trace says why. Root's rights would have passed
// her lock and run it again. Either way root's file stays as it was.
TEST_F(SearchFolder, ARetriedSearchWritesItsArgumentFileWithHerRights)
{
    addFile(QStringLiteral("Docs/kept.txt"), "kept words");
    signIn();
    handOverToAlice(home());
    backUpToTheEnd();
    const QString folder = accountPathOf(data() + QStringLiteral("/Docs"));
    ASSERT_FALSE(folder.isEmpty());
    makeRootFiles();
    plant({"ArgumentFileAtRootsFile", "RestoreSearch/ArgData.txt", false});
    ASSERT_FALSE(HasFatalFailure());
    const QHash<QString, Item> before = snapshot(secrets());
    injectFaults(R"([{"op": "search", "error": "timeout", "times": 1}])");
    // The work files go with their run, as they do outside the tests.
    writePlist(QStringLiteral("var/lib/kavora/RetainDetails.plist"),
               QVariantMap{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("0")},
                           {QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("0")}});
    // Her tool, run as her, locks the search folder once the first search
    // run has ended; every other run is the stand-in's alone.
    const QString marker = home() + QStringLiteral("/locked-once");
    const QByteArray wrapper = "#!/bin/sh\n"
                               "for a in \"$@\"; do case \"$a\" in --utf8-cmd=*) args=${a#--utf8-cmd=};; esac; done\n\"" +
                               QFile::encodeName(builtProgram(QStringLiteral("StandIns/stova/stova"))) +
                               "\" \"$@\"; status=$?\n"
                               "case \"$args\" in */RestoreSearch/ArgData.txt)\n"
                               "  [ -e '" + QFile::encodeName(marker) + "' ] || { : > '" + QFile::encodeName(marker) +
                               "'; chmod 0500 \"$(dirname \"$args\")\"; };;\n"
                               "esac\n"
                               "exit $status\n";
    for (const char *tool : {"usr/lib/kavora/kavora_ver_001", "usr/lib/kavora/dedup/kavora_ver_001"}) {
        QFile::remove(root.filePath(QLatin1String(tool)));
        root.writeFile(QLatin1String(tool), wrapper);
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(QLatin1String(tool))).constData(), 0755), 0);
    }

    startDaemon();
    restoreFolder(folder, home() + QStringLiteral("/Restored"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(completionStatus(readUntil(6, 90000)), 0) << "the restore ended with a report";
    jobRecordGone();
    const QString searchTrace = trace("InteractiveTrace.log");
    stopDaemon();

    EXPECT_TRUE(QFileInfo::exists(marker)) << "her tool never ran the search";
    EXPECT_EQ(searchTrace.count(QLatin1String("could not be written again for the retry")), 1)
        << "the failed search ran again through her locked folder\n"
        << searchTrace.right(3000).toStdString();
    QFile state(root.filePath(QStringLiteral("etc/kavora/storage/.standin-state/state.json")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_TRUE(state.readAll().contains("\"runs:search\":1")) << "the search ran more than once";
    EXPECT_EQ(snapshot(secrets()), before) << "root's files changed through her link";
}
