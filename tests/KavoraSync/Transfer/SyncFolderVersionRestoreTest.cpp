// The restore of a folder as it stood some versions back: the entries its
// search gives the two engines, the names it refuses, and whole restores
// against the stand-in storage tool (into a new folder, and into the sync
// folder over a local edit the server does not hold).
#include "KavoraSync/Transfer/SyncFolderVersionRestore.h"
#include "tests/Support/StandInAccountRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantMap hit(const char *name, qint64 version)
{
    return {{QStringLiteral("FileName"), QLatin1String(name)}, {QStringLiteral("VersionInfo"), QString::number(version)}};
}

// The version a file had N versions back is its current one less N, however
// many versions it has: the server keeps 29 before the current one.
TEST(SyncFolderVersionEntries, EachFileComesBackAsTheVersionItHadThen)
{
    const struct
    {
        qint64 folderVersion;
        qint64 fileVersion;
        const char *entry;
    } cases[] = {
        {5, 8, "/Docs/a.txt_TRVER003"},
        {5, 5, "/Docs/a.txt"}, // unchanged since: its current copy
        {5, 40, "/Docs/a.txt_TRVER035"},
        {5, 34, "/Docs/a.txt_TRVER029"},
        {5, 1234, "/Docs/a.txt_TRVER1229"},
        {29, 40, "/Docs/a.txt_TRVER011"}, // the oldest the server keeps
        {30, 40, "/Docs/a.txt"},          // farther back than it keeps
        {2, 14, "/Docs/a.txt_TRVER012"},
        {1, 10, "/Docs/a.txt_TRVER009"},
        {0, 3, "/Docs/a.txt"}, // the most recent state
        {3, 1, "/Docs/a.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncFolderVersionRestore::entryForHit(hit("/Docs/a.txt", c.fileVersion), c.folderVersion),
                  QLatin1String(c.entry))
            << c.folderVersion << " " << c.fileVersion;
    EXPECT_EQ(SyncFolderVersionRestore::labelOfVersion(0), QStringLiteral("Most Recent"));
    EXPECT_EQ(SyncFolderVersionRestore::labelOfVersion(1), QStringLiteral("2nd Most Recent"));
    EXPECT_EQ(SyncFolderVersionRestore::labelOfVersion(2), QStringLiteral("3rd Most Recent"));
    EXPECT_EQ(SyncFolderVersionRestore::labelOfVersion(3), QStringLiteral("4th Most Recent"));
}

TEST(SyncFolderVersionEntries, ANameBecomesAPathOnlyBelowTheRestoredFolder)
{
    const struct
    {
        const char *name;
        bool taken;
    } cases[] = {
        {"/Docs/a.txt", true},
        {"/Docs/deep/b.txt", true},
        {"/Docs", false},
        {"/Docs/", false},
        {"/Docsx/a.txt", false},
        {"/Other/a.txt", false},
        {"/Docs/../escape.txt", false},
        {"/Docs/./a.txt", false},
        {"//etc/passwd", false},
        {"Docs/a.txt", false},
        {"/Docs/a\nb.txt", false},
        {"/Docs/\x1b[2Jx", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncFolderVersionRestore::refusalReason(QString::fromUtf8(c.name), QStringLiteral("/Docs")).isEmpty(),
                  c.taken)
            << c.name;
    EXPECT_TRUE(SyncFolderVersionRestore::refusalReason(QStringLiteral("/a.txt"), QStringLiteral("/")).isEmpty());
}

// A hostile server answers the folder's search with names outside the
// folder: none reaches the engines' lists, and nothing is written outside
// the folder (the tool here only keeps the list it was given).
TEST(SyncFolderVersionRestoreRun, AHostileListingWritesNothingOutsideTheFolder)
{
    QTemporaryDir dir;
    const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), QStringLiteral(R"(for a in "$@"; do
  case "$a" in --o=*) o="${a#--o=}";; --files-from=*) l="${a#--files-from=}";; --search) s=1;; esac
done
if [ -n "$s" ]; then
  cat > "$o" <<'EOF'
<item fname="/Docs/good.txt" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="/Docs/../../../escape.txt" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="/Other/side.txt" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="/Docsx/near.txt" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="/Docs/./dot.txt" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="//etc/passwd" restype="F" size="4" file_ver="3" mod_time="2026-01-02 03:04:05" />
<item fname="/Docs/sub/" restype="D" size="0" file_ver="1" mod_time="2026-01-02 03:04:05" />
EOF
  exit 0
fi
cat "$l" >> '%1/lists'
exit 0
)").arg(dir.path()).toUtf8());
    SyncFolderVersionRestore::Request request;
    request.user.setUserName(QStringLiteral("alice"));
    request.user.setStovaServerIP(QStringLiteral("storage.test"));
    request.user.setEncPassword(dir.filePath(QStringLiteral("pw")));
    request.user.setEncPvtPassword(dir.filePath(QStringLiteral("key")));
    request.executable = tool;
    request.applicationFolder = dir.filePath(QStringLiteral("support"));
    request.folder = QStringLiteral("/Docs/");
    request.folderVersion = 1;
    request.destination = dir.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(request.destination));
    SyncFolderVersionRestore restore(request);
    const SyncFolderVersionRestore::Result result = restore.run();
    EXPECT_EQ(result.considered, 1);
    // Those the search itself refuses ("..", ".", "//") count as well.
    EXPECT_EQ(result.refusedCount, 5) << result.refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.refused.size(), 5);
    EXPECT_EQ(TestFiles::read(dir.filePath(QStringLiteral("lists"))), QByteArray("/Docs/good.txt_TRVER002"));
    // The tool reported no file: the restore says so.
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.message.contains(QStringLiteral("not transferred"))) << result.message.toStdString();
}

// In place, which local files hold work is told when the engines have ended:
// an edit made while they ran (here by the tool's run itself, before it
// writes the older version over the file) stays, the older version beside
// it; a file that is still the server's current copy takes the older one.
TEST(SyncFolderVersionRestoreRun, InPlaceAnEditMadeWhileTheEnginesRunIsKept)
{
    QTemporaryDir dir;
    const QString into = dir.filePath(QStringLiteral("sync"));
    const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), QStringLiteral(R"SH(for a in "$@"; do
  case "$a" in --o=*) o="${a#--o=}";; --files-from=*) l="${a#--files-from=}";; --search) s=1;; esac
done
if [ -n "$s" ]; then
  cat > "$o" <<'EOF'
<item fname="/Docs/a.txt" restype="F" size="5" file_ver="2" mod_time="2030-01-02 03:04:05" />
<item fname="/Docs/b.txt" restype="F" size="5" file_ver="2" mod_time="2030-01-02 03:04:05" />
EOF
  exit 0
fi
while read -r p || [ -n "$p" ]; do
  n="${p%_TRVER*}"
  case "$n" in */b.txt) printf 'edited during the run' > '%1'"$n";; esac
  printf 'older %s' "$(basename "$n")" > '%1'"$n.new" && mv '%1'"$n.new" '%1'"$n"
done < "$l"
exit 0
)SH").arg(into).toUtf8());
    TestFiles::write(into + QStringLiteral("/Docs/a.txt"), "a now");
    TestFiles::write(into + QStringLiteral("/Docs/b.txt"), "b now");
    SyncFolderVersionRestore::Request request;
    request.user.setUserName(QStringLiteral("alice"));
    request.user.setStovaServerIP(QStringLiteral("storage.test"));
    request.user.setEncPassword(dir.filePath(QStringLiteral("pw")));
    request.user.setEncPvtPassword(dir.filePath(QStringLiteral("key")));
    request.executable = tool;
    request.applicationFolder = dir.filePath(QStringLiteral("support"));
    request.folder = QStringLiteral("/Docs");
    request.folderVersion = 1;
    request.destination = into;
    request.destinationIsSyncFolder = true;
    SyncFolderVersionRestore restore(request);
    const SyncFolderVersionRestore::Result result = restore.run();
    EXPECT_EQ(result.keptBoth, 1);
    const QStringList names = QDir(into + QStringLiteral("/Docs")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 3) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(TestFiles::read(into + QStringLiteral("/Docs/a.txt")), QByteArray("older a.txt"));
    EXPECT_EQ(TestFiles::read(into + QStringLiteral("/Docs/b.txt")), QByteArray("edited during the run"));
    const QStringList beside = QDir(into + QStringLiteral("/Docs")).entryList({QStringLiteral("b (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(TestFiles::read(into + QStringLiteral("/Docs/") + beside.constFirst()), QByteArray("older b.txt"));
}

// A search that does not stop: past the bound the search ends, the restore
// fails before any list reaches the engines, and of the refused names only
// the first hundred are kept (the rest are counted).
TEST(SyncFolderVersionRestoreRun, ASearchOfTooManyNamesWritesNothing)
{
    QTemporaryDir dir;
    const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), QStringLiteral(R"(for a in "$@"; do
  case "$a" in --o=*) o="${a#--o=}";; --files-from=*) l="${a#--files-from=}";; --search) s=1;; esac
done
if [ -n "$s" ]; then
  awk -v n=%2 'BEGIN { for (i = 0; i < n; i++) {
    d = (i % 2) ? "/Other" : "/Docs"
    printf "<item fname=\"%s/f%d.txt\" restype=\"F\" size=\"4\" file_ver=\"3\" mod_time=\"2026-01-02 03:04:05\" />\n", d, i } }' > "$o"
  exit 0
fi
cat "$l" >> '%1/lists'
exit 0
)").arg(dir.path()).arg(SyncFolderVersionRestore::kMaximumNames + 2).toUtf8());
    SyncFolderVersionRestore::Request request;
    request.user.setUserName(QStringLiteral("alice"));
    request.user.setStovaServerIP(QStringLiteral("storage.test"));
    request.user.setEncPassword(dir.filePath(QStringLiteral("pw")));
    request.user.setEncPvtPassword(dir.filePath(QStringLiteral("key")));
    request.executable = tool;
    request.applicationFolder = dir.filePath(QStringLiteral("support"));
    request.folder = QStringLiteral("/Docs");
    request.folderVersion = 1;
    request.destination = dir.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(request.destination));
    SyncFolderVersionRestore restore(request);
    const SyncFolderVersionRestore::Result result = restore.run();
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, QStringLiteral("The folder holds more than %1 files; restore a folder inside it.")
                                  .arg(SyncFolderVersionRestore::kMaximumNames));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("lists")))) << "the engines were started";
    EXPECT_EQ(result.refusedCount, SyncFolderVersionRestore::kMaximumNames / 2);
    EXPECT_EQ(result.refused.size(), 100);
}

// The account's folder is uploaded three times with the real stand-in
// tool; each restore brings it back as it stood then.
class SyncFolderVersionRestoreStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestFiles::write(root.path(QStringLiteral("pw")), "pw1");
        TestFiles::write(root.path(QStringLiteral("key")), "");
        user.setUserName(QStringLiteral("alice"));
        user.setStovaServerIP(QStringLiteral("storage.test"));
        user.setPort(QStringLiteral("--port=443"));
        user.setEncPassword(root.path(QStringLiteral("pw")));
        user.setEncPvtPassword(root.path(QStringLiteral("key")));
        sync = root.path(QStringLiteral("sync"));
    }

    void writeAndUpload(const QMap<QString, QByteArray> &files)
    {
        QStringList paths;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            TestFiles::write(sync + it.key(), it.value());
            paths << it.key();
        }
        StovaBackupManager upload(false);
        upload.userInfo() = user;
        upload.setExecutorPath(StandInAccountRoot::stovaPath());
        upload.setApplicationSupportFolder(root.path(QStringLiteral("support")));
        upload.setBackupSourceFolder(sync);
        ASSERT_EQ(upload.start(paths), StovaBackupManager::Outcome::Done) << upload.lastError().toStdString();
    }

    SyncFolderVersionRestore::Result restore(qint64 back, const QString &into, bool syncFolder, int retryDelayMs = 0)
    {
        SyncFolderVersionRestore::Request request;
        request.user = user;
        request.executable = StandInAccountRoot::stovaPath();
        request.applicationFolder = root.path(QStringLiteral("support"));
        request.folder = QStringLiteral("/Docs");
        request.folderVersion = back;
        request.destination = into;
        request.destinationIsSyncFolder = syncFolder;
        request.retryDelayMs = retryDelayMs;
        SyncFolderVersionRestore run(request);
        run.setProgressHandler([this](int done, int total) { progress << qMakePair(done, total); });
        return run.run();
    }

    static QMap<QString, QByteArray> tree(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path.mid(folder.size()), TestFiles::read(path));
        }
        return files;
    }

    StandInAccountRoot root;
    kavora::sync::User user;
    QString sync;
    QList<QPair<int, int>> progress;
};

TEST_F(SyncFolderVersionRestoreStandIn, EachVersionComesBackAsTheFolderStoodThen)
{
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a first"}, {"/Docs/deep/b.txt", "b first"},
                                            {"/Other/o.txt", "other"}}));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a second, longer"}}));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a third"}, {"/Docs/deep/b.txt", "b second"},
                                            {"/Docs/new.txt", "made later"}}));
    const struct
    {
        qint64 back;
        QMap<QString, QByteArray> files;
    } cases[] = {
        // Each file goes back from its own current version: b, changed once,
        // has no version two before it and comes back as it is.
        {2, {{"/Docs/a.txt", "a first"}, {"/Docs/deep/b.txt", "b second"}}},
        {1, {{"/Docs/a.txt", "a second, longer"}, {"/Docs/deep/b.txt", "b first"}}},
        {0, {{"/Docs/a.txt", "a third"}, {"/Docs/deep/b.txt", "b second"}, {"/Docs/new.txt", "made later"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.back);
        const QString into = root.path(QStringLiteral("copy%1").arg(c.back));
        ASSERT_TRUE(QDir().mkpath(into));
        progress.clear();
        const SyncFolderVersionRestore::Result result = restore(c.back, into, false);
        EXPECT_TRUE(result.succeeded) << result.message.toStdString();
        EXPECT_EQ(result.restored, c.files.size());
        EXPECT_EQ(tree(into), c.files);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.constLast(), qMakePair(int(c.files.size()), int(c.files.size())));
    }
    // No state lies that far back.
    const QString far = root.path(QStringLiteral("far"));
    ASSERT_TRUE(QDir().mkpath(far));
    const SyncFolderVersionRestore::Result none = restore(3, far, false);
    EXPECT_FALSE(none.succeeded);
    EXPECT_EQ(none.message, QStringLiteral("Failed to continue the Restore operation. Reason : There are no files to restore"));
    EXPECT_TRUE(tree(far).isEmpty());
    // Nothing of the runs stays in the operation folder.
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("support/Operation/folderVersion"))));
    EXPECT_EQ(QDir(root.path(QStringLiteral("support/Operation"))).entryList({QStringLiteral("folderVersionSearch*")}),
              QStringList());
}

// A file changed more often than the server's 29 kept versions comes back
// as the version it had then, not as it is now.
TEST_F(SyncFolderVersionRestoreStandIn, AFileOfManyVersionsComesBackAsItStoodThen)
{
    for (int change = 1; change <= 32; ++change)
        ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", QByteArray("change ") + QByteArray::number(change)}}));
    const QString into = root.path(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(into));
    const SyncFolderVersionRestore::Result result = restore(2, into, false);
    EXPECT_TRUE(result.succeeded) << result.message.toStdString();
    EXPECT_EQ(tree(into), (QMap<QString, QByteArray>{{"/Docs/a.txt", "change 30"}}));
}

// A list whose connection was lost is set aside by the manager: the restore
// runs it again once its wait is over, and every file arrives.
TEST_F(SyncFolderVersionRestoreStandIn, AListSetAsideAfterALostConnectionRunsAgain)
{
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a first"}, {"/Docs/b.txt", "b first"}}));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a second"}, {"/Docs/b.txt", "b second"}}));
    TestFiles::write(root.storage() + QStringLiteral("/faults.json"), R"([{"op": "restore", "error": "refused", "times": 1}])");
    const QString into = root.path(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(into));
    const SyncFolderVersionRestore::Result result = restore(1, into, false, 2);
    EXPECT_TRUE(result.succeeded) << result.message.toStdString();
    EXPECT_EQ(result.restored, 2);
    EXPECT_EQ(tree(into), (QMap<QString, QByteArray>{{"/Docs/a.txt", "a first"}, {"/Docs/b.txt", "b first"}}));
}

// Restored in place: a file that is the server's current copy takes the
// older content; an edit the server does not hold stays under its name and
// the older version comes beside it; a file made since stays.
TEST_F(SyncFolderVersionRestoreStandIn, InPlaceAnEditNotOnTheServerIsKept)
{
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a first"}, {"/Docs/b.txt", "b first"}}));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload({{"/Docs/a.txt", "a second"}, {"/Docs/b.txt", "b second"}}));
    TestFiles::write(sync + QStringLiteral("/Docs/b.txt"), "b edited here, not sent");
    TestFiles::write(sync + QStringLiteral("/Docs/local only.txt"), "never sent");
    const SyncFolderVersionRestore::Result result = restore(1, sync, true);
    EXPECT_TRUE(result.succeeded) << result.message.toStdString();
    EXPECT_EQ(result.keptBoth, 1);
    const QMap<QString, QByteArray> files = tree(sync + QStringLiteral("/Docs"));
    EXPECT_EQ(files.value(QStringLiteral("/a.txt")), QByteArray("a first"));
    EXPECT_EQ(files.value(QStringLiteral("/b.txt")), QByteArray("b edited here, not sent"));
    EXPECT_EQ(files.value(QStringLiteral("/local only.txt")), QByteArray("never sent"));
    QStringList beside;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (it.key().startsWith(QStringLiteral("/b (restored ")))
            beside << it.key();
    ASSERT_EQ(beside.size(), 1) << QStringList(files.keys()).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(files.value(beside.constFirst()), QByteArray("b first"));
    EXPECT_EQ(files.size(), 4) << QStringList(files.keys()).join(QLatin1Char(',')).toStdString();
}

} // namespace
