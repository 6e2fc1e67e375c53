#pragma once
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"
#include "KavoraDaemon/Core/KVUserWorkQueue.h"

#include <QPointer>

// The requests of the application's settings and scheduler pages and of the
// monitor's settings: schedules, transfer limits, continuous backup,
// computer name and deduplication of the connection's own account and
// profile (answered by the Requests class of each), the remote-management
// notices, the proxy settings, the switch of all schedules and the update
// orders.
class KVSettingsPageRequests : public KVMessageHandlerGroup
{
    Q_OBJECT
public:
    KVSettingsPageRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    KVMessageRoutes routes() override;

    // A settings or scheduler page's request ("ScheduleDetails",
    // "BandwidthSettings") answered for the account and profile; the
    // dashboard's changes come through here too (fromDashboard: the
    // administrator's locks do not hold for them). A changed limit goes to
    // that profile's running backup.
    static QVariantMap answerFor(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                                 bool fromDashboard = false);

private:
    // Answers a request of the settings or scheduler page on its connection.
    void answerForBinding(const QString &type, const QVariantMap &data, QTcpSocket *socket);
    // What follows an answer on the main thread: the dashboard hears of a
    // saved change, and the asking connection, while it is there, gets the answer.
    void finishLocalAnswer(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                           const QVariantMap &answer, const QPointer<QTcpSocket> &socket);
    // The application's notice that a part of the profile's settings
    // changed ("ChannelType"): the hub of the connection's bound profile
    // writes the part's record to the dashboard's store. The monitor's
    // "EnableDisable" switches that hub on or off by the profile's
    // keep-alive marker.
    void invokeConnectedChannels(const QVariantMap &data, QTcpSocket *socket);
    void saveProxySetting(const QVariantMap &data, QTcpSocket *socket);
    void sendProxySetting(QTcpSocket *socket);
    void switchAllSchedules(const QVariantMap &data, QTcpSocket *socket);
    void takeUpdateOrder(const QVariantMap &data, QTcpSocket *socket);
    void answerUpdateOrder(const QVariantMap &request, const QString &profile, const QPointer<QTcpSocket> &peer,
                           const QVariantMap &answer);

    // Each user's update orders, the first being read and verified, at most
    // four more waiting.
    KVUserWorkQueue mUpdateOrders{this, 4};
};
