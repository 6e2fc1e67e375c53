// A storage-tool account's backup session, started with the daemon's
// "BackupRestore" message, tells the dashboard how it ended as a core
// operation's backup does: the final status through the profile's hub, and
// the profile's status record keeps the result for the next report.
#include "WebSocketDashboardFixture.h"

#include "Polling.h"

namespace {

class OperationManager : public WebSocketDashboardFixture
{
protected:
    // The code of the last status the dashboard holds ("<seconds>_<code>").
    QString lastStatusCode() const
    {
        const QJsonArray all = statuses();
        return all.isEmpty() ? QString() : all.last().toObject().value(QStringLiteral("lbs")).toString().section(QLatin1Char('_'), 1);
    }
    QString recordedResult() const
    {
        return PropertyList::readFile(statusRecord()).toMap().value(QStringLiteral("LastBackupStatus")).toString();
    }
};

TEST_F(OperationManager, ASessionsBackupEndReachesTheDashboard)
{
    addFile(QStringLiteral("a.txt"), "alpha", 1600000000);
    injectFaults(R"([{"run": 1, "text": "@ERROR: account has been blocked", "exit": 5}])");
    startWithChannel();
    if (HasFatalFailure())
        return;

    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("FailWithError"));
    EXPECT_TRUE(waitFor([&] { return lastStatusCode() == QLatin1String("1"); }, 30000))
        << QJsonDocument(statuses()).toJson().toStdString() << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return recordedResult().endsWith(QLatin1String("_1_0")); })) << recordedResult().toStdString();

    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(waitFor([&] { return lastStatusCode() == QLatin1String("0"); }, 30000))
        << QJsonDocument(statuses()).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] { return recordedResult().endsWith(QLatin1String("_0_0")); })) << recordedResult().toStdString();
}

} // namespace
