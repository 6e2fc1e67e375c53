// An upload runs two tool processes side by side, each on half of the files.
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QStringList numbered(int from, int count)
{
    QStringList paths;
    for (int i = from; i < from + count; ++i)
        paths.append(QStringLiteral("/f%1").arg(i));
    return paths;
}

// The lists the stand-in tool of a run copied into the marks folder, the
// shorter first.
QStringList listsMarked(const QString &marks)
{
    QStringList lists;
    for (const QString &name : QDir(marks).entryList(QDir::Files, QDir::Name)) {
        QFile list(marks + QLatin1Char('/') + name);
        EXPECT_TRUE(list.open(QIODevice::ReadOnly));
        lists.append(QString::fromUtf8(list.readAll()));
    }
    std::sort(lists.begin(), lists.end(), [](const QString &l, const QString &r) { return l.size() < r.size(); });
    return lists;
}

TEST(SyncTwoEngines, TheFilesGoInListsOfAFixedSizeInTheirOrder)
{
    const int size = StovaBackupManager::CHANGEABLE_VALUE;
    const struct
    {
        QStringList paths;
        QList<QStringList> lists;
    } cases[] = {
        {{}, {{}}},
        {numbered(0, 1), {numbered(0, 1)}},
        {numbered(0, size), {numbered(0, size)}},
        {numbered(0, size + 1), {numbered(0, size), numbered(size, 1)}},
        {numbered(0, 2 * size + 3), {numbered(0, size), numbered(size, size), numbered(2 * size, 3)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaBackupManager::engineLists(c.paths, QList<bool>(c.paths.size(), true)), c.lists) << c.paths.size();
}

// Each engine's share is cut into lists as it fills; the rest of engine
// one's share is written before the rest of engine two's.
TEST(SyncTwoEngines, EachEnginesShareIsCutIntoListsAsItFills)
{
    const int size = StovaBackupManager::CHANGEABLE_VALUE;
    const QStringList paths = numbered(0, 2000);
    // A download set of 2,000 files whose first 600 go to engine one: engine
    // two's first full list comes first.
    EXPECT_EQ(StovaBackupManager::engineLists(paths, StovaBackupManager::downloadShares(2000, 600)),
              (QList<QStringList>{numbered(600, size), numbered(0, 600), numbered(600 + size, 2000 - 600 - size)}));
    // A split point beyond the set: all of it is engine one's.
    EXPECT_EQ(StovaBackupManager::engineLists(numbered(0, 3), StovaBackupManager::downloadShares(3, 10)),
              (QList<QStringList>{numbered(0, 3)}));
    // Shares side by side: engine one's list, then engine two's.
    EXPECT_EQ(StovaBackupManager::engineLists(numbered(0, 3), {false, true, false}),
              (QList<QStringList>{{QStringLiteral("/f1")}, {QStringLiteral("/f0"), QStringLiteral("/f2")}}));
}

TEST(SyncTwoEngines, AnUploadGivesEngineOneUpToHalfOfTheBytes)
{
    const struct
    {
        QList<qint64> sizes;
        QList<bool> toEngineOne;
    } cases[] = {
        {{}, {}},
        // Four equal files: two each.
        {{10, 10, 10, 10}, {true, true, false, false}},
        // A file larger than half of the set goes to engine two wherever it stands.
        {{100, 10, 10}, {false, true, true}},
        {{10, 100, 10}, {true, false, true}},
        // Sizes that cannot be read (none): everything is engine one's.
        {{0, 0, 0}, {true, true, true}},
        // Three large files of one size: one for engine one, two for engine two.
        {{256, 256, 256}, {true, false, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaBackupManager::uploadShares(c.sizes), c.toEngineOne) << c.sizes.size();
    // 1,900 files of one size: about half each.
    const QList<bool> shares = StovaBackupManager::uploadShares(QList<qint64>(1900, 7));
    EXPECT_EQ(shares.count(true), 950);
}

// The stand-in tool of this test marks its start by its list file's name and
// waits for the other engine's mark; one that never sees it notes so. Run
// one after the other, the first would wait in vain. Fewer files than a
// list holds take one engine.
TEST(SyncTwoEngines, BothEnginesRunAtOnceEachOnItsOwnList)
{
    QTemporaryDir dir;
    const QString marks = dir.filePath(QStringLiteral("marks"));
    const QString tool = dir.filePath(QStringLiteral("tool.sh"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(
                     "#!/bin/sh\n"
                     "marks='%1'\n"
                     "for arg in \"$@\"; do case \"$arg\" in --files-from=*) list=\"${arg#--files-from=}\";; esac; done\n"
                     "name=$(basename \"$list\")\n"
                     "cp \"$list\" \"$marks/$name\"\n"
                     "i=0\n"
                     "while [ \"$(ls \"$marks\" | wc -l)\" -lt 2 ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                     "[ \"$(ls \"$marks\" | wc -l)\" -ge 2 ] || echo alone > \"$marks.alone\"\n")
                     .arg(marks)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QDir().mkpath(marks));

    StovaBackupManager manager(false);
    manager.setExecutorPath(tool);
    manager.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
    manager.setBackupSourceFolder(dir.filePath(QStringLiteral("sync")));
    manager.setRetryDelayMs(1);
    // The tool reports no file done: the run ends with the files left over.
    const QStringList files = numbered(0, StovaBackupManager::CHANGEABLE_VALUE + 2);
    EXPECT_EQ(manager.start(files + QStringList{QStringLiteral("/f1")}), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_FALSE(QFile::exists(marks + QStringLiteral(".alone")));
    QStringList lists;
    for (const QString &name : QDir(marks).entryList(QDir::Files, QDir::Name)) {
        QFile list(marks + QLatin1Char('/') + name);
        EXPECT_TRUE(list.open(QIODevice::ReadOnly));
        lists.append(QString::fromUtf8(list.readAll()));
    }
    std::sort(lists.begin(), lists.end(), [](const QString &l, const QString &r) { return l.size() > r.size(); });
    EXPECT_EQ(lists, (QStringList{files.mid(0, StovaBackupManager::CHANGEABLE_VALUE).join('\n'),
                                  files.mid(StovaBackupManager::CHANGEABLE_VALUE).join('\n')}));

    // Three files of one size in the sync folder: one for engine one, two
    // for engine two, side by side.
    QDir(marks).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(marks));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sync"))));
    for (const QString &name : numbered(0, 3)) {
        QFile file(dir.filePath(QStringLiteral("sync")) + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_EQ(manager.start(numbered(0, 3)), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_FALSE(QFile::exists(marks + QStringLiteral(".alone")));
    EXPECT_EQ(listsMarked(marks), (QStringList{QStringLiteral("/f0"), QStringLiteral("/f1\n/f2")}));

    // Sizes the owner looked at stand for the files' own: the third file,
    // given as the largest, is engine two's alone.
    QDir(marks).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(marks));
    for (const QString &name : numbered(20, 3)) {
        QFile file(dir.filePath(QStringLiteral("sync")) + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    manager.setLookedSizes({{QStringLiteral("/f20"), 10}, {QStringLiteral("/f21"), 10}, {QStringLiteral("/f22"), 100}});
    EXPECT_EQ(manager.start(numbered(20, 3)), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_EQ(listsMarked(marks), (QStringList{QStringLiteral("/f22"), QStringLiteral("/f20\n/f21")}));

    // A mark planted beforehand lets a lone engine go on at once.
    QDir(marks).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(marks));
    QFile planted(marks + QStringLiteral("/planted"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    EXPECT_EQ(manager.start(numbered(10, 3)), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_EQ(QDir(marks).entryList(QDir::Files).size(), 2);
}

// A set whose every file is engine one's (a download's split point at or
// beyond the set, an upload of files that hold no bytes) is written in its
// order, cut at the list size: that is what the tool's list files hold, one
// run each, side by side or one after the other.
TEST(SyncTwoEngines, ASetAllForEngineOneIsWhatTheToolsListFilesHoldInItsOrder)
{
    const int size = StovaBackupManager::CHANGEABLE_VALUE;
    const struct
    {
        const char *row;
        bool restore;
        qint64 splitPoint;
    } cases[] = {
        {"a download split at the set's end", true, size + 2},
        {"a download split beyond the set", true, 5000},
        {"an upload of files without bytes", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QTemporaryDir dir;
        const QString marks = dir.filePath(QStringLiteral("marks"));
        ASSERT_TRUE(QDir().mkpath(marks));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sync"))));
        // Each run keeps a copy of its list file under a name of its own.
        const QString tool = TestFiles::writeScript(
            dir.filePath(QStringLiteral("tool.sh")),
            QStringLiteral("for arg in \"$@\"; do case \"$arg\" in --files-from=*) list=\"${arg#--files-from=}\";; esac; done\n"
                           "cp \"$list\" '%1'/run-$$\n")
                .arg(marks)
                .toUtf8());
        StovaBackupManager manager(c.restore);
        manager.setExecutorPath(tool);
        manager.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
        manager.setBackupSourceFolder(dir.filePath(QStringLiteral("sync")));
        manager.setRetryDelayMs(60000);
        manager.setSplitPoint(c.splitPoint);
        const QStringList files = numbered(0, size + 2);
        // The tool reports no file done: the files are left over.
        EXPECT_EQ(manager.start(files), StovaBackupManager::Outcome::PartlyFailed);
        EXPECT_EQ(listsMarked(marks), (QStringList{files.mid(size).join('\n'), files.mid(0, size).join('\n')}));
    }
}

// The owner tells the other computers of an upload as soon as no tool runs:
// it hears the outcome while the run's working files are still there, since
// removing them can wait long for the disk's journal. A run cancelled before
// its start is told too, with nothing to remove.
TEST(SyncTwoEngines, TheOwnerHearsTheOutcomeBeforeTheWorkingFilesAreRemoved)
{
    QTemporaryDir dir;
    const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")), "exit 0\n");
    const QString working = dir.filePath(QStringLiteral("support/Operation/syncUp"));

    StovaBackupManager manager(false);
    manager.setExecutorPath(tool);
    manager.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
    manager.setBackupSourceFolder(dir.filePath(QStringLiteral("sync")));
    manager.setRetryDelayMs(1);
    QList<StovaBackupManager::Outcome> heard;
    bool workingFilesThere = false;
    const auto settled = [&](StovaBackupManager::Outcome outcome) {
        heard.append(outcome);
        workingFilesThere = QFileInfo::exists(working + QStringLiteral("/SourceA"));
    };
    // The tool reports no file done: the files are left over.
    EXPECT_EQ(manager.start(numbered(0, 2), settled), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_EQ(heard, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::PartlyFailed});
    EXPECT_TRUE(workingFilesThere);
    EXPECT_FALSE(QFileInfo::exists(working)) << "the working files are removed before start() returns";

    heard.clear();
    manager.CancelBackupProcess();
    EXPECT_EQ(manager.start(numbered(0, 2), settled), StovaBackupManager::Outcome::Cancelled);
    EXPECT_EQ(heard, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::Cancelled});
}

} // namespace
