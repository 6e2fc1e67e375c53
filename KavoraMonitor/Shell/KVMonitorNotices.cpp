#include "KVMonitorNotices.h"

#include "KVMonitorTrace.h"
#include "TRLocalizedString.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace KVMonitorNotices {

void show(const QString &title, const QString &text)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << TRLocalizedString(QStringLiteral("ApplicationFullName")) << uint(0)
           << TRLocalizedString(QStringLiteral("ApplicationIcon")) << title << text << QStringList() << QVariantMap()
           << int(-1);
    if (!QDBusConnection::sessionBus().send(notify))
        KVMonitorTrace::log(QStringLiteral("Desktop notice not sent: %1").arg(title));
}

} // namespace KVMonitorNotices
