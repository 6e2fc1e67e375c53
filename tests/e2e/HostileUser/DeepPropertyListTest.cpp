// A second user of the machine writes her own settings files as property
// lists nested 60,000 levels deep, as XML and as binary lists. Read by root,
// such a list overflowed the daemon's stack: her login details for a new
// account, read when she pinged naming it, stopped the daemon for every
// user, and her last sign-in details, read at every start, kept it from
// starting at all. Now each is refused as corrupt with its reason in the
// trace, and the daemon goes on serving the first user.
#include "tests/Support/DeepInput.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct DeepForm
{
    const char *name;
    QByteArray (*make)(int depth);
};

constexpr int kDepth = 60000;

class HostileUser : public TwoUserDaemonFixture, public ::testing::WithParamInterface<DeepForm>
{
protected:
    // Writes the bytes as a file of the second user's, below her home.
    void plantAsSecond(const QString &relative, const QByteArray &bytes)
    {
        const QString path = secondHome() + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        giveTo(secondHome(), second);
    }

    qsizetype tracedCount(const QString &line) const { return trace("DaemonTrace.log").count(line); }

    // The daemon is still running a second from now (its end is only seen
    // while the test waits for it).
    void expectDaemonRunning(const QString &when)
    {
        ASSERT_FALSE(daemon.waitForFinished(1000))
            << qPrintable(when) << ": the daemon stopped, exit status " << daemon.exitStatus() << ", code " << daemon.exitCode();
    }

    // The first user's ping, once more on her connection, is taken in.
    void expectFirstUsersPingAnswered()
    {
        const QString registered = QStringLiteral("PingMessage Received Registering Client For User : %1 Profile : %2")
                                       .arg(kAccount, kProfile);
        const qsizetype before = tracedCount(registered);
        client.send(QStringLiteral("PingMessage"),
                    {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        EXPECT_TRUE(waitFor([&] { return tracedCount(registered) > before; }, 5000))
            << qPrintable(trace("DaemonTrace.log").right(2000));
    }
};

TEST_P(HostileUser, ADeepLoginFileForANewAccountIsRefusedAndTheDaemonGoesOn)
{
    signInFirst();
    const QString account = QStringLiteral("deepacc");
    ASSERT_NO_FATAL_FAILURE(
        plantAsSecond(QStringLiteral(".local/share/kavora/%1/LoginDetails.plist").arg(account), GetParam().make(kDepth)));
    startDaemon();

    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), account}, {QStringLiteral("profileName"), second.name}})},
        4);
    const QString refusal =
        QStringLiteral("profile %1 does not hold account %2: the stored credentials are unreadable").arg(second.name, account);
    // A reader without bounds takes seconds over a deep binary list before
    // its stack gives out: the refusal is waited for, then the daemon is
    // looked at.
    const bool refused = waitFor([&] { return trace("DaemonTrace.log").contains(refusal); }, 30000);
    ASSERT_NO_FATAL_FAILURE(expectDaemonRunning(QStringLiteral("after the second user's ping")));
    const QString daemonTrace = trace("DaemonTrace.log");
    ASSERT_TRUE(refused) << qPrintable(daemonTrace.right(2000));
    EXPECT_TRUE(session.closedByDaemon()) << "exit " << session.exitCode;
    const qsizetype at = daemonTrace.indexOf(refusal);
    const QString line = daemonTrace.mid(at, daemonTrace.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_TRUE(line.contains(QLatin1String("LoginDetails.plist: not a valid property list: nested deeper than 512 levels")))
        << qPrintable(line);
    EXPECT_FALSE(daemonTrace.contains(QStringLiteral("Recorded account %1").arg(account)));
    expectFirstUsersPingAnswered();
    stopDaemon();
}

TEST_P(HostileUser, ADeepLastSignInFileIsPassedOverAtEveryStart)
{
    signInFirst();
    ASSERT_NO_FATAL_FAILURE(plantAsSecond(QStringLiteral(".local/share/kavora/LastUserLoginDetails.plist"), GetParam().make(kDepth)));
    const QString passedOver = QStringLiteral("The last sign-in details of profile %1 are passed over: ").arg(second.name);
    for (int start = 1; start <= 3; ++start) {
        const qsizetype before = tracedCount(passedOver);
        ASSERT_NO_FATAL_FAILURE(startDaemon()) << "start " << start << " of 3";
        ASSERT_NO_FATAL_FAILURE(expectDaemonRunning(QStringLiteral("start %1 of 3").arg(start)));
        EXPECT_EQ(tracedCount(passedOver), before + 1) << "start " << start;
        const QString daemonTrace = trace("DaemonTrace.log");
        const qsizetype at = daemonTrace.lastIndexOf(passedOver);
        EXPECT_TRUE(daemonTrace.mid(at, daemonTrace.indexOf(QLatin1Char('\n'), at) - at)
                        .contains(QLatin1String("nested deeper than 512 levels")))
            << qPrintable(daemonTrace.right(2000));
        expectFirstUsersPingAnswered();
        stopDaemon();
    }
}

INSTANTIATE_TEST_SUITE_P(DeepLists, HostileUser,
                         ::testing::Values(DeepForm{"Xml", &deepXmlList}, DeepForm{"Binary", &deepBinaryList}),
                         [](const ::testing::TestParamInfo<DeepForm> &info) { return std::string(info.param.name); });

} // namespace
