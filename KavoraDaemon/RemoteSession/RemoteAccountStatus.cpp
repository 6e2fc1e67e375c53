#include "KavoraDaemon/RemoteSession/RemoteAccountStatus.h"

#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QXmlStreamReader>

#include <optional>

namespace {

void statusTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

// The attributes of the first "item" element.
QVariantMap firstItem(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("item")) {
            QVariantMap attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.name().toString(), attribute.value().toString());
            return attributes;
        }
    }
    return {};
}

// The computer's "_accstatus" channel as the dashboard holds it, the token
// re-encoded first; nothing without a usable token or host.
std::optional<DashboardReply> accStatusReply(const QString &token, const QString &user, const QString &profile, const QString &macID,
                                             const QString &server, const QString &port)
{
    const qint64 seconds = DashboardServerTime::serverSeconds(token);
    if (seconds <= 0 || server.isEmpty())
        return std::nullopt;
    const QString localToken = DashboardServerTime::encryptServerTime(seconds);
    const QString name = DashboardEnvelope::channelName(TRUtility::modifyTravineUserName(user) + macID + profile + QStringLiteral("_accstatus"));
    const URLConnection::Response response = DashboardNetwork::sendAndWait(DashboardNetwork::exchangeRequest(
        DashboardEnvelope::url(server, port, QStringLiteral("sub")),
        QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(name, localToken).toUtf8()));
    DashboardReply reply = DashboardReply::fromBody(response.body);
    statusTrace(QStringLiteral("Data received from server for Check accstatus: %1  \t\t\tUser: %2 Profile: %3")
                    .arg(QStringList(reply.object.keys()).join(QLatin1Char(',')), user, profile));
    return reply;
}

} // namespace

bool RemoteAccountStatus::getAccStatusForParameter(const QString &parameter, const QString &token, const QString &user,
                                                   const QString &profile, const QString &macID, const QString &server,
                                                   const QString &port)
{
    const QString key = parameter == QLatin1String("hidden") ? QStringLiteral("hiddenFlag") : parameter;
    if (key != QLatin1String("hiddenFlag") && key != QLatin1String("disable") && key != QLatin1String("block"))
        return false;
    const QString value = checkAccStatus(token, user, profile, macID, server, port).record.value(key).toString();
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

RemoteAccountStatus RemoteAccountStatus::checkAccStatus(const QString &token, const QString &user, const QString &profile,
                                                        const QString &macID, const QString &server, const QString &port)
{
    RemoteAccountStatus status;
    statusTrace(QStringLiteral("Checking AccStatus for remote acces serverTime: (a token) \t\t\tUser: %1 Profile:%2").arg(user, profile));
    const std::optional<DashboardReply> answer = accStatusReply(token, user, profile, macID, server, port);
    if (!answer)
        return status;
    const DashboardReply &reply = *answer;
    if (reply.kind != DashboardReply::File) {
        status.enabled = reply.object.value(QStringLiteral("type")).toString() == QLatin1String("noop");
        return status;
    }
    const QVariantMap record = firstItem(reply.decodedContent());
    status.record = record;
    statusTrace(QStringLiteral("Account status of the dashboard: %1 \t\t\tUser: %2 Profile: %3")
                    .arg(QStringList(record.keys()).join(QLatin1Char(',')), user, profile));
    status.enabled = record.value(QStringLiteral("disable")).toString() == QLatin1String("0");
    status.notice = {{QStringLiteral("profile"), profile},
                     {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                     {QStringLiteral("disable"), !status.enabled},
                     {QStringLiteral("block"), record.value(QStringLiteral("block")).toString() != QLatin1String("0")}};
    return status;
}
