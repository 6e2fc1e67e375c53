// The records of root's that name every profile's jobs (the running-jobs
// list, the schedule archive): while alice's backup runs, bob reads neither
// them nor alice's parts of them, and each reads the part of her own
// profile. An archive an earlier version left open to all is closed at the
// start and split into its users' parts.
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    // The files of root's state folder the user can open for reading.
    QStringList readableBy(const LinuxUser &user) const
    {
        return readableAs(user, {stateFolder(), QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-type"),
                                 QStringLiteral("f")});
    }
    QString stateFolder() const { return root.filePath(QStringLiteral("var/lib/kavora")); }
    QString jobList() const { return stateFolder() + QStringLiteral("/CurrentJobs.plist"); }
    QString archive() const { return stateFolder() + QStringLiteral("/SchedulerSettings.plist"); }
    static QString partName(const QString &master, const LinuxUser &user)
    {
        return QFileInfo(PerUserRecord::partPath(master, user.uid)).fileName();
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
    }
    static KavoraScheduleItem dailyJob(const QString &account, const QString &profile)
    {
        KavoraScheduleItem job;
        job.setKavoraUserName(account);
        job.setProfileName(profile);
        job.setUsername(account + QStringLiteral(": ") + profile);
        job.setScheduleType(KavoraScheduleItem::kBackupJob);
        job.setBackupType(KavoraScheduleItem::kOnlineBackup);
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setScheduleTime(QDateTime::currentDateTime().addDays(1));
        return job;
    }
    static QStringList profilesIn(const QString &path)
    {
        QStringList profiles;
        for (const KavoraScheduleItem &job : KavoraScheduleArchive::read(path).value_or(QList<KavoraScheduleItem>()))
            profiles << job.profileName();
        return profiles;
    }
};

} // namespace

TEST_F(HostileUser, ASecondUserReadsNeitherTheFirstUsersJobsNorHerSchedules)
{
    // As an earlier version left it: open to all, and no parts.
    QDir().mkpath(stateFolder());
    ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {dailyJob(kAccount, alice.name), dailyJob(QStringLiteral("bobs"), bob.name)}));
    ASSERT_TRUE(PerUserRecord::writeParts(archive(), {}));
    ASSERT_EQ(::chmod(QFile::encodeName(archive()).constData(), 0644), 0);
    ASSERT_TRUE(readableBy(bob).contains(QStringLiteral("SchedulerSettings.plist"))) << "the walk reads what bob may read";

    slowTransfers(100000, 10);
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(20000, char('a' + i)));
    signIn();
    handOverToAlice(root.path());
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty()) << "the backup runs";
    ASSERT_TRUE(waitFor([&] { return hasJobRecord(); })) << "the running-jobs list names the backup";

    const QStringList bobs = readableBy(bob);
    for (const QString &foreign : {QStringLiteral("CurrentJobs.plist"), QStringLiteral("SchedulerSettings.plist"),
                                   partName(jobList(), alice), partName(archive(), alice)})
        EXPECT_FALSE(bobs.contains(foreign)) << "bob reads " << foreign.toStdString();
    EXPECT_EQ(modeOf(jobList()), 0600u);
    EXPECT_EQ(modeOf(archive()), 0600u);

    // Each reads her own part, and it holds her own profile's jobs alone.
    const QStringList alices = readableBy(alice);
    EXPECT_TRUE(alices.contains(partName(jobList(), alice))) << alices.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(alices.contains(partName(archive(), alice))) << alices.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(bobs.contains(partName(archive(), bob))) << bobs.join(QLatin1Char(' ')).toStdString();
    // Read as root reads any file: the list reader takes only root's own.
    const QVariantMap alicesJobs = PropertyList::fromData(readAll(PerUserRecord::partPath(jobList(), alice.uid))).toMap();
    ASSERT_EQ(alicesJobs.keys(), QStringList{kAccount});
    EXPECT_EQ(alicesJobs.value(kAccount).toList().value(0).toMap().value(QStringLiteral("profileName")).toString(), alice.name);
    EXPECT_EQ(profilesIn(PerUserRecord::partPath(archive(), alice.uid)), QStringList{alice.name});
    EXPECT_EQ(profilesIn(PerUserRecord::partPath(archive(), bob.uid)), QStringList{bob.name});
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(jobList(), bob.uid))) << "bob runs nothing";

    // Her part goes with her last job.
    EXPECT_GE(completionStatus(readUntil(6, 90000)), 0) << "the backup ended with a report";
    EXPECT_TRUE(jobRecordGone());
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(jobList(), alice.uid)));
}
