// The account service's answer against the root daemon's daily refresh: what
// it writes into her files and the account's jobs reaches the tools root
// starts, so a value that could not go there is not stored.
#include "tests/e2e/Scheduler/SchedulerRoad.h"

namespace {

// The account service's answer is no more trusted than her own files.
class HostileUserServiceAnswer : public SchedulerRoad
{
};

} // namespace

// The daily refresh writes the servers the service names into her login
// details and the account's jobs, from where they reach the tools' remote
// arguments. A server that names another module is not stored: her files
// and the job keep theirs, and the schedule's trace says why. A port with a
// line break and an option is not taken from the answer either.
TEST_F(HostileUserServiceAnswer, TheDailyRefreshStoresNoServerThatIsNoHostName)
{
    const QString crafted = QStringLiteral("storage.kavora.test::travine/..");
    ASSERT_NO_FATAL_FAILURE(startAccountService([&](QJsonObject &account) {
        account.insert(QStringLiteral("userDetails"),
                       QJsonObject{{QStringLiteral("server2"), crafted},
                                   {QStringLiteral("stovasrvrport"), QStringLiteral("443\n--rsh=sh")}});
    }));
    const QStringList logins = {root.filePath(QStringLiteral("home/alice/.local/share/kavora/LastUserLoginDetails.plist")),
                                root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/LoginDetails.plist"))};
    QList<QVariantMap> before;
    for (const QString &path : logins) {
        before.append(PropertyList::readFile(path).toMap());
        ASSERT_FALSE(before.last().isEmpty()) << path.toStdString();
    }
    startDaemon();
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime().addSecs(kServiceClockAhead));
    KavoraScheduleItem job = dailyJob(time);
    job.setServerName(before.first().value(QStringLiteral("serverName")).toString());
    writeJobs({job});
    ASSERT_TRUE(waitFor([&] { return trace("ScheduleTrace.log").contains(QStringLiteral("Successfully called script per day")); },
                        60000))
        << trace("ScheduleTrace.log").toStdString();

    EXPECT_TRUE(trace("ScheduleTrace.log")
                    .contains(QStringLiteral("The servers the service named for acc are not stored: the server name of the login "
                                             "details is not a host name or address")))
        << trace("ScheduleTrace.log").toStdString();
    for (qsizetype i = 0; i < logins.size(); ++i) {
        const QVariantMap after = PropertyList::readFile(logins.at(i)).toMap();
        for (const QString &key : {QStringLiteral("serverName"), QStringLiteral("serverIP"), QStringLiteral("stovasrvrport")})
            EXPECT_EQ(after.value(key), before.at(i).value(key)) << key.toStdString() << " in " << logins.at(i).toStdString();
    }
    const QList<KavoraScheduleItem> list = jobs();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().serverName(), job.serverName());
}
