// A scheduled restore writes into the folder named in a text file of the
// user's home, and restores from the drive named in another. Root reads
// those files with the user's rights: a hard link planted in their place at
// a file only root may read names no folder and no drive, so the restore
// never goes where root's file points nor reads from the drive it names.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

class HostileRestorePath : public DaemonRoadFixture
{
protected:
    // Backs a file up and leaves it as the set of the last restore, as the
    // restore page does.
    void backUpTheRestoreSet()
    {
        addFile(QStringLiteral("Docs/a.txt"), "some words");
        writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
        signIn();
        startDaemon();
        ASSERT_EQ(backUp(), 0);
        const QString copy = stored(QStringLiteral("/Docs/a.txt"));
        ASSERT_FALSE(copy.isEmpty());
        writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/RestoreSetSize.plist"),
                   QVariantList{QVariantMap{{QStringLiteral("FileName"), copy.mid((storage() + QStringLiteral("/acc/home")).size())},
                                            {QStringLiteral("FileType"), QStringLiteral("File")},
                                            {QStringLiteral("fileSize"), 10}}});
    }

    // Puts a hard link at a file of alice's account folder to a file only
    // root may read, which holds the text.
    void plantLinkToRootOnlyText(const QString &fileName, const QString &text)
    {
        const QString rootOnly = root.filePath(QStringLiteral("var/lib/kavora/RootOnly-") + fileName);
        root.writeFile(QStringLiteral("var/lib/kavora/RootOnly-") + fileName, text.toUtf8());
        ASSERT_TRUE(QFile::setPermissions(rootOnly, QFile::ReadOwner | QFile::WriteOwner));
        const QString planted = home() + QStringLiteral("/.local/share/kavora/acc/") + fileName;
        QDir().mkpath(QFileInfo(planted).path());
        QFile::remove(planted);
        ASSERT_EQ(::link(QFile::encodeName(rootOnly).constData(), QFile::encodeName(planted).constData()), 0);
    }

    // Runs a one-time restore schedule until the daemon drops it.
    void runRestoreSchedule()
    {
        KavoraScheduleItem job;
        job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        job.setKavoraUserName(kAccount);
        job.setProfileName(kProfile);
        job.setScheduleType(KavoraScheduleItem::kRestoreJob);
        job.setBackupType(KavoraScheduleItem::kNoBackup);
        job.setFrequency(KavoraScheduleItem::kImmediate);
        job.setScheduleTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 5));
        const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));
        ASSERT_TRUE(waitFor([&] { return trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")); }, 60000))
            << qPrintable(trace("ScheduleTrace.log"));
        // The one-time job goes once its restore has ended.
        ASSERT_TRUE(waitFor([&] { return KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>{job}).isEmpty(); }, 90000))
            << qPrintable(trace("ScheduleTrace.log"));
    }
};

} // namespace

TEST_F(HostileRestorePath, ALinkToARootOnlyFileNamesNoRestoreFolder)
{
    backUpTheRestoreSet();
    if (HasFatalFailure())
        return;
    // A folder she may write, named only in root's own file.
    const QString secretPlace = home() + QStringLiteral("/SecretPlace");
    QDir().mkpath(secretPlace);
    giveTree(home());
    plantLinkToRootOnlyText(QStringLiteral("RestorePath"), secretPlace);
    runRestoreSchedule();
    EXPECT_TRUE(QDir(secretPlace).isEmpty()) << "the restore went where root's file points";
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(secretPlace)) << "root's file was read";
}

TEST_F(HostileRestorePath, ALinkToARootOnlyFileNamesNoDriveToRestoreFrom)
{
    backUpTheRestoreSet();
    if (HasFatalFailure())
        return;
    // A drive's backup of the account, named only in root's own file.
    const QString secretDrive = root.filePath(QStringLiteral("srv/SecretDrive"));
    QDir().mkpath(secretDrive + QStringLiteral("/KavoraLocal/acc"));
    giveTree(home());
    plantLinkToRootOnlyText(QStringLiteral("LocalRestoreDestinationDrive.txt"), secretDrive);
    runRestoreSchedule();
    // A restore from a drive names it in its session log and traces; no
    // file but root's own (and the link to it) names this one.
    const QStringList rootsFile = {root.filePath(QStringLiteral("var/lib/kavora/RootOnly-LocalRestoreDestinationDrive.txt")),
                                   home() + QStringLiteral("/.local/share/kavora/acc/LocalRestoreDestinationDrive.txt")};
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (rootsFile.contains(QDir::cleanPath(file.filePath())) || file.size() > 8 * 1024 * 1024)
            continue;
        QFile read(file.filePath());
        EXPECT_FALSE(read.open(QIODevice::ReadOnly) && read.readAll().contains(secretDrive.toUtf8()))
            << qPrintable(file.filePath()) << ": root's file was read";
    }
}
