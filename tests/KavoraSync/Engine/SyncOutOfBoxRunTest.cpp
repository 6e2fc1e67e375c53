// The out-of-box folders of a pass: a folder that leaves the list takes its
// rows along, and nothing is asked of the database while there is nothing
// to send or sync is paused.
#include "KavoraSync/Engine/SyncOutOfBoxRun.h"

#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OutOfBoxRecorder : public SyncOutOfBoxRun::Cycle
{
public:
    QStringList outOfBoxRowsWaiting() override
    {
        ++asked;
        return {};
    }
    void forgetOutOfBoxRows(const QString &folder) override { forgotten.append(folder); }
    bool isPaused() const override { return paused; }
    void reactToAccountError(const QString &) override {}
    void outOfBoxRowsWritten() override {}

    int asked = 0;
    bool paused = false;
    QStringList forgotten;
};

class OutOfBoxRun : public ::testing::Test
{
public:
    OutOfBoxRun()
    {
        for (const char *name : {"sync", "A", "B"})
            QDir().mkpath(dir.filePath(QLatin1String(name)));
        run.start(nullptr, nullptr, nullptr, QStringLiteral("laptop"));
    }
    ~OutOfBoxRun() override { run.stop(); }
    QString list() const { return dir.filePath(QStringLiteral("SyncFolderPath.plist")); }
    // The sync root list names these folders, with a time of its own.
    void name(const QStringList &folders)
    {
        QVariantList entries;
        for (const QString &folder : folders)
            entries.append(dir.filePath(folder));
        ASSERT_TRUE(PropertyList::writeFile(list(), QVariantMap{{QStringLiteral("syncer_OBFolderList"), entries}}));
        QFile touched(list());
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        static int step = 0;
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(++step), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    OutOfBoxRecorder cycle;
    SyncOutOfBoxRun run{cycle, QStringLiteral("alice"), QStringLiteral("syncer")};
};

TEST_F(OutOfBoxRun, AFolderThatLeavesTheListTakesItsRowsAlong)
{
    name({QStringLiteral("A"), QStringLiteral("B")});
    run.setOBFolderList(list(), dir.filePath(QStringLiteral("sync")));
    // Unchanged: nothing goes.
    run.checkForOBFolders(dir.filePath(QStringLiteral("sync")));
    EXPECT_TRUE(cycle.forgotten.isEmpty());
    name({QStringLiteral("A")});
    run.checkForOBFolders(dir.filePath(QStringLiteral("sync")));
    EXPECT_EQ(cycle.forgotten, QStringList{dir.filePath(QStringLiteral("B"))});
}

TEST_F(OutOfBoxRun, NothingIsAskedWithoutFoldersOrWhilePaused)
{
    const struct
    {
        const char *row;
        QStringList folders;
        bool paused;
    } cases[] = {
        {"no folder listed", {}, false},
        {"paused", {QStringLiteral("A")}, true},
    };
    for (const auto &c : cases) {
        name(c.folders);
        run.setOBFolderList(list(), dir.filePath(QStringLiteral("sync")));
        cycle.paused = c.paused;
        cycle.asked = 0;
        run.runOBUploads();
        EXPECT_EQ(cycle.asked, 0) << c.row;
    }
}

} // namespace
