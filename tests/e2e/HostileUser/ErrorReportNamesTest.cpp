// A second user's error report against the first user's lines in root's
// traces. The second user is named like a word of the daemon's own lines
// ("user", "profile", "backup"): a filter that matched names as words gave
// her every line of the first user's backup. The report holds the lines
// the daemon wrote for her profile, and none of the first user's.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace {

class HostileUser : public TwoUserDaemonFixture, public ::testing::WithParamInterface<const char *>
{
protected:
    // The second user under the name of the case, in the rooted user
    // database (her uid is still her own scratch user's).
    void SetUp() override
    {
        TwoUserDaemonFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        second.name = QLatin1String(GetParam());
        root.writeFile(QStringLiteral("etc/passwd"), first.passwdLine() + second.passwdLine());
        root.writeFile(QStringLiteral("etc/group"), "adm:x:4:\nsudo:x:27:\n" + first.groupLine() + second.groupLine());
        ASSERT_TRUE(QDir().mkpath(secondHome() + QStringLiteral("/Data")));
        giveTo(secondHome(), second);
    }

    QString reportSent()
    {
        for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < 30000; QThread::msleep(100)) {
            if (!waited.isValid())
                waited.start();
            for (const QJsonObject &request : service.requests())
                if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
                    return request.value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
        }
        return {};
    }
};

} // namespace

TEST_P(HostileUser, AReportOfAUserNamedLikeAWordHoldsNoLineOfAnotherUser)
{
    const QString name = second.name;
    addFile(QStringLiteral("Docs/alices-plans.txt"), "alice's own", 0, 0600, first.uid);
    giveTo(data(), first);
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    // The first user's lines hold the second user's name as a word: the
    // case tries what it is meant to.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(name), QRegularExpression::CaseInsensitiveOption);
    const QString traces = trace("DaemonTrace.log") + trace("OperationTrace.log") + trace("ScheduledBackupSession.log")
                           + trace("InteractiveTrace.log");
    ASSERT_TRUE(std::any_of(traces.split(QLatin1Char('\n')).cbegin(), traces.split(QLatin1Char('\n')).cend(),
                            [&](const QString &line) { return line.contains(QLatin1String("alice")) && word.match(line).hasMatch(); }))
        << "no line of alice's names " << qPrintable(name);

    const QVariantMap form{{QStringLiteral("kavoraUserName"), kSecondAccount},
                           {QStringLiteral("userEmailId"), QStringLiteral("second@example.com")},
                           {QStringLiteral("subject"), QStringLiteral("Kavora user feedback")},
                           {QStringLiteral("message"), QStringLiteral("My backups stop.")}};
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("SendErrorReport"), form)}, 8);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("SendErrorReport"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    const QString report = reportSent();
    ASSERT_FALSE(report.isEmpty()) << "no report reached the service";
    EXPECT_TRUE(report.contains(QStringLiteral("[profile=%1] PingMessage").arg(name))) << qPrintable(report.right(3000));
    for (const QString &line : report.split(QLatin1Char('\n')))
        for (const char *foreign : {"alice", "alices-plans", "Kavora Username: acc"})
            EXPECT_FALSE(line.contains(QLatin1String(foreign))) << qPrintable(line);
}

INSTANTIATE_TEST_SUITE_P(NamedLikeAWord, HostileUser, ::testing::Values("user", "profile", "backup"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
