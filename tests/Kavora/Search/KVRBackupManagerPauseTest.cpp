// Holding an older account's restore of the application's own two-engine
// manager: the client is stopped where it is while held, the elapsed time
// stands still, and let go it runs to its end, which is told once.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/ProcessStates.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Search/KVRBackupManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <gtest/gtest.h>

namespace {


struct HeldEnds : KVRBackupRestoreHandlerProtocol
{
    QStringList elapsed;
    int finished = 0;
    QStringList failures;
    void operationElapsedTimeString(const QString &text) override { elapsed << text; }
    void operationDidFinishSuccessfully(KVRBackupManager *) override { ++finished; }
    void operationDidFailWithError(const QString &text, KVRBackupManager *) override { failures << text; }
};

} // namespace

TEST(TwoEngineTransfer, AHeldRestoresClientStopsWhereItIsAndTheElapsedTimeStandsStill)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    QDir().mkpath(operation);
    // A client that works for about three seconds, a tick each 50 ms.
    const QString client = folder.filePath(QStringLiteral("client.sh"));
    const QString ticks = folder.filePath(QStringLiteral("ticks"));
    QFile script(client);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ni=0\nwhile [ $i -lt 60 ]; do echo $i >> '%1'; sleep 0.05; i=$((i+1)); done\n")
                     .arg(ticks)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    HeldEnds ends;
    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}});
    manager.setDelegate(&ends);
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(folder.path());
    manager.setTravineExecutorPath(client);
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/a"}, {"FileType", "File"}}});
    manager.pause(true);
    EXPECT_FALSE(manager.mPauseState()) << "nothing runs to hold";
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(ticks); }, 10000));

    manager.pause(true);
    EXPECT_TRUE(manager.mPauseState());
    const QString engine = QStringLiteral("--files-from=") + operation;
    // Held as a group: the shell, and a child it had just forked for its
    // next command, stopped before that child took its own name. The shell
    // waits for such a child's start in the kernel ("D") and goes no further.
    const auto held = [&] {
        const QStringList states = statesOfProcessesNaming(engine);
        return states.contains(QStringLiteral("T"))
               && std::all_of(states.cbegin(), states.cend(), [](const QString &s) { return s == QLatin1String("T") || s == QLatin1String("D"); });
    };
    ASSERT_TRUE(spinUntil(held, 10000)) << qPrintable(statesOfProcessesNaming(engine).join(QLatin1Char(' ')));
    const auto ticksSoFar = [&] {
        QFile file(ticks);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
    };
    // A write the shell had begun before it was held may still land.
    QThread::msleep(100);
    const qsizetype ticked = ticksSoFar();
    QThread::msleep(300);
    EXPECT_EQ(ticksSoFar(), ticked) << "the held client went on";
    // Two ticks of the elapsed time while held: both tell the same time.
    const qsizetype told = ends.elapsed.size();
    ASSERT_TRUE(spinUntil([&] { return ends.elapsed.size() >= told + 2; }, 30000));
    EXPECT_EQ(ends.elapsed.at(told), ends.elapsed.at(told + 1)) << "the held time is not counted";
    EXPECT_TRUE(manager.isRunning());
    EXPECT_EQ(ends.finished, 0);

    manager.pause(false);
    EXPECT_FALSE(manager.mPauseState());
    EXPECT_TRUE(spinUntil([&] {
        const QStringList states = statesOfProcessesNaming(engine);
        return states.isEmpty() || states.first() != QLatin1String("T");
    }, 30000));
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
    EXPECT_EQ(ends.finished, 1);
    EXPECT_EQ(ends.failures, QStringList());
    QFile done(ticks);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll().count('\n'), 60) << "the client ran to its end after being let go";
}
