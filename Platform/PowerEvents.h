#pragma once
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <optional>

// Power sources, sleep and wake, and the system idle timer.
//
// Power sources are the machine's batteries under /sys/class/power_supply
// (below the root prefix; batteries of attached devices such as a mouse are
// not power sources). Sleep and wake come from the login manager over the
// system bus (PrepareForSleep); while the login manager is reachable the
// object holds a delay lock, so willSleep handlers run before the machine
// sleeps.
// Idle time is the login manager's idle hint; without one the machine is
// never idle. Whatever a test machine cannot produce can be injected.
//
// One process-wide object (instance()), living on the main thread: its
// signals arrive there, as the power handlers expect.
class PowerEvents : public QObject
{
    Q_OBJECT
public:
    static PowerEvents *instance();

    // Keys of a power-source description.
    static const QString kName;            // text: the supply's name ("BAT0")
    static const QString kType;            // text: "Battery"
    static const QString kIsPresent;       // bool
    static const QString kCurrentCapacity; // integer: charge in percent
    static const QString kIsCharging;      // bool
    static const QString kIsCharged;       // bool true; only present when full
    static const QString kOnACPower;       // bool: the machine runs on mains

    // One description per battery that is present, in name order.
    static QList<QVariantMap> powerSources();
    // The first power source's description; empty when there is none.
    static QVariantMap firstPowerSource();
    static bool hasBattery();
    // True when a mains supply is online, or the machine has no battery.
    static bool onACPower();

    // Asks the login manager to suspend the machine, or to power it off,
    // without asking anyone; true when it accepted the request.
    static bool requestSleep();
    static bool requestPowerOff();

    // Seconds since the last user activity the login manager knows of;
    // 0 when it does not know (never idle).
    static qint64 systemIdleSeconds();

    // The idle timer: beginsIdling once the machine has been idle for
    // intervalSeconds, finishedIdling when activity resumes. It polls every
    // pollMs milliseconds.
    void startIdleTimer(int intervalSeconds, int pollMs = 5000);
    void stopIdleTimer();
    bool isIdle() const { return mIdle; }

    // Test hooks: report a sleep or wake as the system would; force the idle
    // state (until clearInjectedIdle) and report the change at once.
    void injectSleep();
    void injectWake();
    void injectIdle(bool idle);
    void clearInjectedIdle();

signals:
    void willSleep();
    void didWake();
    void beginsIdling();
    void finishedIdling();

private slots:
    void prepareForSleep(bool sleeping);

private:
    PowerEvents();
    void connectToLoginManager();
    void takeSleepDelayLock();
    void checkIdle();
    void setIdle(bool idle);

    QTimer mIdleTimer;
    int mIdleInterval = 60;
    bool mIdle = false;
    std::optional<bool> mInjectedIdle;
    QDBusUnixFileDescriptor mSleepLock;
};
