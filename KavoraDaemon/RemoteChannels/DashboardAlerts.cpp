#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"

#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    QString items;
    for (const qint64 code : DashboardStatusRecord::alertCodes(record))
        items += QStringLiteral("<item type=\"%1\" errcode=\"%2\"/>").arg(code / 100).arg(code);
    return items;
}

QString DashboardAlerts::getAlertsForProfile(const QString &profile)
{
    return alertListForRecord(DashboardStatusRecord::read(profile));
}

QString DashboardAlerts::alertJsonForRecord(const QVariantMap &record)
{
    QJsonArray list;
    for (const qint64 code : DashboardStatusRecord::alertCodes(record))
        list.append(QJsonObject{{QStringLiteral("type"), code / 100}, {QStringLiteral("errcode"), code}});
    if (list.isEmpty())
        return {};
    return QString::fromLatin1(QJsonDocument(list).toJson(QJsonDocument::Compact).toBase64());
}

QString DashboardAlerts::getAlertsJsonForProfile(const QString &profile)
{
    return alertJsonForRecord(DashboardStatusRecord::read(profile));
}

QString DashboardAlerts::accountStatusSuffix(bool remoteAccessEnabled, bool blocked)
{
    return QStringLiteral("_%1").arg((remoteAccessEnabled ? 0 : 1) + (blocked ? 2 : 0));
}
