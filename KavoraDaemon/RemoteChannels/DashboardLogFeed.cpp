#include "DashboardLogFeed.h"

#include "DashboardAlerts.h"
#include "DashboardItem.h"
#include "ProfileLogIndex.h"
#include "TRUtility.h"
#include "urlEncode.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isBackupType(int type)
{
    return type == 1 || type == 2 || type == 13 || type == 14;
}

} // namespace

QStringList DashboardLogFeed::fetchLogsForProfile(const QString &profile, const QString &userName, const QString &mpc)
{
    QStringList items;
    const QDateTime since = QDateTime::currentDateTime().addDays(-kDays);
    for (const LogNode &record : ProfileLogIndex::records(profile, userName, since)) {
        const int type = record.optype().toInt();
        QList<std::pair<QString, QString>> attributes{
            {QStringLiteral("optype"), type == 7 ? QStringLiteral("Continuous Data Protection") : LogNode::getOpName(type)},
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
        items.append(DashboardItem::item(attributes) + QStringLiteral("\r\n"));
    }
    return items;
}

QStringList DashboardLogFeed::adjustLogs(const QList<std::pair<QString, QStringList>> &perProfile, int maximum)
{
    QList<std::pair<QString, QStringList>> left;
    for (const auto &entry : perProfile) {
        if (!entry.second.isEmpty())
            left.append(entry);
    }
    QStringList result;
    while (maximum > 0 && !left.isEmpty()) {
        std::stable_sort(left.begin(), left.end(), [](const auto &a, const auto &b) { return a.second.size() < b.second.size(); });
        const int share = maximum / int(left.size());
        if (share == 0)
            break;
        int spare = 0;
        QList<std::pair<QString, QStringList>> remaining;
        for (auto &[profile, items] : left) {
            if (items.size() > share) {
                result += items.mid(0, share);
                remaining.append({profile, items.mid(share)});
            } else {
                result += items;
                spare += share - int(items.size());
            }
        }
        left = remaining;
        maximum = spare;
    }
    return result;
}

QString DashboardLogFeed::feedContent(const QStringList &items)
{
    if (items.isEmpty())
        return urlEncode::encodePerRequirement(QStringLiteral("\r\n"));
    return urlEncode::encodePerRequirement(TRUtility::getCompressedStringFromString(items.join(QString())));
}
