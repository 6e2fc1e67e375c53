// An upload runs two tool processes side by side, each on half of the files.
#include "StovaBackupManager.h"

#include <QDir>
#include <QFile>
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
        EXPECT_EQ(StovaBackupManager::engineLists(c.paths), c.lists) << c.paths.size();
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

    // A mark planted beforehand lets a lone engine go on at once.
    QDir(marks).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(marks));
    QFile planted(marks + QStringLiteral("/planted"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    EXPECT_EQ(manager.start(numbered(0, 3)), StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_EQ(QDir(marks).entryList(QDir::Files).size(), 2);
}

} // namespace
