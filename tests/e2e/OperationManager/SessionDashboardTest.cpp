// A storage-tool account's backup session, started with the daemon's
// "BackupRestore" message, tells the dashboard how it ended as a core
// operation's backup does: the final status through the profile's hub, and
// the profile's status record keeps the result for the next report. A
// browser that watches sees its sessions prepare, move and stop.
#include "tests/e2e/Support/WebSocketDashboardFixture.h"

#include "tests/e2e/Support/Polling.h"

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

    // The progress items the browser was sent for one kind of operation,
    // once its stop item is there.
    QList<QJsonObject> progressUntilStop(const QString &operation)
    {
        QList<QJsonObject> items;
        const bool stopped = waitFor([&] {
            items.clear();
            for (const QJsonValue &frame : framesSent()) {
                const QJsonObject item = frame.toObject().value(QStringLiteral("content")).toObject();
                if (frame.toObject().value(QStringLiteral("channeltype")).toString() == QLatin1String("progress")
                    && item.value(QStringLiteral("opType")).toString() == operation)
                    items << item;
            }
            return !items.isEmpty() && items.last().value(QStringLiteral("desc")).toString() == QLatin1String("?stop");
        }, 60000);
        EXPECT_TRUE(stopped) << QJsonDocument(framesSent()).toJson().toStdString();
        return items;
    }
    static QStringList descriptions(const QList<QJsonObject> &items)
    {
        QStringList texts;
        for (const QJsonObject &item : items)
            texts << item.value(QStringLiteral("desc")).toString();
        return texts;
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

// What a core operation shows a watching browser, a session shows too:
// the lists being prepared, then its files moving (an item at most every
// five seconds), then its stop; meanwhile the backup's status says it runs.
TEST_F(OperationManager, AWatchingBrowserSeesASessionsBackupAndRestorePrepareMoveAndStop)
{
    QStringList parts;
    for (int part = 0; part < 24; ++part)
        parts << addFile(QStringLiteral("part-%1.bin").arg(part), QByteArray(50 * 1024, char('a' + part)), 1600000000);
    startWithChannel();
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    // A file a second on each of the two engines, about twelve seconds.
    slowTransfers(100 * 1024, 50);

    const qsizetype statusesBefore = statuses().size();
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    const QList<QJsonObject> backup = progressUntilStop(QStringLiteral("Backup"));
    ASSERT_GE(backup.size(), 3) << descriptions(backup).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(backup.first().value(QStringLiteral("desc")).toString(), QStringLiteral("MSG_PREP_FILE_LIST"));
    EXPECT_EQ(descriptions(backup).count(QStringLiteral("?stop")), 1);
    QList<QJsonObject> moving;
    for (const QJsonObject &item : backup) {
        EXPECT_EQ(item.value(QStringLiteral("prgtype")).toString(), QStringLiteral("1"));
        EXPECT_EQ(item.value(QStringLiteral("username")).toString(), QStringLiteral("acc"));
        EXPECT_EQ(item.value(QStringLiteral("bkpSetName")).toString(), QStringLiteral("Default BackupSet_%1").arg(kProfile));
        if (item.value(QStringLiteral("desc")).toString().isEmpty())
            moving << item;
    }
    ASSERT_FALSE(moving.isEmpty()) << descriptions(backup).join(QLatin1Char(',')).toStdString();
    EXPECT_LE(moving.size(), 4);
    EXPECT_TRUE(moving.first().value(QStringLiteral("fname")).toString().contains(QLatin1String("/part-")))
        << QJsonDocument(moving.first()).toJson().toStdString();
    EXPECT_EQ(moving.first().value(QStringLiteral("type")).toString(), QStringLiteral("1"));
    EXPECT_EQ(moving.first().value(QStringLiteral("fsize")).toInteger(), 50 * 1024);
    // The dashboard's status of the computer was written when the backup
    // began and again when it ended.
    EXPECT_TRUE(waitFor([&] { return statuses().size() >= statusesBefore + 2; }, 30000))
        << QJsonDocument(statuses()).toJson().toStdString();
    EXPECT_EQ(lastStatusCode(), QStringLiteral("0"));

    // A restore of one file shows itself as a restore.
    const QString restored = home() + QStringLiteral("/Restored");
    const QString stored = this->stored(parts.first().mid(root.path().size())).mid((storage() + QStringLiteral("/acc/home")).size());
    ASSERT_FALSE(stored.isEmpty());
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), restored},
                              {QStringLiteral("restoreFilesSize"),
                               QVariantList{QVariantMap{{QStringLiteral("FileName"), stored}, {QStringLiteral("FileType"), QStringLiteral("File")}}}}}}});
    session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    const QList<QJsonObject> restore = progressUntilStop(QStringLiteral("Restore"));
    EXPECT_EQ(descriptions(restore).count(QStringLiteral("?stop")), 1);
    for (const QJsonObject &item : restore)
        EXPECT_EQ(item.value(QStringLiteral("prgtype")).toString(), QStringLiteral("3"));
}

} // namespace
