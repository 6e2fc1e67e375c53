// The account mirror of a deduplicating account after the daemon's start:
// a download that failed is tried again by the repeating timer once its
// failure is a period old, after the work files a download left are
// cleared; an account the server keeps no deduplication database for loses
// the mirrors and download records this computer kept of one.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
protected:
    QString mirrorFile(const QString &name) const { return root.filePath(QStringLiteral("var/lib/kavora/DedupDB/acc/") + name); }
    bool accountMirrorDownloaded() const
    {
        return QFileInfo::exists(mirrorFile(QStringLiteral("acc_account.tr")))
               && !QFileInfo::exists(mirrorFile(QStringLiteral("AccountDBDownload.tmp")));
    }
    int downloadsStarted() const
    {
        return int(trace("DaemonTrace.log").count(QLatin1String("initiateAccountServerOperation method called")));
    }
};

TEST_F(DaemonCompletion, AFailedAccountMirrorDownloadIsTriedAgainByTheTimerAfterItsWorkFilesAreCleared)
{
    writeDaemonPreferences({{QStringLiteral("AccountDBDownloadTimerSeconds"), 2}});
    signIn();
    ASSERT_NO_FATAL_FAILURE(makeAccountDeduplicating());
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return accountMirrorDownloaded(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(mirrorFile(QStringLiteral("acc_repo.tr"))); }, 60000));
    // The start-up pass names the account type it found for the profile
    // (1: deduplicated by the setting).
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("KavoraDaemonController : StartServerDBAsyncOperation method , Usertype : 1  ")))
        << trace("DaemonTrace.log").toStdString();
    // The start-up downloads have cleared their work files and records
    // before the test plants its own: the account's would take the failure
    // record with it.
    ASSERT_TRUE(waitFor([&] {
        const QString traced = trace("DaemonTrace.log");
        return traced.contains(QLatin1String("Account DB download completed")) && traced.contains(QLatin1String("REPO DB DOWNLOAD COMPLETED"));
    }, 60000)) << trace("DaemonTrace.log").toStdString();
    const int before = downloadsStarted();

    // What a download cut short leaves, beside what must stay.
    const struct
    {
        const char *name;
        bool kept;
    } files[] = {{"AccountDBLastRowID.txt.k3Xa9", false}, {"leftover.part", false},
                 {"acc_account.tr-JOURNAL", true}, {"RepoDBLastRowID.txt", true}};
    for (const auto &file : files)
        root.writeFile(QStringLiteral("var/lib/kavora/DedupDB/acc/") + QLatin1String(file.name), "0");
    const QString linkMarker = root.writeFile(QStringLiteral("var/lib/kavora/acc/tempSoftLink.plist"), "");
    // The download failed a minute ago.
    const QString failure = mirrorFile(QStringLiteral("AccountDBDownloadErrorTime.plist"));
    ASSERT_TRUE(PropertyList::writeFile(failure, QVariantMap{{QStringLiteral("lastServerDownloadTime"),
                                                             QDateTime::currentDateTime().addSecs(-60)}}));

    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("startAccountDBDownloadForDaemonRestart : account DB download started"));
    }, 30000)) << trace("DaemonTrace.log").toStdString();
    // The download ran to its end: its failure record went with its success.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(failure) && accountMirrorDownloaded(); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(downloadsStarted(), before + 1);
    for (const auto &file : files)
        EXPECT_EQ(QFileInfo::exists(mirrorFile(QLatin1String(file.name))), file.kept) << file.name;
    EXPECT_FALSE(QFileInfo::exists(linkMarker));
    // Each leftover's deletion is traced in the clean-up's own line (the
    // cancel's line has other blanks).
    EXPECT_GE(trace("DaemonTrace.log").count(QLatin1String("KavoraDaemonController :  checkandRemoveAllTempFilesIfPresent  Files delete success ")), 2)
        << trace("DaemonTrace.log").toStdString();
    // One retry a daemon start: a later failure, a minute old as well, is
    // left to its own delayed retry. Were the timer still running, its next
    // tick (every 2 s) would start a download for it; four periods pass with
    // none, counted from the retry's end, past the timer's stop. Under load a
    // late tick can only let a fault through, never fail a sound daemon.
    ASSERT_TRUE(PropertyList::writeFile(failure, QVariantMap{{QStringLiteral("lastServerDownloadTime"),
                                                             QDateTime::currentDateTime().addSecs(-60)}}));
    EXPECT_TRUE(holdsFor([&] { return downloadsStarted() == before + 1; }, 8000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo::exists(failure)) << "no download ran for the later failure";
}

// The download's own retry: a failure is tried again a period later (the
// timer's period, short here), and that retry completes the mirror.
TEST_F(DaemonCompletion, AFailedAccountMirrorDownloadIsTriedAgainAPeriodAfterItsFailure)
{
    writeDaemonPreferences({{QStringLiteral("AccountDBDownloadTimerSeconds"), 3}});
    signIn();
    ASSERT_NO_FATAL_FAILURE(makeAccountDeduplicating());
    injectFaults(R"([{"op": "dedup-search", "opRun": 1, "text": "kvstova error: connection reset by peer"}])");
    startDaemon();
    const auto traced = [&](const char *line) { return trace("DaemonTrace.log").contains(QLatin1String(line)); };
    ASSERT_TRUE(waitFor([&] { return traced("startAccountDBDownlaodInFailureForUser delegate callback"); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    // The callback's second line follows its first: a read between the two
    // finds only the first.
    EXPECT_TRUE(waitFor([&] { return traced("it is tried again in 3 seconds"); }, 30000)) << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return traced("startAccountDBDownload begin after 30 mins since download failed."); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] {
        return accountMirrorDownloaded() && !QFileInfo::exists(mirrorFile(QStringLiteral("AccountDBDownloadErrorTime.plist")));
    }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(traced("Skipped Account DB download as backup is running"));
}

// The service's refusal of a download for too many connections holds the
// start-up downloads off for an hour: a start within it downloads nothing
// and says so; a start past it downloads the mirrors.
TEST_F(DaemonCompletion, TheStartUpDownloadsWaitAnHourAfterTheServiceRefusedOne)
{
    signIn();
    ASSERT_NO_FATAL_FAILURE(makeAccountDeduplicating());
    const QString refusal = root.filePath(QStringLiteral("var/lib/kavora/DedupDB/ServerDatabaseLastDownload.plist"));
    const struct
    {
        const char *what;
        int secondsAgo;
        bool downloads;
    } cases[] = {{"refused ten minutes ago", 600, false}, {"refused an hour and a minute ago", 3660, true}};
    ASSERT_TRUE(QDir().mkpath(QFileInfo(refusal).path()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PropertyList::writeFile(refusal, QVariantMap{{QStringLiteral("lastServerDownloadTime"),
                                                                 QDateTime::currentDateTime().addSecs(-c.secondsAgo)}}));
        // The daemon's trace goes on from the last start.
        const QString heldOff = QStringLiteral("startAsyncServerDBDownload : server download can be done post 60 mins");
        const qsizetype heldBefore = trace("DaemonTrace.log").count(heldOff);
        startDaemon();
        if (c.downloads) {
            EXPECT_TRUE(waitFor([&] { return accountMirrorDownloaded(); }, 60000)) << trace("DaemonTrace.log").toStdString();
            EXPECT_EQ(trace("DaemonTrace.log").count(heldOff), heldBefore);
        } else {
            EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(heldOff) == heldBefore + 1; }))
                << trace("DaemonTrace.log").toStdString();
            EXPECT_EQ(downloadsStarted(), 0);
            EXPECT_FALSE(QFileInfo::exists(mirrorFile(QStringLiteral("acc_account.tr"))));
        }
        stopDaemon();
    }
}

TEST_F(DaemonCompletion, AnAccountWithoutADeduplicationDatabaseLosesTheMirrorsKeptOfOne)
{
    signIn();
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"),
               QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/srv-root")},
                           {QStringLiteral("device_id"), QStringLiteral("device-1")}});
    const QStringList left = {QStringLiteral("acc_account.tr"), QStringLiteral("acc_repo.tr"), QStringLiteral("AccountDBLastRowID.txt"),
                              QStringLiteral("RepoDBLastRowID.txt"), QStringLiteral("AccountDBDownloadErrorTime.plist")};
    for (const QString &name : left)
        root.writeFile(QStringLiteral("var/lib/kavora/DedupDB/acc/") + name, "0");
    startDaemon();
    for (const QString &name : left)
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(mirrorFile(name)); }, 30000)) << name.toStdString();
}

} // namespace
