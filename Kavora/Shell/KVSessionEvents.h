#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>

// The desktop session's events the application reacts to, from the login
// manager (on the system bus unless told another): this session became
// active again (after a screen lock or a switch to another user), it stopped
// being active, and the machine is about to power off (PrepareForShutdown).
// The login manager sends a session's signals from that session's own object
// path, so the path is asked for first. While the machine runs, a delay lock
// on shutdown is held so that the user's own jobs are stopped before the
// power-off goes on; it is let go once willPowerOff has been handled and
// what the handlers handed on has gone (the power-off hold), at most
// kPowerOffHoldMs later. Without a login manager nothing is reported and no
// lock is held. Window's thread only; nothing here waits on the bus.
class KVCommandLink;

class KVSessionEvents : public QObject
{
    Q_OBJECT
public:
    explicit KVSessionEvents(QObject *parent = nullptr);
    explicit KVSessionEvents(const QDBusConnection &bus, QObject *parent = nullptr);

    // The longest the lock is kept after willPowerOff, below the login
    // manager's own bound on delay locks (5 s unless its administrator
    // chose otherwise).
    static constexpr int kPowerOffHoldMs = 3000;
    // The daemon link willPowerOff's handlers send their stop requests on
    // (asked for at the power-off: a sign-in makes a new one): the lock
    // goes once they have left the application. Without one, or while
    // it gives none, the lock goes at once.
    void holdPowerOffUntilWritten(std::function<KVCommandLink *()> link) { mPowerOffLink = std::move(link); }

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
    void releaseShutdownLock();
    void activeChanged(bool active);

    QDBusConnection mBus;
    QString mSessionPath;
    QDBusUnixFileDescriptor mShutdownLock;
    std::function<KVCommandLink *()> mPowerOffLink;
    // The bound on the hold of the power-off under way.
    QTimer *mHoldBound;
    int mPowerOffRound = 0;
    bool mLockAsked = false;
    bool mShuttingDown = false;
    bool mActive = true;
};
