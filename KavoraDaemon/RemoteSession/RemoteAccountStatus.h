#pragma once
#include <QString>
#include <QVariantMap>

// The polling flow's account status of this computer on the dashboard:
// whether remote management is enabled, and the notice for the profile's
// monitor when the dashboard keeps a record.
struct RemoteAccountStatus
{
    bool enabled = false;
    // {"profile", "ChannelType": "StartStop", "disable", "block"}; empty
    // when the dashboard keeps no record.
    QVariantMap notice;
    // The dashboard's record ("disable", "block", "hiddenFlag"); empty
    // without one.
    QVariantMap record;

    // Asks the dashboard synchronously (the calling thread waits).
    static RemoteAccountStatus checkAccStatus(const QString &token, const QString &user, const QString &profile,
                                              const QString &macID, const QString &server, const QString &port);
    // One flag of the dashboard's record: "hidden" (its "hiddenFlag"),
    // "disable" or "block"; false without a record and for any other name.
    static bool getAccStatusForParameter(const QString &parameter, const QString &token, const QString &user, const QString &profile,
                                         const QString &macID, const QString &server, const QString &port);
};
