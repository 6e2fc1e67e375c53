// Edits that met another computer's: the other side is placed beside the
// file and sent up, a version an upload replaced unseen is fetched and
// placed so (or waits for the next pass when the fetch did not end), and
// the user hears of each pass's meetings once.
#include "KavoraSync/Engine/SyncConflictKeeping.h"

#include "Platform/BeneathFolder.h"
#include "tests/KavoraSync/Engine/SyncRunTestSupport.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ConflictRecorder : public QuietRunCycle<SyncConflictKeeping::Cycle>
{
public:
    void handleFileChange(const QString &fullPath, const SyncFileRecord *) override { changed.append(fullPath.mid(root.size())); }
    void showNotice(const QString &notice) override { notices.append(notice); }
    QString syncSessionLog() override { return log; }

    QString root;
    QString log;
    QStringList changed, notices;
};

class ConflictKeeping : public ::testing::Test
{
public:
    ConflictKeeping() : tree(root())
    {
        QDir().mkpath(root());
        cycle.root = root();
        cycle.log = dir.filePath(QStringLiteral("session.log"));
        keeping.setUp(QStringLiteral("laptop"), dir.filePath(QStringLiteral("versions")), dir.filePath(QStringLiteral("waiting.plist")));
        StovaBackupManager &fetch = keeping.versionFetch();
        fetch.setExecutorPath(dir.filePath(QStringLiteral("tool.sh")));
        fetch.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
        fetch.setRetryDelayMs(60000);
    }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    static void write(const QString &path, const QByteArray &bytes) { TestFiles::write(path, bytes); }
    // The stand-in tool runs the given commands; they see $list and $output.
    void toolDoes(const QString &commands)
    {
        TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")),
                               QStringLiteral("for arg in \"$@\"; do case \"$arg\" in --o=*) output=\"${arg#--o=}\";; "
                             "--e=*) errors=\"${arg#--e=}\";; --files-from=*) list=\"${arg#--files-from=}\";; esac; done\n%1\n")
                  .arg(commands)
                                   .toUtf8());
    }
    // The files of the sync folder whose names mark a conflict copy of the path.
    QStringList copiesOf(const QString &folder, const QString &base) const
    {
        return QDir(root() + folder).entryList({base + QStringLiteral(" (conflict laptop *")}, QDir::Files);
    }

    QTemporaryDir dir;
    ConflictRecorder cycle;
    BeneathFolder tree;
    SyncConflictKeeping keeping{cycle, tree, root()};
};

// The other side lies beside the file under a conflict name of this
// computer, moved there or linked, and goes up; the user hears of the
// pass's meetings once.
TEST_F(ConflictKeeping, TheOtherSideLiesBesideTheFileAndTheUserHearsOnce)
{
    const struct
    {
        bool keepSource;
    } cases[] = {{false}, {true}};
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        cycle.changed.clear();
        cycle.notices.clear();
        write(root() + QStringLiteral("/Docs/plan.txt"), "mine");
        const QString source = dir.filePath(QStringLiteral("set aside.txt"));
        write(source, "theirs");
        const QString copy = keeping.placeConflictCopy(QStringLiteral("/Docs/plan.txt"), source, c.keepSource);
        ASSERT_EQ(copiesOf(QStringLiteral("/Docs"), QStringLiteral("plan")).size(), 1) << c.keepSource;
        EXPECT_EQ(copy, QStringLiteral("/Docs/") + copiesOf(QStringLiteral("/Docs"), QStringLiteral("plan")).first());
        EXPECT_TRUE(copy.endsWith(QLatin1String(".txt"))) << copy.toStdString();
        EXPECT_EQ(TestFiles::read(root() + copy), "theirs");
        EXPECT_EQ(TestFiles::read(root() + QStringLiteral("/Docs/plan.txt")), "mine");
        EXPECT_EQ(QFileInfo::exists(source), c.keepSource);
        EXPECT_EQ(cycle.changed, QStringList{copy});
        keeping.tellConflicts();
        keeping.tellConflicts();
        EXPECT_EQ(cycle.notices, QStringList{QStringLiteral("N1035||1||plan.txt")});
        EXPECT_TRUE(TestFiles::read(cycle.log).contains(copy.toUtf8())) << TestFiles::read(cycle.log).toStdString();
    }
}

// A version an upload replaced unseen is fetched and placed beside the
// file; one whose fetch did not end waits for the next pass, across a stop
// too; one the server no longer has is given up.
TEST_F(ConflictKeeping, AReplacedVersionIsFetchedWaitsOrIsGivenUpAsItsFetchEnds)
{
    const struct
    {
        const char *row;
        QString tool;
        bool placed;
        bool waits;
    } cases[] = {
        {"fetched",
         QStringLiteral("while IFS= read -r f || [ -n \"$f\" ]; do p=\"${f%_TRVER*}\"; mkdir -p \"$(dirname '%1'\"$p\")\"; "
                        "printf theirs > '%1'\"$p\"; printf '<item offset=\"6\" size=\"6\" tottrf_sz=\"6\" tot_sz=\"6\" "
                        "cum_size=\"0\" per=\"100\" rate_trf=\"1.00kB/s\" remain_time=\"0\" trf_type=\"FULL\" fname=\"%s\" "
                        "file_ver=\"4\"/>\\n' \"$f\" >> \"$output\"; done < \"$list\""),
         true, false},
        {"the server has no such version", QStringLiteral("echo 'IOERROR: [/Docs/plan.txt_TRVER004], : Path not Found' >> \"$errors\"; exit 23"),
         false, false},
        // Last: the runner holds a list whose connection failed back for its retry.
        {"the connection was lost", QStringLiteral("echo 'kvstova: failed to connect to host: Connection refused (111)' >> \"$errors\"; exit 10"),
         false, true},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("waiting.plist")));
        write(root() + QStringLiteral("/Docs/plan.txt"), "mine");
        toolDoes(QString(c.tool).replace(QStringLiteral("%1"), dir.filePath(QStringLiteral("versions"))));
        keeping.keeper().noteOverwritten(QStringLiteral("/Docs/plan.txt"), 4);
        keeping.keepOverwrittenCopies();
        const QStringList copies = copiesOf(QStringLiteral("/Docs"), QStringLiteral("plan"));
        EXPECT_EQ(copies.size(), c.placed ? 1 : 0) << c.row;
        if (c.placed)
            EXPECT_EQ(TestFiles::read(root() + QStringLiteral("/Docs/") + copies.first()), "theirs") << c.row;
        EXPECT_EQ(keeping.keeper().hasOverwritten(), c.waits) << c.row;
        // What waits is on disk for an engine started again.
        SyncConflictKeeper afterAStop;
        afterAStop.setOverwrittenFile(dir.filePath(QStringLiteral("waiting.plist")));
        QHash<QString, qint64> waiting;
        if (c.waits)
            waiting.insert(QStringLiteral("/Docs/plan.txt"), 4);
        EXPECT_EQ(afterAStop.takeOverwritten(), waiting) << c.row;
        // The work folder goes after each fetch.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("versions")))) << c.row;
        keeping.keeper().takeOverwritten();
        keeping.keeper().takeMeetings();
    }
}

} // namespace
