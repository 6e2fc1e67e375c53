// An account two users of the machine share: each signed in to it on this
// computer, so root's record holds it for both. Root's own downloads of the
// account's mirrors run the storage tool as the user who asked for them,
// with the login details of that user's home. A download she asks for while
// his runs waits for his, and must then still run as her.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QFile>

namespace {

const QLatin1String kQueueEnded("the repository downloads of acc have ended");

class HostileSharedAccount : public TwoUserDaemonFixture
{
protected:
    // The tool lines the repository downloads traced, in order: each names
    // the work folder of the home it runs in.
    QStringList repositoryRuns() const
    {
        QStringList runs;
        for (const QString &line : trace("DaemonTrace.log").split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("CLU arguments")) && line.contains(QLatin1String("\"--dedup-search2\"")))
                runs << line;
        return runs;
    }

    static QString repositoryWorkFolder(const QString &home)
    {
        return home + QStringLiteral("/.local/share/kavora/acc/Operation/RepoServerDBDownload/");
    }

    // His start-up download of the repository mirror runs, held by the
    // stand-in; she signs in to the shared account and asks for the same
    // mirror, as her application does when deduplication is switched on:
    // hers follows his.
    void queueHersBehindHis()
    {
        signInFirst();
        makeAccountDeduplicating();
        giveTo(home(), first);
        recordChannelAccount(first.uid);
        recordChannelAccount(second.uid, kAccount);
        injectFaults(R"([{"op": "dedup-search2", "opRun": 1, "hold": true}])");
        startDaemon();
        const QString held = storage() + QStringLiteral("/.standin-state/held");
        ASSERT_TRUE(waitFor([&] { return QFile::exists(held); }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
        ASSERT_EQ(repositoryRuns().size(), 1);
        ASSERT_TRUE(repositoryRuns().constFirst().contains(repositoryWorkFolder(home()))) << qPrintable(repositoryRuns().constFirst());

        leaveLoginFiles(secondHome(), second, kAccount, accountPassword);
        runAsSecondUser({frame(QStringLiteral("PingMessage"),
                               {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}}),
                         frame(QStringLiteral("DeduplicationState"), {{QStringLiteral("UserName"), kAccount},
                                                                      {QStringLiteral("Profile"), second.name},
                                                                      {QStringLiteral("Deduplication"), true},
                                                                      {QStringLiteral("DeviceId"), QStringLiteral("device-1")}})},
                        2);
        ASSERT_TRUE(waitFor([&] {
            return trace("DaemonTrace.log").contains(QLatin1String("a repository download of acc runs, this one follows it"));
        }, 20000)) << trace("DaemonTrace.log").right(3000).toStdString();
    }
};

} // namespace

// His download of the shared account's repository mirror runs (the stand-in
// holds it); she asks for the same mirror, as her application does when
// deduplication is switched on, and hers follows his. It runs as her: in her
// home, with her login details, and his runs only once. Before, the download
// that followed took the first request's profile, home and port: her
// request ran a second time as him.
TEST_F(HostileSharedAccount, HerRepositoryDownloadThatFollowsHisRunsAsHer)
{
    queueHersBehindHis();
    if (HasFatalFailure())
        return;
    root.writeFile(QStringLiteral("etc/kavora/storage/.standin-state/release"), "");

    // Counted once the queue has run out, so that a third run would show.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(kQueueEnded); }, 60000))
        << trace("DaemonTrace.log").right(4000).toStdString();
    const QStringList runs = repositoryRuns();
    ASSERT_EQ(runs.size(), 2) << qPrintable(runs.join(QLatin1Char('\n')));
    EXPECT_TRUE(runs.at(1).contains(repositoryWorkFolder(secondHome()))) << "hers runs in her home: " << qPrintable(runs.at(1));
    EXPECT_FALSE(runs.at(1).contains(repositoryWorkFolder(home()))) << qPrintable(runs.at(1));
}

// The same, but she signs out of the shared account while hers waits: at
// its turn her profile no longer holds the account, so it runs no tool as
// her and writes nothing into the mirror every holder's backups trust.
TEST_F(HostileSharedAccount, HerQueuedRepositoryDownloadIsSkippedOnceSheSignedOut)
{
    queueHersBehindHis();
    if (HasFatalFailure())
        return;
    const QVariantMap ping{{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}};
    runAsSecondUser({frame(QStringLiteral("PingMessage"), ping), frame(QStringLiteral("Logout"), ping)}, 2);
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Took account %1 off user %2").arg(kAccount).arg(second.uid));
    }, 20000)) << trace("DaemonTrace.log").right(3000).toStdString();
    root.writeFile(QStringLiteral("etc/kavora/storage/.standin-state/release"), "");

    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(kQueueEnded); }, 60000))
        << trace("DaemonTrace.log").right(4000).toStdString();
    const QStringList runs = repositoryRuns();
    EXPECT_EQ(runs.size(), 1) << "hers ran after her sign-out: " << qPrintable(runs.join(QLatin1Char('\n')));
    EXPECT_TRUE(trace("DaemonTrace.log")
                    .contains(QStringLiteral("the repository download of acc for profile %1 is skipped: the profile no longer "
                                             "holds the account")
                                  .arg(second.name)))
        << trace("DaemonTrace.log").right(3000).toStdString();
}
