/*
 * Forks pairs of child processes that change one property list at the same time and checks that
 * the counts they leave are complete, so an update lost between a read and a write shows as a
 * number that is too small. The other tests run in one process and feed in missing, empty and
 * cut-off files, comparing what is on disk afterwards. Each test works in its own temporary
 * folder, and the parent reads the result only after both children have ended.
 */
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kUpdates = 150;

// A child process that adds one to its own key, kUpdates times, as the
// application and the sync engine each add their own keys.
pid_t startCounter(const QString &path, const QString &key, bool create = false,
                   LockedPropertyList::Durability durability = LockedPropertyList::Durability::Synced)
{
    // Only the child gets 0 and goes on to count. The parent returns at once, so a second call can
    // start its child while the first is still counting.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    bool ok = true;
    for (int i = 0; i < kUpdates; ++i) {
        const auto addOne = [&key](QVariantMap &details) {
            // A key not there yet reads as 0, so the first round stores 1 and the last stores
            // kUpdates.
            details.insert(key, details.value(key).toInt() + 1);
            return true;
        };
        // The call stands before "&& ok" so that a failed round does not stop the later ones,
        // while one failure still makes the exit status 1. The durability reaches only
        // updateOrCreate.
        ok = (create ? LockedPropertyList::updateOrCreate(path, addOne, nullptr, durability)
                     : LockedPropertyList::update(path, addOne))
            && ok;
    }
    ::_exit(ok ? 0 : 1);
}

// Waits for both children, whichever ends first. The exit status means something only after a
// normal exit, so a child killed by a signal fails the check too.
void expectBothCounted(pid_t first, pid_t second)
{
    for (const pid_t child : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace

TEST(LockedPropertyList, TwoProcessesUpdatingAtOnceLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LastSyncUserLoginDetails.plist"));
    // The file has to be there first, since update refuses a missing one. Neither child touches
    // this third key, which shows that a write carries over what it did not change.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("stovaserver"), QStringLiteral("s1")}}));
    const pid_t first = startCounter(path, QStringLiteral("USEDQUOTASIZE"));
    const pid_t second = startCounter(path, QStringLiteral("Pause"));
    expectBothCounted(first, second);
    const QVariantMap details = PropertyList::readFile(path).toMap();
    EXPECT_EQ(details.value(QStringLiteral("USEDQUOTASIZE")).toInt(), kUpdates);
    EXPECT_EQ(details.value(QStringLiteral("Pause")).toInt(), kUpdates);
    EXPECT_EQ(details.value(QStringLiteral("stovaserver")).toString(), QStringLiteral("s1"));
}

TEST(LockedPropertyList, AMissingOrBrokenFileIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.plist"));
    // Stays false through both refusals: the change function must not run when there is nothing
    // readable to hand it.
    bool called = false;
    QString error;
    EXPECT_FALSE(LockedPropertyList::update(missing, [&](QVariantMap &) { return called = true; }, &error));
    EXPECT_FALSE(called);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(error.isEmpty());

    const QString broken = dir.filePath(QStringLiteral("broken.plist"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>half");
    file.close();
    EXPECT_FALSE(LockedPropertyList::update(broken, [&](QVariantMap &) { return called = true; }));
    EXPECT_FALSE(called);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<plist><dict><key>half"));
}

// The user's settings and the sync state file: the first of two programs to
// write makes the file, and neither loses the other's changes, also when
// one of them (the sync engine's state) does not wait for the disk.
TEST(LockedPropertyList, TwoProcessesMakingAndUpdatingAMissingFileLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kavora.plist"));
    const pid_t first = startCounter(path, QStringLiteral("application"), true);
    // Nothing made the file beforehand, so the two children also compete to create it, one synced
    // and one not.
    const pid_t second = startCounter(path, QStringLiteral("monitor"), true, LockedPropertyList::Durability::Unsynced);
    expectBothCounted(first, second);
    const QVariantMap details = PropertyList::readFile(path).toMap();
    EXPECT_EQ(details.value(QStringLiteral("application")).toInt(), kUpdates);
    EXPECT_EQ(details.value(QStringLiteral("monitor")).toInt(), kUpdates);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(LockedPropertyList, MakingAMissingFileStillLeavesABrokenOneAsItIs)
{
    QTemporaryDir dir;
    const auto put = [](QVariantMap &details) {
        details.insert(QStringLiteral("Notify"), QStringLiteral("1"));
        return true;
    };
    const QString empty = dir.filePath(QStringLiteral("empty.plist"));
    // Opening for writing leaves a file of zero bytes, which counts as a fresh start, unlike the
    // half-written one below.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_TRUE(LockedPropertyList::updateOrCreate(empty, put));
    EXPECT_EQ(PropertyList::readFile(empty).toMap().value(QStringLiteral("Notify")), QStringLiteral("1"));

    const QString broken = dir.filePath(QStringLiteral("broken.plist"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>half");
    file.close();
    QString error;
    EXPECT_FALSE(LockedPropertyList::updateOrCreate(broken, put, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<plist><dict><key>half"));
}
