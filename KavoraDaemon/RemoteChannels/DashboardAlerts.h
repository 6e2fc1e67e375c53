#pragma once
#include <QString>
#include <QVariantMap>

// The dashboard's numeric alert codes: an alert text, as operations and the
// daemon's checks word it, is known by the first of a fixed list of phrases
// it holds (letter case aside); 100 when it holds none. Codes 1xx are
// backup results and account states, 2xx schedule and notice settings.
class DashboardAlerts
{
public:
    DashboardAlerts() = delete;

    static qint64 getAlertCodeForAlert(const QString &alert);
    // The alert list of a status record ("AlertsArray" and "BackupAlerts"):
    // one `<item type errcode/>` per code, each code once, in code order;
    // empty without a code.
    static QString alertListForRecord(const QVariantMap &record);
    // The same for a profile's status record, read with its rights.
    static QString getAlertsForProfile(const QString &profile);
    // The WebSocket flow's form of the list: Base64 of the JSON list of
    // {"type", "errcode"}; empty without a code.
    static QString alertJsonForRecord(const QVariantMap &record);
    static QString getAlertsJsonForProfile(const QString &profile);
    // The suffix of the alive time: "_0" web access on, "_1" off, "_2" and
    // "_3" the same for a blocked profile.
    static QString accountStatusSuffix(bool remoteAccessEnabled, bool blocked);
};
