#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

// The desktop session's events the application reacts to, from the login
// manager (on the system bus unless told another): this session became
// active again (after a screen lock or a switch to another user), it stopped
// being active, and the machine is about to power off (PrepareForShutdown).
// The login manager sends a session's signals from that session's own object
// path, so the path is asked for first. While the machine runs, a delay lock
// on shutdown is held so that the user's own jobs are stopped before the
// power-off goes on; it is let go once willPowerOff has been handled. Without
// a login manager nothing is reported and no lock is held. Window's thread
// only; nothing here waits on the bus.
class KVSessionEvents : public QObject
{
    Q_OBJECT
public:
    explicit KVSessionEvents(QObject *parent = nullptr);
    explicit KVSessionEvents(const QDBusConnection &bus, QObject *parent = nullptr);

    // The session's object path once the login manager has named it.
    QString sessionPath() const { return mSessionPath; }
    bool holdsShutdownLock() const { return mShutdownLock.isValid(); }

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
    void askForSession(const QString &method, const QVariant &argument);
    void listenToSession(const QString &path);
    void takeShutdownLock();
    void activeChanged(bool active);

    QDBusConnection mBus;
    QString mSessionPath;
    QDBusUnixFileDescriptor mShutdownLock;
    bool mLockAsked = false;
    bool mShuttingDown = false;
    bool mActive = true;
};
