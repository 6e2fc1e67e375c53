// A daemon killed in the middle of a backup or a restore: at its next start
// the run is ended in the user's logs as interrupted, with what it had done
// so far, and the application of the profile that connects afterwards hears
// of it as it hears of a failed run, once.
#include "tests/e2e/Faults/KilledDaemonFixture.h"
#include "Platform/PropertyList.h"

#include <QDirIterator>
#include <QThread>

namespace {

class Faults : public KilledDaemonFixture
{
protected:
    void addDocuments()
    {
        for (int i = 0; i < 12; ++i)
            addFile(QStringLiteral("Docs/file%1.bin").arg(i), QByteArray(20000, char('a' + i)));
        giveTree(data());
    }

    // How many files the running operation has recorded as done so far, as
    // root's record of the run says it; -1 while it has none.
    qint64 recordedFilesDone() const
    {
        QDirIterator records(root.filePath(QStringLiteral("var/lib/kavora/acc")), {QStringLiteral("RunInProgress-*")}, QDir::Files);
        return records.hasNext() ? PropertyList::readFile(records.next()).toMap().value(QStringLiteral("filesDone")).toLongLong() : -1;
    }

    // Kills the daemon a moment after the application heard of a file done,
    // and starts it again.
    void killMidRunAndRestart()
    {
        ASSERT_FALSE(readUntil(1, 60000).isEmpty());
        QThread::msleep(1200);
        killAndRestart();
    }

    // The first record of the day's log list of the given status.
    LogRecordElements logListRecord(const QString &status) const { return logListRecords(status).value(0); }

    // What the next start must have left: the run ended in the log list and
    // its session log, and the application told.
    void expectTheRunEndedAsInterrupted(const QString &sessionKind, int operationType, qint64 doneBeforeKill)
    {
        const LogRecordElements record = logListRecord(QStringLiteral("Interrupted"));
        ASSERT_FALSE(record.isEmpty()) << readAll(DailyLogIndex::filePath(sessions(), QDate::currentDate(),
                                                                          DailyLogIndex::Variant::Day))
                                              .toStdString();
        EXPECT_GE(element(record, "backedupfiles").toLongLong(), doneBeforeKill);
        EXPECT_LT(element(record, "backedupfiles").toLongLong(), 12) << "the run was cut short";
        EXPECT_TRUE(element(record, "alert").contains(QLatin1String("interrupted")));

        const QString details = element(record, "logfile");
        EXPECT_TRUE(details.startsWith(sessions() + QLatin1Char('/') + sessionKind + QLatin1Char('/'))) << details.toStdString();
        const QString summary = QString::fromUtf8(readAll(details + QStringLiteral(".summary")));
        EXPECT_TRUE(summary.contains(QLatin1String("interrupted"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral(": %1").arg(element(record, "backedupfiles")))) << summary.toStdString();
        EXPECT_TRUE(QString::fromUtf8(readAll(details)).contains(QLatin1String("End time: ")));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(details + QStringLiteral(".summary")).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, kAliceUid) << "the summary is the user's, as the finished runs' are";

        const QVariantMap notice = completionToClient(15000);
        ASSERT_FALSE(notice.isEmpty()) << "the application is told of the interrupted run";
        EXPECT_EQ(notice.value(QStringLiteral("operationType")).toInt(), operationType);
        const QVariantMap operation = notice.value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(operation.value(QStringLiteral("completionStatus")).toInt(), 1);
        EXPECT_TRUE(operation.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString().contains(
            QLatin1String("interrupted")));

        // Told once: an application that binds again hears nothing of it.
        client.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        EXPECT_TRUE(completionToClient(3000).isEmpty());
        EXPECT_EQ(recordedFilesDone(), -1) << "no record of the run is left for a third start";
    }
};

TEST_F(Faults, ABackupCutShortByADaemonKillEndsAsInterruptedAtTheNextStart)
{
    addDocuments();
    slowTransfers(100000, 10);
    signIn();
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_NO_FATAL_FAILURE(killMidRunAndRestart());
    ASSERT_NO_FATAL_FAILURE(expectTheRunEndedAsInterrupted(QStringLiteral("Backup"), 0, 1));
}

TEST_F(Faults, ARestoreCutShortByADaemonKillEndsAsInterruptedAtTheNextStart)
{
    addDocuments();
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    stopDaemon();
    // The folder as the account keeps it, found from one of its files.
    const QString one = data() + QStringLiteral("/Docs/file0.bin");
    const QString base = storage() + QStringLiteral("/acc/home");
    const QString copy = stored(one.mid(root.path().size()));
    ASSERT_FALSE(copy.isEmpty());
    const QString accountFolder = copy.mid(base.size()).chopped(QStringLiteral("/file0.bin").size());
    const QString into = home() + QStringLiteral("/Restored");
    QDir().mkpath(into);
    giveTree(into);

    // A restore runs at the storage's full speed: about a second a file.
    slowTransfers(20000, 10);
    startDaemon();
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                     {QStringLiteral("restoreSetSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), accountFolder},
                                                               {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}));
    ASSERT_NO_FATAL_FAILURE(killMidRunAndRestart());
    ASSERT_NO_FATAL_FAILURE(expectTheRunEndedAsInterrupted(QStringLiteral("Restore"), 2, 1));
}

} // namespace

namespace {

// A restore from a drive writes its copies into a hidden folder of the
// restore folder and places them at its end; cut short by a daemon kill, it
// leaves that folder behind. The next restore into the folder removes it,
// and nothing else: a folder of the user's with a like name stays.
TEST_F(Faults, ADriveRestoreCutShortByADaemonKillLeavesNoHiddenFolderOnceTheNextOneEnds)
{
    addDocuments();
    signIn();
    attachLocalDrive();
    if (IsSkipped())
        return;
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0);
    const QString computer = computerFolderOnDrive(localDrive());
    ASSERT_FALSE(computer.isEmpty());
    const QString folder = QStringLiteral("/%1%2").arg(computer, data());
    const QString into = home() + QStringLiteral("/Restored");
    const QString mine = into + QStringLiteral("/.kavora-restoring-notes");
    QDir().mkpath(mine);
    root.writeFile(QDir(root.path()).relativeFilePath(mine + QStringLiteral("/keep.txt")), "the user's own");
    stopDaemon();

    writeStandInConfig(20000);
    startDaemon();
    sendOperation(localDriveRestoreRequest(localDrive(), folder, into));
    ASSERT_NO_FATAL_FAILURE(killMidRunAndRestart());
    const auto hiddenFolders = [&] {
        QStringList ours = QDir(into).entryList({QStringLiteral(".kavora-restoring-*")}, QDir::Dirs | QDir::Hidden);
        ours.removeAll(QStringLiteral(".kavora-restoring-notes"));
        return ours;
    };
    ASSERT_FALSE(hiddenFolders().isEmpty()) << "the killed restore left its hidden folder";
    ASSERT_FALSE(completionToClient(15000).isEmpty()) << "the application hears of the interrupted restore first";

    writeStandInConfig(0);
    const QList<Progress> again = restoreFromLocalDrive(localDrive(), folder, into);
    EXPECT_EQ(completionStatus(again), 0);
    EXPECT_EQ(hiddenFolders().join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_EQ(readAll(mine + QStringLiteral("/keep.txt")), QByteArray("the user's own"));
    EXPECT_EQ(filesBelow(dataRestoredIn(into)).keys(), filesBelow(data()).keys());
    EXPECT_TRUE(filesBelow(dataRestoredIn(into)) == filesBelow(data()));
}

} // namespace
