#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>

QString DashboardEnvelope::authority(const QString &host, const QString &port)
{
    // An address that names its own port ("host:8443", "[::1]:8443") is
    // reached there; a bare host on the configured port.
    const QUrl named(QStringLiteral("https://%1/").arg(host), QUrl::StrictMode);
    if (named.isValid() && !named.host().isEmpty() && named.port() > 0 && named.path() == QLatin1String("/")
        && named.userInfo().isEmpty())
        return host;
    return host + QLatin1Char(':') + port;
}

QUrl DashboardEnvelope::url(const QString &host, const QString &port, const QString &operation)
{
    return QUrl(QStringLiteral("https://%1/%2").arg(authority(host, port), operation));
}

QString DashboardEnvelope::channelName(const QString &name)
{
    return KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(name);
}

QString DashboardEnvelope::escapedPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'();:@&=+$,/?#[]~")));
}

namespace {

QString textOf(const QVariantMap &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

DashboardReply::Kind kindOf(const QVariantMap &object)
{
    const QString status = textOf(object, "870a8a4e");
    const QString type = textOf(object, "type");
    if (status == QLatin1String("4001") || type == QLatin1String("user authentication failed"))
        return DashboardReply::Refused;
    if (status == QLatin1String("35fabc48") || status == QLatin1String("data") || type == QLatin1String("data"))
        return DashboardReply::Data;
    if (status == QLatin1String("cff2ca4a") || status == QLatin1String("4008") || type == QLatin1String("ok")
        || type == QLatin1String("noop"))
        return DashboardReply::Nothing;
    if (status == QLatin1String("file") || status == QLatin1String("14bc1004") || type == QLatin1String("file"))
        return DashboardReply::File;
    return DashboardReply::Other;
}

} // namespace

DashboardReply DashboardReply::fromBody(const QByteArray &body)
{
    DashboardReply reply;
    const QVariant parsed = QJsonDocument::fromJson(body).toVariant();
    if (parsed.typeId() == QMetaType::QVariantList) {
        const QVariantList list = parsed.toList();
        if (list.isEmpty() || list.first().typeId() != QMetaType::QVariantMap)
            return reply;
        reply.wasList = true;
        reply.object = list.first().toMap();
    } else if (parsed.typeId() == QMetaType::QVariantMap) {
        reply.object = parsed.toMap();
    } else {
        return reply;
    }
    reply.kind = kindOf(reply.object);
    // A coded sequence of 0 is no sequence: the plain key's is taken then.
    const qint64 coded = reply.object.value(QStringLiteral("7a36226d")).toLongLong();
    reply.sequence = coded != 0 ? QString::number(coded) : textOf(reply.object, "seq");
    const QVariant scrambled = reply.object.value(QStringLiteral("730c560e"));
    const bool emptyText = scrambled.typeId() == QMetaType::QString && scrambled.toString().isEmpty();
    reply.content = scrambled.isValid() && !scrambled.isNull() && !emptyText ? scrambled
                                                                             : reply.object.value(QStringLiteral("content"));
    return reply;
}

QString DashboardReply::decodedContent() const
{
    if (content.typeId() != QMetaType::QString)
        return QString();
    return urlEncode::decodePerRequirement(content.toString());
}

DashboardSocketFrame DashboardSocketFrame::fromText(const QString &text)
{
    DashboardSocketFrame frame;
    if (text.isEmpty())
        return frame;
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.isEmpty()) {
        frame.kind = NotBase64;
        return frame;
    }
    frame.decoded = bytes.decoded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame.decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        frame.kind = NotObject;
        frame.refusal = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        return frame;
    }
    frame.object = document.object().toVariantMap();
    frame.kind = frame.object.value(QStringLiteral("channeltype")).toString() == QLatin1String("heartbeat") ? Heartbeat : Frame;
    return frame;
}
