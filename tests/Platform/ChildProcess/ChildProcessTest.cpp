/*
 * Starts real child processes, mostly a probe program that carries out the commands in its
 * arguments, and checks what the parent sees of them. Output reaches a test through a pipe, a
 * callback or a file, and the probe's own report of its user, mask or priority shows what the
 * child was really given. Tests that need root, or an ordinary user, skip themselves otherwise.
 * Times are chosen in pairs: a child that has to be alive sleeps far longer than the wait that
 * would notice its end.
 */
#include "Platform/ChildProcess.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString probe()
{
    // Built next to this test.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/childprobe");
}

// The program's path goes first, as its argument zero; the probe reads its commands from argument
// one on.
QStringList probeWith(const QStringList &commands)
{
    return QStringList{probe()} + commands;
}

int threadCount()
{
    // Linux keeps one folder per living thread here, so the count holds for this moment only.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A process's state letter from /proc ('S', 'T', 'Z'...); 0 when it is gone.
char processState(pid_t pid)
{
    const QByteArray stat = TestFiles::read(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so
    // the last closing bracket is the one to count from. In "812 (sleep) S 811" it is at index 10
    // and the state at 12. An empty text has no bracket and gives 0.
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 || end + 2 >= stat.size() ? 0 : stat.at(end + 2);
}

} // namespace

TEST(ChildProcess, BothStreamsDrainWithoutDeadlock)
{
    // Several megabytes on each stream, far beyond a pipe's buffer, written
    // in an order that blocks a reader that waits on one stream only.
    const auto result = ChildProcess::run(probeWith({"err:3000000", "out:3000000", "err:10", "exit:3"}));
    ASSERT_TRUE(result.started) << result.error.toStdString();
    EXPECT_EQ(result.standardOutput.size(), 3000000);
    // Both "err" commands count: 3000000 and 10 bytes. The last ten come after all of standard
    // output, so neither stream may be given up early.
    EXPECT_EQ(result.standardError.size(), 3000010);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.crashed);
}

TEST(ChildProcess, MissingProgramIsAClearError)
{
    ChildProcess child;
    child.setArguments({QStringLiteral("/nonexistent/tool"), QStringLiteral("a")});
    QString error;
    // The failure has to come back from start itself, not as a child that starts and then ends
    // with an error code.
    EXPECT_FALSE(child.start(&error));
    EXPECT_TRUE(error.contains(QLatin1String("/nonexistent/tool"))) << error.toStdString();
    EXPECT_FALSE(child.isRunning());
    // With no process behind the object there is nothing to signal, and kill says so.
    EXPECT_FALSE(child.kill());
}

TEST(ChildProcess, BadWorkingFolderIsAClearError)
{
    ChildProcess child;
    child.setArguments(probeWith({"cwd"}));
    child.setWorkingDirectory(QStringLiteral("/nonexistent-folder"));
    QString error;
    EXPECT_FALSE(child.start(&error));
    // The probe itself exists, so the message has to blame the folder and not the program.
    EXPECT_TRUE(error.contains(QLatin1String("working folder"))) << error.toStdString();
}

TEST(ChildProcess, EnvironmentAdditionsReachOnlyTheChild)
{
    // Cleared first, so that the value can reach the child through the additions alone and the
    // last check is not upset by the caller's environment.
    qunsetenv("KAVORA_CHILD_SECRET");
    const auto result = ChildProcess::run(probeWith({"env:KAVORA_CHILD_SECRET", "env:PATH"}), -1,
                                          {{QStringLiteral("KAVORA_CHILD_SECRET"), QStringLiteral("s3cret")}});
    const auto lines = result.standardOutput.split('\n');
    // Two lines that each end in a line feed split into three parts, the last one empty.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "s3cret");
    EXPECT_EQ(lines[1], qgetenv("PATH")) << "the rest of the environment is inherited";
    EXPECT_FALSE(qEnvironmentVariableIsSet("KAVORA_CHILD_SECRET"));
}

TEST(ChildProcess, WorkingFolderAndOutputFiles)
{
    TempRoot root;
    const QString out = root.filePath(QStringLiteral("out.txt"));
    const QString err = root.filePath(QStringLiteral("err.txt"));
    // Text already in the file tells appending from starting anew: the File mode would have lost
    // it.
    root.writeFile(QStringLiteral("err.txt"), "earlier\n");

    ChildProcess child;
    child.setArguments(probeWith({"cwd", "err:4"}));
    child.setWorkingDirectory(root.path());
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::File, out);
    child.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::AppendFile, err);
    ASSERT_TRUE(child.start());
    ASSERT_TRUE(child.waitForFinished(5000));
    // The probe asks the system for its folder, which gives a path with links resolved, so the
    // root's path must have no link in it for the two to match.
    EXPECT_EQ(TestFiles::read(out), root.path().toUtf8() + "\n");
    EXPECT_EQ(TestFiles::read(err), "earlier\neeee");
}

TEST(ChildProcess, ErrorMergedIntoOutput)
{
    ChildProcess child;
    child.setArguments(probeWith({"say:one", "err:2", "say:two"}));
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    // With both streams on one pipe the bytes arrive in the order of writing. The probe writes
    // without a buffer of its own, so "one", "ee" and "two" cannot change places.
    child.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::MergeWithOutput);
    ASSERT_TRUE(child.start());
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.readAllStandardOutput(), "one\neetwo\n");
}

TEST(ChildProcess, CallbacksSeeEveryByteThenTheEnd)
{
    // The data and end callbacks take this lock, as do the checks at the end, so the test does not
    // depend on the thread that calls them.
    std::mutex mutex;
    QByteArray out;
    QByteArray err;
    int ends = 0;
    std::atomic<int> finishedCalls{0};
    int finishedCode = -1;

    ChildProcess child;
    child.setArguments(probeWith({"out:200000", "err:100", "exit:7"}));
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    child.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    child.setDataCallback([&](ChildProcess::Channel channel, const QByteArray &data) {
        std::lock_guard lock(mutex);
        (channel == ChildProcess::Channel::StandardOutput ? out : err).append(data);
    });
    child.setEndOfStreamCallback([&](ChildProcess::Channel) {
        std::lock_guard lock(mutex);
        // Counts both channels together; two pipes have to give exactly two ends.
        ++ends;
    });
    child.setFinishedCallback([&](int code, bool) {
        // The code is stored before the atomic counter rises, so whoever reads a count of 1 also
        // sees the code that belongs to it.
        finishedCode = code;
        ++finishedCalls;
    });
    ASSERT_TRUE(child.start());
    // The wait may return only after both streams have ended and the finished callback has run, or
    // the counts below would come out short.
    ASSERT_TRUE(child.waitForFinished(5000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(out.size(), 200000);
    EXPECT_EQ(err, QByteArray(100, 'e'));
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(finishedCalls.load(), 1);
    EXPECT_EQ(finishedCode, 7);
    EXPECT_TRUE(child.readAllStandardOutput().isEmpty()) << "data given to a callback is not kept twice";
}

TEST(ChildProcess, SignalsOnlyItsOwnRunningChild)
{
    ChildProcess child;
    // Sleeps for 20 seconds, so it is alive through all the checks before the signal.
    child.setArguments(probeWith({"sleep:20000"}));
    ASSERT_TRUE(child.start());
    const pid_t pid = child.pid();
    EXPECT_TRUE(ChildProcess::isOwnChild(pid));
    EXPECT_TRUE(ChildProcess::runningChildren().contains(pid));
    // A wait that runs out returns false and leaves the child alone, unlike the time limit of run,
    // which kills.
    EXPECT_FALSE(child.waitForFinished(50));
    EXPECT_TRUE(child.isRunning());

    // Signal 0 delivers nothing and only asks whether a signal could be sent, so nothing is hit
    // even if the call were let through.
    EXPECT_FALSE(ChildProcess::signalOwnChild(getpid(), 0)) << "the program itself is not its own child";
    EXPECT_FALSE(ChildProcess::signalOwnChild(1, 0));

    EXPECT_TRUE(ChildProcess::signalOwnChild(pid, SIGKILL));
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(child.crashed());
    // An end by signal is given as 128 plus its number, as shells do: SIGKILL is 9, so 137.
    EXPECT_EQ(child.exitCode(), 128 + SIGKILL);
    // Once the end is collected the system may give the number to a stranger, so the pid must
    // leave the list of own children.
    EXPECT_FALSE(ChildProcess::isOwnChild(pid));
    EXPECT_TRUE(ChildProcess::wasOwnChild(pid, 60000)) << "an ended child is remembered for a while";
    EXPECT_FALSE(ChildProcess::wasOwnChild(getpid(), 60000));
    EXPECT_FALSE(child.kill()) << "a reaped pid is never signalled";
    EXPECT_FALSE(ChildProcess::signalOwnChild(pid, SIGKILL));
}

TEST(ChildProcess, TimedOutRunIsKilled)
{
    // 200 ms leave time for the first line and are far below the 20 seconds of sleep. What was
    // written before the kill is still handed over.
    const auto result = ChildProcess::run(probeWith({"say:started", "sleep:20000"}), 200);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.crashed);
    EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(ChildProcess, DestroyingTheObjectKillsARunningChild)
{
    pid_t pid;
    {
        ChildProcess child;
        child.setArguments(probeWith({"sleep:20000"}));
        ASSERT_TRUE(child.start());
        // Copied out, as the object is gone when the pid is checked.
        pid = child.pid();
    }
    // Checked without waiting, so the destructor has to have seen the child's end before it
    // returns.
    EXPECT_FALSE(ChildProcess::isOwnChild(pid));
}

TEST(ChildProcess, DetachedChildRunsOnAndIsReaped)
{
    // Declared outside the block because the callback writes to it after the ChildProcess object
    // is gone.
    std::atomic<bool> finished{false};
    pid_t pid;
    {
        ChildProcess child;
        child.setArguments(probeWith({"sleep:100"}));
        child.setFinishedCallback([&](int, bool) { finished = true; });
        ASSERT_TRUE(child.start());
        pid = child.pid();
        // From here on the destructor no longer kills the child, while its end is still collected
        // and reported.
        child.detach();
    }
    EXPECT_TRUE(ChildProcess::isOwnChild(pid));
    EXPECT_TRUE(spinUntil([&] { return finished.load(); }));
    // Checked right after the callback's sign, so the pid has to be off the list before the
    // callback is called.
    EXPECT_FALSE(ChildProcess::isOwnChild(pid));
}

TEST(ChildProcess, RunsWithTheGivenCredentials)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ChildProcess child;
    child.setArguments(probeWith({"who"}));
    // User, group and an empty list of further groups. The probe prints the number of those groups
    // last, so the 0 shows that none of root's were kept.
    child.setCredentials(65534, 65534, {});
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    ASSERT_TRUE(child.start());
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.readAllStandardOutput(), "65534 65534 0\n");
}

// A child that drops to a user makes that user's files with the usual mask
// (022), whatever its starter keeps for its own (the root daemon's 066); a
// child that keeps its starter's credentials keeps its mask too.
TEST(ChildProcess, AChildActingForAUserTakesTheUsualFileCreationMask)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Stricter than the usual mask, so that the two cases print different values. The call returns
    // the mask to put back at the end.
    const mode_t before = ::umask(066);
    for (const bool otherUser : {true, false}) {
        ChildProcess child;
        child.setArguments(probeWith({"umask"}));
        if (otherUser)
            child.setCredentials(65534, 65534, {});
        child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
        ASSERT_TRUE(child.start());
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_EQ(child.readAllStandardOutput(), otherUser ? QByteArray("022\n") : QByteArray("066\n")) << otherUser;
    }
    // Setting a mask returns the one before, so this line restores the old value and checks in one
    // call that starting the children did not change 066.
    EXPECT_EQ(::umask(before), 066u) << "the starter's own mask is left as it was";
}

// A background child is lowered from its start, also when it drops to
// another user's credentials, and however high its starter runs; without
// the choice it keeps its starter's priority.
TEST(ChildProcess, BackgroundChildRunsAtNiceTenAndIdleIO)
{
    struct Case
    {
        bool background;
        bool otherUser;
        // Nice value and I/O class as the probe prints them. On Linux class 3 is idle, and 0 means
        // that none was set.
        QByteArray expected;
    };
    const QList<Case> cases{{true, false, "10 3\n"}, {true, true, "10 3\n"}, {false, false, "0 0\n"}};
    // Children inherit the nice value, so the row without background priority can only expect 0 if
    // the test itself has 0.
    ASSERT_EQ(::getpriority(PRIO_PROCESS, 0), 0) << "the test runs at nice 0";
    for (const Case &c : cases) {
        // Leaves out just the row that needs root, so an ordinary user still runs the other two.
        if (c.otherUser && geteuid() != 0)
            continue;
        ChildProcess child;
        child.setArguments(probeWith({"prio"}));
        child.setBackgroundPriority(c.background);
        if (c.otherUser)
            child.setCredentials(65534, 65534, {});
        child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
        ASSERT_TRUE(child.start());
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_EQ(child.readAllStandardOutput(), c.expected) << c.background << c.otherUser;
    }
}

// Root reads what a child writes into root's folder to decide something (the
// login check's result): the file stays root's, never the child's user's to
// write into later; and a link at its name or on its way is never followed.
TEST(ChildProcess, OutputFilesStayTheFoldersOwnersAndFollowNoLink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempRoot root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString out = root.filePath(QStringLiteral("result.txt"));
    ChildProcess child;
    child.setArguments(probeWith({"who"}));
    child.setCredentials(65534, 65534, {});
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::File, out);
    ASSERT_TRUE(child.start());
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(TestFiles::read(out), "65534 65534 0\n");
    // The child wrote as user 65534, yet the file belongs to root: who writes into it does not
    // decide who owns it.
    EXPECT_EQ(QFileInfo(out).ownerId(), 0u);

    const QString secret = root.writeFile(QStringLiteral("private/secret"), "root only");
    ASSERT_TRUE(QFile::link(secret, root.filePath(QStringLiteral("linked.txt"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("private")), root.filePath(QStringLiteral("folder"))));
    // Links another user planted.
    for (const char *link : {"linked.txt", "folder"})
        ::lchown(QFile::encodeName(root.filePath(QLatin1String(link))).constData(), 65534, 65534);
    // The first name is a link at the last step, the second goes through a linked folder to a real
    // file.
    for (const char *name : {"linked.txt", "folder/secret"}) {
        ChildProcess linked;
        // No credentials are set here, so this child would run as root. Missing rights therefore
        // cannot explain the refusal; only the link can.
        linked.setArguments(probeWith({"who"}));
        linked.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::File,
                             root.filePath(QLatin1String(name)));
        EXPECT_FALSE(linked.start()) << name;
        // Opening the target in File mode would have emptied it even if the child never ran, so
        // the content is checked after the refused start too.
        EXPECT_EQ(TestFiles::read(secret), "root only") << name;
    }
}

TEST(ChildProcess, OnlyRootChoosesOtherCredentials)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "checks the refusal for an ordinary user";
    ChildProcess child;
    child.setArguments(probeWith({"who"}));
    // One more than the own id is sure to be another user, while the group stays the caller's own.
    child.setCredentials(geteuid() + 1, getegid());
    QString error;
    EXPECT_FALSE(child.start(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ChildProcess, ChildAskedToDieWithItsStarterEndsWhenTheStartingThreadEnds)
{
    // Each child is started from a thread of its own that ends at once; only
    // the one asked for a parent-death signal stops with it.
    ChildProcess bound;
    // The counterpart without the signal: it shows that the end of the starting thread alone stops
    // no child.
    ChildProcess free;
    bound.setParentDeathSignal(SIGKILL);
    for (ChildProcess *child : {&bound, &free}) {
        child->setArguments(probeWith({"sleep:20000"}));
        bool started = false;
        // The join makes sure that the thread is gone before the checks. Linux sends this signal
        // when the thread that started the child ends, even though the process lives on.
        std::thread([&] { started = child->start(); }).join();
        ASSERT_TRUE(started);
    }
    // Ten seconds are less than the child's sleep, so a finished child was stopped by the signal
    // and did not simply run out.
    ASSERT_TRUE(bound.waitForFinished(10000));
    EXPECT_EQ(bound.exitCode(), 128 + SIGKILL);
    EXPECT_TRUE(free.isRunning());
}

TEST(ChildProcess, ChildrenWithoutPipesRunWithoutAThreadEachAndAllEndsArrive)
{
    // An engine starts a tool for every list: a waiting thread per child (and
    // a reader thread with nothing to read) would cost each start two thread
    // starts. One child first, so that the program's reaper runs already.
    ChildProcess first;
    first.setArguments(probeWith({"exit:0"}));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForFinished(5000));

    struct Case
    {
        QStringList commands;
        int exitCode;
        bool crashed;
    };
    // Two children end at about the same time, one is killed and one ends later, so ends arrive
    // together as well as apart, and not in the order of the starts.
    const QList<Case> cases = {{{"sleep:300", "exit:0"}, 0, false},
                               {{"sleep:300", "exit:3"}, 3, false},
                               {{"sleep:20000"}, 128 + SIGKILL, true},
                               {{"sleep:600", "exit:7"}, 7, false}};
    // Counted after the first child, so that a reaper thread started for it is already included.
    const int before = threadCount();
    // Held by pointer, so a growing vector leaves the object of a running child where it is.
    std::vector<std::unique_ptr<ChildProcess>> children;
    std::atomic<int> reported{0};
    for (const Case &c : cases) {
        children.push_back(std::make_unique<ChildProcess>());
        children.back()->setArguments(probeWith(c.commands));
        children.back()->setFinishedCallback([&](int, bool) { ++reported; });
        ASSERT_TRUE(children.back()->start());
    }
    // The shortest child sleeps 300 ms, so all four should still be running here and a thread kept
    // for any of them would be counted.
    EXPECT_EQ(threadCount(), before);
    EXPECT_TRUE(children.at(2)->kill());
    // Waits in the order of the starts. The killed child at index 2 ends before its neighbours, so
    // its end has to be kept until it is asked for.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(children.at(i)->waitForFinished(10000)) << i;
        EXPECT_EQ(children.at(i)->exitCode(), cases.at(i).exitCode) << i;
        EXPECT_EQ(children.at(i)->crashed(), cases.at(i).crashed) << i;
        EXPECT_FALSE(ChildProcess::isOwnChild(children.at(i)->pid())) << i;
    }
    EXPECT_EQ(reported.load(), cases.size());
}

// A child that leads its own group is stopped, continued and killed with
// the helper it started; without the group only the child itself is.
TEST(ChildProcess, OwnProcessGroupTakesTheSignalsToTheHelpersToo)
{
    for (const bool own : {true, false}) {
        ChildProcess child;
        // The shell starts a sleeping helper, prints the helper's pid and waits for it. The helper
        // inherits the pipe as its standard output.
        child.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")});
        child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
        child.setOwnProcessGroup(own);
        ASSERT_TRUE(child.start());
        QByteArray said;
        // The pid may arrive in pieces, so reading goes on until the line feed shows that the
        // number is complete.
        ASSERT_TRUE(spinUntil([&] {
            said += child.readAllStandardOutput();
            return said.endsWith('\n');
        }));
        const pid_t helper = pid_t(said.trimmed().toInt());
        ASSERT_GT(helper, 0);
        // The helper has to have settled into its sleep first, or the states compared below would
        // not mean anything yet.
        ASSERT_TRUE(spinUntil([&] { return processState(helper) == 'S'; })) << processState(helper);

        ASSERT_TRUE(child.signal(SIGSTOP));
        EXPECT_TRUE(spinUntil([&] { return processState(child.pid()) == 'T'; }));
        if (own)
            EXPECT_TRUE(spinUntil([&] { return processState(helper) == 'T'; })) << processState(helper);
        ASSERT_TRUE(child.signal(SIGCONT));
        // With a group the helper comes back from 'T' to 'S'; without one it was never stopped and
        // is at 'S' all along.
        EXPECT_TRUE(spinUntil([&] { return processState(helper) == 'S'; })) << processState(helper);
        EXPECT_EQ(processState(helper), 'S') << "own group " << own;

        ASSERT_TRUE(child.kill());
        // Asks for the shell's own end instead of using waitForFinished, since without a group the
        // helper lives on and keeps the pipe open.
        ASSERT_TRUE(spinUntil([&] { return !child.isRunning(); }));
        if (own) {
            // The helper's parent is dead, so another process has to collect it. Until that
            // happens it shows as 'Z', which counts as ended here.
            EXPECT_TRUE(spinUntil([&] { const char state = processState(helper); return state == 0 || state == 'Z'; }));
        } else {
            EXPECT_EQ(processState(helper), 'S') << "a helper outside the group runs on";
            ::kill(helper, SIGKILL);
        }
        // The run ends when the helper, which holds the pipe too, is gone.
        EXPECT_TRUE(child.waitForFinished(5000));
    }
}
