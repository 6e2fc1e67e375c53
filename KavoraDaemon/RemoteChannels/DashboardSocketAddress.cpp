#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"

#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"

#include <QMutex>
#include <QRegularExpression>

namespace {

QMutex gLock;
QString gSlashToken = QString::fromLatin1(DashboardSocketAddress::kDefaultSlashToken);
QString gClientId = QString::fromLatin1(DashboardSocketAddress::kDefaultClientId);

} // namespace

void DashboardSocketAddress::setSharedValues(const QString &slashToken, const QString &clientId)
{
    static const QRegularExpression token(QStringLiteral("^[0-9A-F]{12}$"));
    static const QRegularExpression client(QStringLiteral("^[0-9a-f]{12}$"));
    QMutexLocker lock(&gLock);
    gSlashToken = token.match(slashToken).hasMatch() ? slashToken : QString::fromLatin1(kDefaultSlashToken);
    gClientId = client.match(clientId).hasMatch() ? clientId : QString::fromLatin1(kDefaultClientId);
}

QString DashboardSocketAddress::slashToken()
{
    QMutexLocker lock(&gLock);
    return gSlashToken;
}

QString DashboardSocketAddress::clientId()
{
    QMutexLocker lock(&gLock);
    return gClientId;
}

QString DashboardSocketAddress::pathForm(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64()).replace(QLatin1Char('/'), slashToken());
}

QString DashboardSocketAddress::accountSegment(const QString &user, const QString &parent)
{
    const QString lowUser = user.toLower();
    const QString lowParent = parent.toLower();
    if (lowParent.isEmpty())
        return pathForm(lowUser);
    if (lowParent == lowUser)
        return pathForm(lowParent);
    return pathForm(lowParent) + QLatin1Char('/') + pathForm(lowUser);
}

QString DashboardSocketAddress::accountName(const QString &user, const QString &parent)
{
    return parent.isEmpty() ? user : parent;
}

QUrl DashboardSocketAddress::channelUrl(const QString &host, const QString &port, const QString &user, const QString &parent,
                                        const QString &macId, const QString &profile)
{
    return QUrl(QStringLiteral("wss://%1/ws/stovanotify/%2/%3/")
                    .arg(DashboardEnvelope::authority(host, port), accountSegment(user, parent),
                         pathForm(macId + QLatin1Char('_') + profile)));
}

QUrl DashboardSocketAddress::storeUrl(const QString &host, const QString &port, const QString &user, const QString &parent)
{
    return QUrl(QStringLiteral("wss://%1/ws/stovanotifydb/%2/").arg(DashboardEnvelope::authority(host, port), accountSegment(user, parent)));
}
