// The daemon killed (-9) at random moments of a backup and of a restore,
// each time started again and the same operation asked again: every run cut
// short is in the log list as interrupted, nothing partial is left in the
// user's folders, and once an operation is let finish the storage (or the
// restored tree) matches the source. The moments come from a seeded
// generator whose seed is printed; KAVORA_SOAK_SEED runs a seed again.
#include "tests/e2e/Faults/KilledDaemonFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <iostream>
#include <random>

namespace {

class Faults : public KilledDaemonFixture
{
protected:
    void SetUp() override
    {
        KilledDaemonFixture::SetUp();
        const QByteArray given = qgetenv("KAVORA_SOAK_SEED");
        mSeed = given.isEmpty() ? quint32(std::chrono::steady_clock::now().time_since_epoch().count()) : given.toUInt();
        std::cout << "kill moments seed: " << mSeed << " (KAVORA_SOAK_SEED=" << mSeed << " runs them again)" << std::endl;
        RecordProperty("seed", int(mSeed));
        mMoments.seed(mSeed);
    }

    // A tree of small files in a few folders.
    void addTree(int files, int bytes)
    {
        for (int i = 0; i < files; ++i)
            addFile(QStringLiteral("Tree/part%1/file%2.bin").arg(i % 7).arg(i),
                    QByteArray::number(i * 7919 + 1).repeated(bytes / 4 + 1).left(bytes));
        giveTree(data());
    }

    // Waits for the operation's first file, then a random moment more
    // (0 to maxMs), and kills the daemon; the application hears of the
    // interrupted run at the next start. False when the run ended first.
    bool killAtARandomMoment(int maxMs)
    {
        // The first file's progress, or the end of a run that had none.
        for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < 60000;) {
            if (!waited.isValid())
                waited.start();
            const QList<QVariantMap> messages = operationMessagesUntil(client, -1, 60000 - int(waited.elapsed()));
            if (messages.isEmpty())
                return false;
            const int type = messages.last().value(QStringLiteral("progressType")).toInt();
            if (type == 6)
                return false;
            if (type == 1)
                break;
        }
        const int wait = std::uniform_int_distribution<int>(0, maxMs)(mMoments);
        const QList<QVariantMap> meanwhile = operationMessagesUntil(client, 6, wait);
        if (!meanwhile.isEmpty() && meanwhile.last().value(QStringLiteral("progressType")).toInt() == 6)
            return false;
        killAndRestart();
        const QVariantMap notice = completionToClient(15000);
        EXPECT_TRUE(notice.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("interrupted")).toBool())
            << "the application hears of the run cut short";
        return true;
    }

    // Hidden files and folders the programs may leave while they work: the
    // storage tool's pieces, second names of local files, staging folders.
    static QStringList leftOvers(const QString &folder)
    {
        QStringList found;
        QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')) || path.contains(QLatin1String("(restored ")))
                found << path;
        }
        return found;
    }

    quint32 mSeed = 0;
    std::mt19937 mMoments;
};

TEST_F(Faults, TwentyDaemonKillsDuringABackupLoseNothingAndEachIsInTheLogListAsInterrupted)
{
    addTree(600, 4000);
    const QMap<QString, QByteArray> source = filesBelow(data());
    // About 30 s of transfers for the whole tree, a second or so of it in
    // each run cut short.
    slowTransfers(400000, 10);
    signIn();
    startDaemon();
    int kills = 0;
    for (int attempt = 0; attempt < 30 && kills < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        sendOperation(backupRequest());
        if (killAtARandomMoment(1000))
            ++kills;
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(kills, 20) << "the backup ended before every kill";
    EXPECT_EQ(logListRecords(QStringLiteral("Interrupted")).size(), kills);

    slowTransfers(0, 100);
    stopDaemon();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    for (auto file = source.cbegin(); file != source.cend(); ++file) {
        const QString copy = stored((data() + QLatin1Char('/') + file.key()).mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << file.key().toStdString();
        EXPECT_EQ(readAll(copy), file.value()) << file.key().toStdString();
    }
    EXPECT_TRUE(filesBelow(data()) == source) << "the backup wrote nothing into the user's folder";
}

TEST_F(Faults, ThreeDaemonKillsDuringARestoreLeaveNothingPartialAndTheNextRestoreIsWhole)
{
    addTree(300, 8000);
    const QMap<QString, QByteArray> source = filesBelow(data());
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QString one = stored((data() + QStringLiteral("/Tree/part0/file0.bin")).mid(root.path().size()));
    ASSERT_FALSE(one.isEmpty());
    const QString accountFolder = one.mid((storage() + QStringLiteral("/acc/home")).size()).chopped(QStringLiteral("/Tree/part0/file0.bin").size());
    const QString into = home() + QStringLiteral("/Restored");
    QDir().mkpath(into);
    giveTree(into);
    const QVariantMap restore = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), into},
            {QStringLiteral("restoreSetSize"),
             QVariantList{QVariantMap{{QStringLiteral("FileName"), accountFolder}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});

    // A restore runs at the storage's full speed: a file in about a tenth
    // of a second, the tree in some fifteen seconds on two engines.
    stopDaemon();
    writeStandInConfig(80000);
    startDaemon();
    int kills = 0;
    for (int attempt = 0; attempt < 6 && kills < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        sendOperation(restore);
        if (killAtARandomMoment(2500))
            ++kills;
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(kills, 3) << "the restore ended before every kill";
    EXPECT_EQ(logListRecords(QStringLiteral("Interrupted")).size(), kills);

    writeStandInConfig(0);
    sendOperation(restore);
    EXPECT_EQ(completionStatus(readUntil(6, 120000)), 0);
    EXPECT_EQ(leftOvers(into).join(QLatin1Char(' ')).toStdString(), "") << "nothing partial stays in the user's folder";
    const QMap<QString, QByteArray> restored = filesBelow(dataRestoredIn(into));
    EXPECT_EQ(QStringList(restored.keys()).join(QLatin1Char(' ')).toStdString(), QStringList(source.keys()).join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(restored == source) << "every restored file is whole";
}

} // namespace
