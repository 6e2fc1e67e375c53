#include "Kavora/Shell/KVSessionEvents.h"

#include <QDBusConnection>

namespace {

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
// The caller's own session.
const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/auto");

} // namespace

KVSessionEvents::KVSessionEvents(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLoginService, kOwnSession, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    bus.connect(kLoginService, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

void KVSessionEvents::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface == QLatin1String("org.freedesktop.login1.Session") && changed.contains(QStringLiteral("Active")))
        activeChanged(changed.value(QStringLiteral("Active")).toBool());
}

void KVSessionEvents::prepareForShutdown(bool starting)
{
    if (starting)
        emit willPowerOff();
}

void KVSessionEvents::activeChanged(bool active)
{
    if (active == mActive)
        return;
    mActive = active;
    if (active)
        emit sessionBecameActive();
    else
        emit sessionResignedActive();
}
