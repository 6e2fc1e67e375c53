#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncDatabaseRepair.h"
#include "KavoraSync/Database/SyncTables.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A sync database as the engine leaves it: its table with a row, its log
// moved into the file.
void makeMaster(const QString &path)
{
    SqlDatabase database;
    ASSERT_TRUE(database.open(path));
    ASSERT_TRUE(database.exec(SyncSchema::kCreateMaster));
    ASSERT_TRUE(database.exec(QStringLiteral("INSERT INTO FILE_TABLE(FILEPATH, BACKUP_STATUS) VALUES('/kept.txt', 1)")));
    ASSERT_TRUE(database.checkpoint());
}

QByteArray junk(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + 13) % 251);
    return bytes;
}

struct RepairCase
{
    const char *name;
    // What happens to the database (made as the engine leaves it) before the look.
    std::function<void(const QString &)> change;
    bool listedBefore;
    SyncDatabaseRepair::Finding finding;
};

class DatabaseRepair : public ::testing::TestWithParam<RepairCase>
{
protected:
    QString master() const { return QDir(mRoot.path()).filePath(QStringLiteral("syncer.tr")); }
    QStringList asideFiles() const
    {
        QStringList aside = QDir(mRoot.path()).entryList({QStringLiteral("syncer.tr.corrupt-*")}, QDir::Files);
        aside.removeIf([](const QString &name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
        return aside;
    }

    TempRoot mRoot;
};

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A sound database stays in use; a damaged one is moved aside with its
// bytes as they were; one that is gone, or cut to nothing, after the
// account was listed is rebuilt; on a first start neither is damage.
TEST_P(DatabaseRepair, FindsWhatIsDamagedAndSetsItAside)
{
    const RepairCase &entry = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeMaster(master()));
    ASSERT_NO_FATAL_FAILURE(entry.change(master()));
    const bool existed = QFileInfo::exists(master());
    QByteArray before;
    if (existed) {
        QFile file(master());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }

    const SyncDatabaseRepair repair(master(), entry.listedBefore);
    EXPECT_EQ(repair.finding(), entry.finding);
    EXPECT_EQ(repair.needsRebuild(), entry.finding == SyncDatabaseRepair::Finding::SetAside
                                         || entry.finding == SyncDatabaseRepair::Finding::Lost);
    if (entry.finding == SyncDatabaseRepair::Finding::SetAside) {
        EXPECT_FALSE(QFileInfo::exists(master()));
        ASSERT_EQ(asideFiles(), QStringList{QFileInfo(repair.asidePath()).fileName()});
        QFile kept(repair.asidePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before);
        EXPECT_FALSE(repair.reason().isEmpty());
    } else {
        EXPECT_TRUE(asideFiles().isEmpty());
        EXPECT_TRUE(repair.asidePath().isEmpty());
        EXPECT_EQ(QFileInfo::exists(master()), existed);
    }
    if (entry.finding == SyncDatabaseRepair::Finding::Sound && existed) {
        // Still the engine's database, row and all.
        SqlDatabase database;
        ASSERT_TRUE(database.open(master()));
        if (entry.listedBefore)
            EXPECT_EQ(database.scalar(QStringLiteral("SELECT count(*) FROM FILE_TABLE")).toInt(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SyncDatabase, DatabaseRepair,
    ::testing::Values(
        RepairCase{"sound", [](const QString &) {}, true, SyncDatabaseRepair::Finding::Sound},
        RepairCase{"junk", [](const QString &path) { overwrite(path, junk(16 * 1024)); }, true,
                   SyncDatabaseRepair::Finding::SetAside},
        RepairCase{"junk before any listing", [](const QString &path) { overwrite(path, junk(16 * 1024)); }, false,
                   SyncDatabaseRepair::Finding::SetAside},
        RepairCase{"cut to nothing", [](const QString &path) { ASSERT_TRUE(QFile::resize(path, 0)); }, true,
                   SyncDatabaseRepair::Finding::SetAside},
        RepairCase{"cut to nothing on a first start", [](const QString &path) { ASSERT_TRUE(QFile::resize(path, 0)); },
                   false, SyncDatabaseRepair::Finding::Sound},
        RepairCase{"gone", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, true,
                   SyncDatabaseRepair::Finding::Lost},
        RepairCase{"not made yet", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, false,
                   SyncDatabaseRepair::Finding::Sound}),
    [](const ::testing::TestParamInfo<RepairCase> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A file cut in the middle of its pages opens, but its pages do not add up.
TEST(DatabaseRepairCut, AFileCutInTheMiddleIsSetAside)
{
    TempRoot root;
    const QString path = QDir(root.path()).filePath(QStringLiteral("syncer.tr"));
    {
        SqlDatabase database;
        ASSERT_TRUE(database.open(path));
        ASSERT_TRUE(database.exec(SyncSchema::kCreateMaster));
        ASSERT_TRUE(database.transaction([&] {
            for (int i = 0; i < 2000; ++i) {
                if (!database.exec(QStringLiteral("INSERT INTO FILE_TABLE(FILEPATH, BACKUP_STATUS) VALUES(?, 1)"),
                                   {QStringLiteral("/folder/a file with a long name %1.txt").arg(i)}))
                    return false;
            }
            return true;
        }));
        ASSERT_TRUE(database.checkpoint());
    }
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
    const SyncDatabaseRepair repair(path, true);
    EXPECT_EQ(repair.finding(), SyncDatabaseRepair::Finding::SetAside) << repair.reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A damaged database in a folder the engine cannot change (here one its
// user may only read) cannot be moved aside: it stays where it is, and no
// rebuild lists the whole account again into a file that records nothing.
TEST(DatabaseRepairStuck, ADamagedFileThatCannotBeMovedIsLeftAndNotRebuilt)
{
    TempRoot root;
    const QString folder = QDir(root.path()).filePath(QStringLiteral("Database"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/syncer.tr");
    overwrite(path, junk(16 * 1024));
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Root may rename in any folder: the look is made by a user who may not.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        const SyncDatabaseRepair repair(path, true);
        ::_exit(repair.finding() == SyncDatabaseRepair::Finding::Stuck ? (repair.needsRebuild() ? 12 : 0) : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user to drop to, 11: not found stuck, 12: rebuilt anyway";
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("syncer.tr.corrupt-*")}).isEmpty());
}

} // namespace
