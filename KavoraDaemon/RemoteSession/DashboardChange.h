#pragma once
#include <QString>
#include <QVariant>

class ConnectedChannels;

// A change of a computer's settings, a schedule or a backup set that came
// from the dashboard, in whichever flow or from whichever source (a
// browser, a propagation, an administrator): applied by the settings store
// for an account and profile that the caller's channel names (never the
// change itself), announced to the profile's application, and the record
// as it now stands written back to the dashboard's store by the profile's
// hub.
class DashboardChange
{
public:
    DashboardChange() = delete;

    // The kinds of change: "settings" (a record; its "lst_partexclude" is
    // the partial-file exclusion list), "scheduler" (a record or a list of
    // one), "defaultbackupset" and "localbackupset" (a list of {"path"}:
    // the set becomes those paths), "archivecleanup" (the periodic-cleanup
    // record). "notification" (the administrator's switch of all
    // notifications, a number) comes by propagation only.
    static bool isConfigurationChannel(const QString &type);
    // Applies and announces; the refusal, empty when the change is done.
    // who names the source in the trace line; hub is the profile's hub
    // (looked up when null).
    // A backup set as a browser keeps it on its channel (a path a line, CR
    // LF between them) in the form apply takes.
    static QVariantList backupsetPaths(QString content);
    // Another computer's records taken over with its device, made this
    // profile's: the settings without that computer's name, a schedule
    // naming this profile's set and without that computer's notification
    // and missed-job choices.
    static QVariantMap adoptedSettings(QVariantMap settings);
    static QVariantMap adoptedSchedule(QVariantMap schedule, const QString &profile);
    // The cleanup options of a configuration row of that computer; a row
    // of propagated changes (values with their times) holds none.
    static QVariantMap adoptedCleanup(const QVariantMap &row);
    static QString apply(const QString &type, const QVariant &content, const QString &user, const QString &profile,
                         const QString &who, ConnectedChannels *hub = nullptr);
};
