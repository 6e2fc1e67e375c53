// A scheduled restore writes into the folder named in a text file of the
// user's home. Root reads that file with the user's rights: a hard link
// planted in its place at a file only root may read names no folder, so
// the restore never goes where root's file points.
#include "DaemonRoadFixture.h"
#include "KavoraScheduleArchive.h"
#include "Polling.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

class HostileRestorePath : public DaemonRoadFixture
{
};

} // namespace

TEST_F(HostileRestorePath, ALinkToARootOnlyFileNamesNoRestoreFolder)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QString copy = stored(QStringLiteral("/Docs/a.txt"));
    ASSERT_FALSE(copy.isEmpty());
    // The files of the last restore, as the restore page leaves them.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/RestoreSetSize.plist"),
               QVariantList{QVariantMap{{QStringLiteral("FileName"), copy.mid((storage() + QStringLiteral("/acc/home")).size())},
                                        {QStringLiteral("FileType"), QStringLiteral("File")},
                                        {QStringLiteral("fileSize"), 10}}});
    // A folder she may write, named only in root's own file.
    const QString secretPlace = home() + QStringLiteral("/SecretPlace");
    QDir().mkpath(secretPlace);
    giveTree(home());
    const QString rootOnly = root.filePath(QStringLiteral("var/lib/kavora/RootOnlyPath.txt"));
    root.writeFile(QStringLiteral("var/lib/kavora/RootOnlyPath.txt"), secretPlace.toUtf8());
    ASSERT_TRUE(QFile::setPermissions(rootOnly, QFile::ReadOwner | QFile::WriteOwner));
    const QString restorePath = home() + QStringLiteral("/.local/share/kavora/acc/RestorePath");
    QFile::remove(restorePath);
    ASSERT_EQ(::link(QFile::encodeName(rootOnly).constData(), QFile::encodeName(restorePath).constData()), 0);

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
    EXPECT_TRUE(QDir(secretPlace).isEmpty()) << "the restore went where root's file points";
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(secretPlace)) << "root's file was read";
}
