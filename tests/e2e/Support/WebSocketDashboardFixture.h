#pragma once
// The daemon against the service stand-in's dashboard in the WebSocket
// flow: an account whose details name the WebSocket server, its live
// channel, the dashboard's store as a JSON file and its control interface.
#include "AppTestEnvironment.h"
#include "DaemonRoadFixture.h"
#include "DashboardControl.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), kMachineId}});
    }

    // The application's sign-in of an account whose details name the
    // dashboard and its WebSocket server.
    void signInWithWebSocketDashboard()
    {
        signIn();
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
        logIn(0);
    }

    // The computer as the dashboard's store has it.
    QJsonObject computer() const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    }
    int computerCount(const char *key) const { return computer().value(QLatin1String(key)).toInt(); }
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

    // The daemon runs, the account is signed in and its channel is up.
    void startWithChannel()
    {
        startDaemon();
        signInWithWebSocketDashboard();
        waitForChannel();
    }
    // The channel is up again, on its given connection.
    bool connectedAgain(int connections, int timeoutMs)
    {
        return waitFor([&] { return computerCount("connections") == connections && computer().value(QStringLiteral("connected")).toBool(); },
                       timeoutMs);
    }

    // The channel is connected and the registration's store exchanges are
    // over, so that the next use of the token is the test's.
    void waitForChannel()
    {
        ASSERT_TRUE(waitFor([&] {
            return computer().value(QStringLiteral("connected")).toBool()
                && trace("RemoteTrace.log").contains(QStringLiteral("read from userinformation table"));
        }, 60000)) << trace("RemoteTrace.log").toStdString();
    }

    ServiceStandIn service;
    int socketPort = 0;
};
