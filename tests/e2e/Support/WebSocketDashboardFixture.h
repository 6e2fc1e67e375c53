#pragma once
// The daemon against the service stand-in's dashboard in the WebSocket
// flow: an account whose details name the WebSocket server, its live
// channel, the dashboard's store as a JSON file and its control interface.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/DashboardControl.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

class WebSocketDashboardFixture : public DaemonRoadFixture
{
public:
    static inline const QString kMachineId = QStringLiteral("kavora-ws-mid");

protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), root.filePath(QStringLiteral("service")),
                                  &error))
            << qPrintable(error);
        // The dashboard announces a time-out of 5 s: a heartbeat every 3 s.
        dashboard(QStringLiteral("ws/timeout"), QStringLiteral("seconds=5"));
        const DashboardControl control(service.port(), service.caCertificate());
        socketPort = control.socketPort();
        basePreferences = service.addressSettings();
        basePreferences.insert(control.daemonSettings());
        writeDaemonPreferences();
        leaveRemoteManagementHistory(kMachineId);
    }

    // The application's sign-in of an account whose details name the
    // dashboard and its WebSocket server.
    void signInWithWebSocketDashboard()
    {
        signIn();
        useWebSocketDashboard();
        logIn(0);
    }
    // The signed-in account's details name the dashboard and its WebSocket
    // server.
    void useWebSocketDashboard()
    {
        const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(last).toMap();
        details.insert(QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(PropertyList::writeFile(last, details));
        ASSERT_EQ(::chown(QFile::encodeName(last).constData(), kAliceUid, kAliceUid), 0);
        const QString account = home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/LoginDetails.plist");
        QVariantMap flow = PropertyList::readFile(account).toMap();
        flow.insert(QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes"));
        ASSERT_TRUE(PropertyList::writeFile(account, flow));
        ASSERT_EQ(::chown(QFile::encodeName(account).constData(), kAliceUid, kAliceUid), 0);
    }

    // The computer as the dashboard's store has it.
    QJsonObject computer() const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    }
    int computerCount(const char *key) const { return computer().value(QLatin1String(key)).toInt(); }
    // The computer's status records of one kind: those a last activity
    // sent, or the others.
    QJsonArray statuses(bool lastActivity = false) const
    {
        QJsonArray kind;
        for (const QJsonValue &status : computer().value(QStringLiteral("statuses")).toArray())
            if (DashboardControl::isLastActivityStatus(status.toObject()) == lastActivity)
                kind.append(status);
        return kind;
    }
    int logins() const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("accounts")).toObject().value(QStringLiteral("acc")).toObject().value(QStringLiteral("logins")).toInt();
    }

    QByteArray dashboard(const QString &what, const QString &form = QString()) const
    {
        return DashboardControl(service.port(), service.caCertificate()).call(what, form);
    }
    void sendFrame(const QJsonObject &frame) { sendRawFrame(DashboardControl::frameText(frame)); }
    void sendRawFrame(const QString &text)
    {
        ASSERT_EQ(DashboardControl(service.port(), service.caCertificate()).send(QStringLiteral("acc"), kProfile, text), 1);
    }

    // A test that waits for a dropped channel to come back, or to see a
    // closed one stay closed: a dropped channel connects again after two
    // seconds instead of ten, so that waiting past three such pauses shows
    // it. Only the test of the pause itself keeps the ten seconds.
    static constexpr int kReconnectSeconds = 2;
    void shortenReconnectPause()
    {
        basePreferences.insert(QStringLiteral("RemoteReconnectSeconds"), kReconnectSeconds);
        writeDaemonPreferences();
    }
    static void waitPastReconnectPauses() { QThread::msleep(3 * kReconnectSeconds * 1000); }

    // The daemon runs, the account is signed in, its channel is up and the
    // records of its start are in the store.
    void startWithChannel()
    {
        startDaemon();
        signInWithWebSocketDashboard();
        waitForChannel();
        waitForStartRecords();
    }
    // The profile's records the hub writes to the store at its start are
    // there; a test's rows are those after them.
    void waitForStartRecords()
    {
        // The configuration rows may hold propagated changes a test left
        // there: the computer's own cleanup row names its profile.
        const auto ownCleanupRow = [&] {
            for (const QJsonValue &row : tableRows("config"))
                if (row.toObject().contains(QStringLiteral("pname")))
                    return true;
            return false;
        };
        ASSERT_TRUE(waitFor([&] { return tableRows("settings").size() >= 1 && tableRows("scheduler").size() >= 2 && ownCleanupRow(); }, 30000))
            << trace("RemoteTrace.log").toStdString();
        for (const char *table : {"settings", "scheduler", "config", "backupset"})
            startRows.insert(QLatin1String(table), int(tableRows(table).size()));
    }
    QJsonArray tableRows(const char *table) const
    {
        return computer().value(QStringLiteral("tables")).toObject().value(QLatin1String(table)).toArray();
    }
    // The rows of a table of the computer written since its start records.
    QJsonArray rowsSinceStart(const char *table) const
    {
        QJsonArray rows = tableRows(table);
        for (int kept = startRows.value(QLatin1String(table)); kept > 0 && !rows.isEmpty(); --kept)
            rows.removeFirst();
        return rows;
    }
    // The channel is up again, on its given connection.
    bool connectedAgain(int connections, int timeoutMs)
    {
        return waitFor([&] { return computerCount("connections") == connections && computer().value(QStringLiteral("connected")).toBool(); },
                       timeoutMs);
    }
    // The dashboard drops the channel's first connection; the milliseconds
    // until the channel was made again, or -1 when it was not.
    qint64 reconnectPauseAfterADrop()
    {
        dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
        if (!waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }))
            return -1;
        const qint64 closedAt = computer().value(QStringLiteral("lastClosedAt")).toInteger();
        if (!connectedAgain(2, 40000))
            return -1;
        return computer().value(QStringLiteral("lastConnectedAt")).toInteger() - closedAt;
    }

    // The channel is connected and the registration's store exchanges are
    // over (the last reads what was propagated), so that the next use of
    // the token is the test's.
    void waitForChannel()
    {
        ASSERT_TRUE(waitFor([&] {
            return computer().value(QStringLiteral("connected")).toBool()
                && trace("RemoteTrace.log").contains(QStringLiteral("Propagated settings read from the store"));
        }, 60000)) << trace("RemoteTrace.log").toStdString();
    }

    QHash<QString, int> startRows;
    ServiceStandIn service;
    int socketPort = 0;

    // A volume of that name in the mount table the daemon reads; its path.
    QString mountedVolume(const QString &name)
    {
        const QString volume = root.filePath(QStringLiteral("media/alice/") + name);
        QDir().mkpath(volume);
        root.writeFile(QStringLiteral("proc/self/mountinfo"),
                       QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(volume).toUtf8());
        return volume;
    }

    // A browser of the dashboard shows the computer.
    void openBrowser()
    {
        sendFrame({{QStringLiteral("channeltype"), QStringLiteral("connected")},
                   {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("gid"), QStringLiteral("gid_web")}}}}});
        ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Browser connected with connected chanel coount: 1")); }))
            << trace("RemoteTrace.log").toStdString();
    }

    // The frames the daemon sent on the channel, as the dashboard decoded
    // them.
    QJsonArray framesSent() const { return computer().value(QStringLiteral("frames")).toArray(); }

    // A request of the browser and the daemon's answer to it: the content
    // of the frame with the request's "bid" and the answer's type.
    QJsonValue ask(const QString &type, const QJsonValue &content, const QString &answerType = QString())
    {
        const QString bid = QStringLiteral("ask%1").arg(++mAsked);
        sendFrame({{QStringLiteral("channeltype"), type}, {QStringLiteral("bid"), bid}, {QStringLiteral("content"), content}});
        QJsonValue answer;
        const bool answered = waitFor([&] {
            for (const QJsonValue &frame : framesSent()) {
                const QJsonObject sent = frame.toObject();
                if (sent.value(QStringLiteral("bid")).toString() == bid
                    && sent.value(QStringLiteral("channeltype")).toString() == (answerType.isEmpty() ? type : answerType)) {
                    answer = sent.value(QStringLiteral("content"));
                    return true;
                }
            }
            return false;
        }, 30000);
        EXPECT_TRUE(answered) << type.toStdString() << " got no answer\n" << trace("RemoteTrace.log").toStdString();
        return answer;
    }

    // A request that gets no answer is done when the next one is answered.
    void command(const QString &type, const QJsonValue &content)
    {
        sendFrame({{QStringLiteral("channeltype"), type}, {QStringLiteral("bid"), QStringLiteral("cmd")}, {QStringLiteral("content"), content}});
        ask(QStringLiteral("getpath"), QJsonObject());
    }

    int mAsked = 0;
};
