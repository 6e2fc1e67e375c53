#pragma once
#include <QObject>
#include <QVariantMap>

// The desktop session's events the application reacts to, from the login
// manager over the system bus: this session became active again (after a
// screen lock or a switch to another user), it stopped being active, and
// the machine is about to power off (PrepareForShutdown). Without a login
// manager nothing is reported. Window's thread only.
class KVSessionEvents : public QObject
{
    Q_OBJECT
public:
    explicit KVSessionEvents(QObject *parent = nullptr);

    // Test hooks: report an event as the login manager would.
    void injectActive(bool active) { activeChanged(active); }
    void injectPowerOff() { emit willPowerOff(); }

signals:
    void sessionBecameActive();
    void sessionResignedActive();
    void willPowerOff();

private slots:
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void prepareForShutdown(bool starting);

private:
    void activeChanged(bool active);
    bool mActive = true;
};
