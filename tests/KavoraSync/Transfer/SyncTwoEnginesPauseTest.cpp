// Holding a transfer of the two-engine manager: an upload's bandwidth file
// holds "-1" while held and its earlier text exactly afterwards, and the time
// held is left out of the elapsed time the delegate is told each second.
#include "KavoraSync/Transfer/StovaBackupManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

QByteArray heldFileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename Condition>
bool waitForHeld(Condition condition, int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > msecs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

class HoldRecorder : public StovaBackupRestoreHandlerProtocol
{
public:
    void operationDidReceiveData(const QString &, const QString &, const QString &, bool) override {}
    void operationDidStart(kavora::stova::StovaBackupManager *) override { ++started; }
    void operationElapsedTimeString(const QString &elapsed) override
    {
        std::lock_guard lock(mLock);
        elapsedTexts.append(elapsed);
    }
    void operationDidFinishSuccessfully(kavora::stova::StovaBackupManager *) override { outcomes.append(QStringLiteral("done")); }
    void operationDidFailWithError(const QString &message, kavora::stova::StovaBackupManager *) override
    {
        outcomes.append(QStringLiteral("failed: ") + message);
    }
    void operationDidCancel(kavora::stova::StovaBackupManager *) override { outcomes.append(QStringLiteral("cancelled")); }
    QStringList elapsed()
    {
        std::lock_guard lock(mLock);
        return elapsedTexts;
    }

    std::atomic<int> started{0};
    QStringList outcomes;

private:
    std::mutex mLock;
    QStringList elapsedTexts;
};

// A tool that notes its start, then waits until the test lets it end.
QString waitingHeldTool(const QTemporaryDir &dir)
{
    const QString tool = dir.filePath(QStringLiteral("tool.sh"));
    QFile script(tool);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral("#!/bin/sh\n"
                                "touch '%1'\n"
                                "while [ ! -e '%2' ]; do sleep 0.05; done\n")
                     .arg(dir.filePath(QStringLiteral("started")), dir.filePath(QStringLiteral("go")))
                     .toUtf8());
    script.close();
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return tool;
}

TEST(SyncTwoEngines, AHeldUploadsBandwidthFileGetsItsEarlierTextBackAndTheHeldTimeIsNotCounted)
{
    QTemporaryDir dir;
    const QString tool = waitingHeldTool(dir);
    ASSERT_FALSE(tool.isEmpty());
    QDir().mkpath(dir.filePath(QStringLiteral("sync")));
    StovaBackupManager manager(false);
    HoldRecorder recorder;
    manager.setDelegate(&recorder);
    manager.setExecutorPath(tool);
    manager.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
    manager.setBackupSourceFolder(dir.filePath(QStringLiteral("sync")));
    manager.setBandwidthThrottleValue(QStringLiteral("37"));
    const QString throttle = dir.filePath(QStringLiteral("support/Operation/syncUp/TRThrottle"));

    StovaBackupManager::Outcome outcome = StovaBackupManager::Outcome::Done;
    std::thread run([&] { outcome = manager.start({QStringLiteral("/a")}); });
    // A failed check leaves the test early: the tool is let go and the run
    // waited for, so that the failure is told rather than the test aborted.
    struct LetGo
    {
        ~LetGo()
        {
            if (!thread.joinable())
                return;
            QFile(go).open(QIODevice::WriteOnly);
            thread.join();
        }
        std::thread &thread;
        QString go;
    } letGo{run, dir.filePath(QStringLiteral("go"))};
    ASSERT_TRUE(waitForHeld([&] { return QFile::exists(dir.filePath(QStringLiteral("started"))); }, 10000));
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(heldFileText(throttle), QByteArray("37"));

    const qsizetype toldBefore = recorder.elapsed().size();
    // The hold is timed from before it begins, so that the checks made
    // while it is held, slow on a loaded machine, count in the time too.
    QElapsedTimer held;
    held.start();
    manager.pause(true);
    EXPECT_TRUE(manager.mPauseState());
    EXPECT_TRUE(manager.isPaused());
    EXPECT_EQ(heldFileText(throttle), QByteArray("-1")) << "the tool waits while its bandwidth file says so";
    // A second hold changes nothing: its letting go restores the text of before the first.
    manager.pause(true);
    // Held for two and a half seconds, and told at least twice meanwhile:
    // the elapsed time told stays where it was. The telling comes from the
    // run's own thread, which a loaded machine may hold up for longer than
    // the half second to spare in those two and a half; it is waited for.
    ASSERT_TRUE(waitForHeld([&] { return held.elapsed() >= 2500 && recorder.elapsed().size() - toldBefore >= 2; }, 30000));
    const QStringList whileHeld = recorder.elapsed().mid(toldBefore);
    manager.pause(false);
    const double heldSeconds = held.elapsed() / 1000.0;
    EXPECT_FALSE(manager.mPauseState());
    EXPECT_EQ(heldFileText(throttle), QByteArray("37"));
    EXPECT_GE(manager.totalPausedSeconds(), 2.4);
    EXPECT_LE(manager.totalPausedSeconds(), heldSeconds + 0.1);
    ASSERT_GE(whileHeld.size(), 2) << "told every second, held or not";
    EXPECT_EQ(whileHeld.count(whileHeld.first()), whileHeld.size()) << "the held time is not counted: "
                                                                     << qPrintable(whileHeld.join(QLatin1Char(' ')));

    // Let go, the time runs again.
    ASSERT_TRUE(waitForHeld([&] { return recorder.elapsed().last() != whileHeld.first(); }, 5000));
    QFile(dir.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    run.join();
    // The tool said nothing of the file: it did not arrive.
    EXPECT_EQ(outcome, StovaBackupManager::Outcome::PartlyFailed);
    EXPECT_EQ(recorder.outcomes, QStringList{QStringLiteral("failed: 1 file(s) were not transferred")});
}

} // namespace
