#pragma once
#include <QString>
#include <QVariantMap>

// The profile's status record for the dashboard (a property list in its
// home): the last backup's status ("LastBackupStatus", the dashboard's
// seconds then "_" and the status text), the code of the last failed
// backup's alert ("BackupAlerts") and the standing alerts the application
// raised ("AlertsArray"). The remote-management hub of the WebSocket flow
// and the administrator's channel keep it from the daemon's operation
// reports ("logOperationStatus" notices) and send what it holds.
//
// The file lies in a folder the profile's user owns: it is read and
// written with that user's rights only, and belongs to that user.
class DashboardStatusRecord
{
public:
    DashboardStatusRecord() = delete;

    // What an operation report changes in a record: "BackupStatus" stores
    // the status and sets the backup's alert (a failure with an alert text)
    // or clears it (success or cancel, the status's first digit 0 or 2);
    // "RegisterAlerts" raises or clears each listed alert. Whether the
    // report is the profile's last activity (a backup result or a
    // "LastActivity" report).
    static bool applyOperationStatus(QVariantMap &record, const QVariantMap &info, const QString &serverSeconds);
    // The same on the profile's file; false when the profile's user cannot
    // be acted for or the file could not be written (the activity flag is
    // then the report's own).
    static bool logOperationStatus(const QString &profile, const QVariantMap &info, const QString &serverSeconds,
                                   bool *lastActivity = nullptr);

    // The report a profile that has run nothing since installation (it has
    // no record yet) gives of the settings it leaves off: a
    // "RegisterAlerts" report raising the alert of a desktop notice not
    // chosen, of missed backups not started, and of no schedule of the
    // account's on this profile. Empty when it has a record or nothing is
    // missing.
    static QVariantMap installationAlerts(const QString &user, const QString &profile);

    static QVariantMap read(const QString &profile);
    // "LastBackupStatus"; empty without a file or a status.
    static QString getLastBackupStatusForProfile(const QString &profile);
    // The record's alert codes: each code of both lists once, in order.
    static QList<qint64> alertCodes(const QVariantMap &record);
};
