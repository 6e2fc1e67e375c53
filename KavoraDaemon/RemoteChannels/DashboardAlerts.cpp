#include "DashboardAlerts.h"

#include "KVProfileAccess.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "UserDatabase.h"

#include <set>

#include <utility>

qint64 DashboardAlerts::getAlertCodeForAlert(const QString &alert)
{
    // The order decides where a text holds two phrases.
    static const std::pair<const char *, qint64> phrases[] = {
        {"there are no files to backup", 103},
        {"there are no items found in the backup set", 103},
        {"account has been cancelled", 104},
        {"has been canceled", 104},
        {"account is under maintenance", 105},
        {"under maintenance", 105},
        {"account has been blocked", 106},
        {"account has been expired", 107},
        {"write permission is denied to local destination", 108},
        {"destination volume has been ejected or lack proper permissions. please choose another volume", 108},
        {"load the disk", 108},
        {"destination drive is not connected", 109},
        {"destination wi-fi device is not connected", 110},
        {"backup engine on this computer has stopped", 111},
        {"ensure that you do not have an intermittent internet connection", 112},
        {"check if you have granted the necessary privileges on local firewall settings for it to run correctly", 112},
        {"show desktop notification option is not selected", 201},
        {"start the missed backup when computer is turned on option is not selected", 202},
        {"there are no scheduled jobs", 203},
        {"the most common reason for a scheduled backup not to take place is that the computer is shut down at the time of "
         "schedule",
         101},
        {"you have not scheduled any backups. to protect your data automatically, we recommend you to schedule your important "
         "files / folders backup",
         102},
        {"some files / folders could not be backed up due to an unexpected error", 100},
        {"password mismatch", 113},
    };
    const QString text = alert.toLower();
    for (const auto &[phrase, code] : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return code;
    }
    return 100;
}

QString DashboardAlerts::alertListForRecord(const QVariantMap &record)
{
    std::set<qint64> codes;
    for (const char *key : {"AlertsArray", "BackupAlerts"}) {
        for (const QVariant &code : record.value(QLatin1String(key)).toList()) {
            bool isNumber = false;
            const qint64 value = code.toLongLong(&isNumber);
            if (isNumber && value > 0)
                codes.insert(value);
        }
    }
    QString items;
    for (const qint64 code : codes)
        items += QStringLiteral("<item type=\"%1\" errcode=\"%2\"/>").arg(code / 100).arg(code);
    return items;
}

QString DashboardAlerts::getAlertsForProfile(const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser())
        return {};
    // The record lies in the profile's home: read with its user's rights.
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return {};
    return alertListForRecord(PropertyList::readFile(TRLocalizedPath(QStringLiteral("lastOperationStatus"), {home})).toMap());
}

QString DashboardAlerts::accountStatusSuffix(bool remoteAccessEnabled, bool blocked)
{
    return QStringLiteral("_%1").arg((remoteAccessEnabled ? 0 : 1) + (blocked ? 2 : 0));
}
