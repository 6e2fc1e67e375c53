#include "Platform/ProcessTable.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool containsPid(const QList<ProcessInfo> &list, pid_t pid)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const ProcessInfo &info) { return info.pid == pid; });
}

// A sleeping child started from a given program path; killed and collected
// by its own pid when the test ends.
class SleepingChild
{
public:
    explicit SleepingChild(const QString &program)
    {
        const QByteArray path = QFile::encodeName(program);
        char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("30"), nullptr};
        mStarted = posix_spawn(&mPid, path.constData(), nullptr, nullptr, argv, environ) == 0;
    }
    ~SleepingChild()
    {
        if (mStarted) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    bool started() const { return mStarted; }
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = 0;
    bool mStarted = false;
};

} // namespace

TEST(ProcessTable, DescribesThisProcess)
{
    TempRoot root;
    const auto self = ProcessTable::process(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->name, ProcessTable::shortName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    EXPECT_EQ(self->executablePath, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(self->uid, geteuid());
    EXPECT_EQ(self->realUid, getuid());
    EXPECT_EQ(self->parentPid, getppid());
    EXPECT_FALSE(self->zombie);
    EXPECT_FALSE(self->userName.isEmpty());
    EXPECT_FALSE(self->arguments.isEmpty());
    EXPECT_TRUE(containsPid(ProcessTable::processes(), getpid()));
    EXPECT_FALSE(ProcessTable::process(-1).has_value());
}

TEST(ProcessTable, FindsAChildByShortNameAndExecutable)
{
    TempRoot root;
    // A link with a long name: the kernel keeps only its first 15 bytes.
    const QString longName = root.filePath("averyveryverylongsleepername");
    ASSERT_TRUE(QFile::link("/bin/sleep", longName));
    SleepingChild child(longName);
    ASSERT_TRUE(child.started());

    EXPECT_EQ(ProcessTable::shortName("averyveryverylongsleepername"), "averyveryverylo");
    const QString executable = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
    const QString fileName = QFileInfo(executable).fileName();
    EXPECT_TRUE(containsPid(ProcessTable::findByExecutableName(fileName, geteuid()), child.pid()));
    EXPECT_FALSE(containsPid(ProcessTable::findByExecutableName(fileName, geteuid() + 1), child.pid()));
    const auto info = ProcessTable::process(child.pid());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, "averyveryverylo");
    EXPECT_EQ(info->arguments, (QStringList{longName, "30"}));
    EXPECT_EQ(info->parentPid, getpid());
}

// A process's start is the moment it was spawned, not when it first looked
// at the clock: a child spawned between two readings of the clock is said to
// start between them, to the kernel's tick (10 ms here) and a little more.
TEST(ProcessTable, AChildStartsWhenItWasSpawned)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    SleepingChild child("/bin/sleep");
    ASSERT_TRUE(child.started());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const auto info = ProcessTable::process(child.pid());
    ASSERT_TRUE(info.has_value());
    constexpr qint64 kSlackMs = 25;
    EXPECT_GE(info->startedMs, before - kSlackMs);
    EXPECT_LE(info->startedMs, after + kSlackMs);
    // This test program started before its child.
    const auto self = ProcessTable::process(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_LT(self->startedMs, info->startedMs + kSlackMs);
    EXPECT_GT(self->startedMs, 0);
    EXPECT_NEAR(double(ProcessTable::ownStartedMs()), double(self->startedMs), double(kSlackMs));
}

TEST(ProcessTable, EndedChildIsNoLongerFound)
{
    pid_t pid = 0;
    {
        SleepingChild child("/bin/sleep");
        ASSERT_TRUE(child.started());
        pid = child.pid();
        kill(pid, SIGKILL);
        // Wait for the end without collecting it: a zombie, which the finders skip.
        siginfo_t ended {};
        ASSERT_EQ(waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT), 0);
        ASSERT_TRUE(ProcessTable::process(pid).has_value());
        EXPECT_TRUE(ProcessTable::process(pid)->zombie);
        EXPECT_FALSE(containsPid(ProcessTable::findByExecutableName(QStringLiteral("sleep")), pid));
    }
    EXPECT_FALSE(ProcessTable::process(pid).has_value());
}
