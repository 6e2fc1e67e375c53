#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// The stand-in dashboard's control interface, as a dashboard user acts
// through it ("/dashboard/control/..." over HTTPS, with curl).
class DashboardControl
{
public:
    DashboardControl(quint16 port, const QString &caCertificate) : mPort(port), mCa(caCertificate) {}

    // A POST with the form, or a GET without one; the reply's body. A
    // failed call is a test failure.
    QByteArray call(const QString &what, const QString &form = QString()) const;
    // The port of its WebSocket side.
    int socketPort() const;
    // The daemon preferences that send the remote management of both flows
    // to it, with no pause before a hub is built, a second between token
    // attempts, and a browser poll every second (whose pause a store
    // exchange that failed its round waits too).
    QVariantMap daemonSettings() const;
    // A text frame to the open channels of the account and profile; how
    // many got it.
    int send(const QString &user, const QString &profile, const QString &text) const;
    // A frame as the dashboard writes it: Base64 of the JSON object.
    static QString frameText(const QJsonObject &frame);
    // Whether a status record of the store is one a last activity (a
    // sign-in) sent: its time, and no backup result. Whether a sign-in's
    // record comes depends on the hub being up when the sign-in is told.
    static bool isLastActivityStatus(const QJsonObject &status)
    {
        return status.contains(QStringLiteral("la")) && status.value(QStringLiteral("lbs")).toString().trimmed().isEmpty();
    }

private:
    quint16 mPort;
    QString mCa;
};
