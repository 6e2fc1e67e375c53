#include "KavoraDaemon/RemoteChannels/DashboardLogFeed.h"

#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

bool isBackupType(int type)
{
    return type == 1 || type == 2 || type == 13 || type == 14;
}

} // namespace

QList<DashboardLogFeed::Item> DashboardLogFeed::fetchLogsForProfile(const QString &profile, const QString &userName, const QString &mpc)
{
    QList<Item> items;
    const QDateTime since = QDateTime::currentDateTime().addDays(-kDays);
    for (const LogNode &record : ProfileLogIndex::records(profile, userName, since)) {
        const int type = record.optype().toInt();
        Item attributes{{QStringLiteral("optype"), type == 7 ? QStringLiteral("Continuous Data Protection") : LogNode::getOpName(type)},
                        {QStringLiteral("datetime"), record.datetime()},
                        {QStringLiteral("duration"), record.duration()},
                        {QStringLiteral("status"), record.status()},
                        {QStringLiteral("files"), record.files()},
                        {QStringLiteral("type"), record.optype()}};
        if (isBackupType(type)) {
            attributes.append({QStringLiteral("size"), record.size()});
            if (!record.alert().isEmpty())
                attributes.append({QStringLiteral("alert"), QString::number(DashboardAlerts::getAlertCodeForAlert(record.alert()))});
            attributes.append({QStringLiteral("bkpfiles"), record.backedupfiles()});
        }
        attributes.append({QStringLiteral("filename"), QFileInfo(record.logfile()).fileName()});
        attributes.append({QStringLiteral("mpc"), record.mpc().isEmpty() ? mpc : record.mpc()});
        if (!record.lpath().isEmpty() && record.lpath() != QLatin1String("No File"))
            attributes.append({QStringLiteral("lpath"), record.lpath()});
        attributes.append({QStringLiteral("prof"), profile});
        items.append(attributes);
    }
    return items;
}

QString DashboardLogFeed::feedContent(const QList<Item> &items)
{
    if (items.isEmpty())
        return urlEncode::encodePerRequirement(QStringLiteral("\r\n"));
    QString text;
    for (const Item &item : items)
        text += DashboardItem::item(item) + QStringLiteral("\r\n");
    return urlEncode::encodePerRequirement(TRUtility::getCompressedStringFromString(text));
}

QVariantList DashboardLogFeed::feedList(const QList<Item> &items)
{
    QVariantList list;
    for (const Item &item : items) {
        QVariantMap record;
        for (const auto &[name, value] : item)
            record.insert(name, value);
        list.append(record);
    }
    return list;
}
