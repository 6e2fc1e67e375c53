/*
 * Reads battery and mains state from sysfs files and asks the login manager over the system bus
 * about sleep, power-off and idle time. The static queries read afresh on each call. The shared
 * object adds the state: a polling timer that turns idle time into signals when the answer
 * changes, and a sleep lock that is requested at construction, let go after willSleep and
 * requested again after didWake. Injected sleep and wake emit the same signals without touching
 * the lock.
 */
#include "Platform/PowerEvents.h"

#include "Platform/KavoraRoot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const QString kSupplyFolder = QStringLiteral("/sys/class/power_supply");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
// A login-manager call never holds the caller longer than this.
constexpr int kBusTimeoutMs = 1000;

// A missing or unreadable file gives an empty string, just as an empty file does, so callers
// cannot tell these cases apart.
QString attribute(const QDir &supply, const char *name)
{
    QFile file(supply.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

std::optional<qint64> numberAttribute(const QDir &supply, const char *name)
{
    bool ok = false;
    const qint64 value = attribute(supply, name).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QList<QDir> supplies()
{
    QList<QDir> result;
    const QDir base(KavoraRoot::path(kSupplyFolder));
    for (const QString &name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result.append(QDir(base.filePath(name)));
    return result;
}

// The charge in percent: the driver's own figure, else computed from the
// energy or charge counters; -1 when the driver gives neither.
int capacityPercent(const QDir &supply)
{
    if (const auto capacity = numberAttribute(supply, "capacity"))
        return int(std::clamp<qint64>(*capacity, 0, 100));
    for (const auto &[now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        const auto current = numberAttribute(supply, now);
        const auto maximum = numberAttribute(supply, full);
        // An energy_now of 30000000 against an energy_full of 40000000 gives 75. Testing for a
        // positive maximum avoids a division by zero, and the clamp holds a counter above its full
        // value at 100.
        if (current && maximum && *maximum > 0)
            return int(std::clamp<qint64>(*current * 100 / *maximum, 0, 100));
    }
    return -1;
}

// A missing scope or present attribute does not disqualify a battery; only the explicit values
// "Device" and "0" do.
bool isSystemBattery(const QDir &supply)
{
    return attribute(supply, "type") == QLatin1String("Battery")
           && attribute(supply, "scope") != QLatin1String("Device")
           && attribute(supply, "present") != QLatin1String("0");
}

bool mainsOnline()
{
    for (const QDir &supply : supplies()) {
        if (attribute(supply, "type") != QLatin1String("Battery") && attribute(supply, "online") == QLatin1String("1")
            && attribute(supply, "scope") != QLatin1String("Device"))
            return true;
    }
    return false;
}

QVariant loginManagerProperty(const QString &name)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kLoginManager << name;
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

bool callLoginManager(const QString &method)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, method);
    call << false; // not interactive: no one is asked
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    // A timeout also arrives as an error message, so false can mean a refusal or no answer within
    // kBusTimeoutMs.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

const QString PowerEvents::kName = QStringLiteral("Name");
const QString PowerEvents::kType = QStringLiteral("Type");
const QString PowerEvents::kIsPresent = QStringLiteral("Is Present");
const QString PowerEvents::kCurrentCapacity = QStringLiteral("Current Capacity");
const QString PowerEvents::kIsCharging = QStringLiteral("Is Charging");
const QString PowerEvents::kIsCharged = QStringLiteral("Is Charged");
const QString PowerEvents::kOnACPower = QStringLiteral("On AC Power");

PowerEvents *PowerEvents::instance()
{
    static PowerEvents *shared = [] {
        auto *object = new PowerEvents;
        // The first call may come from another thread; the move makes queued slots and the timer
        // run on the application's thread. The timer follows because it is a child of the object.
        // This block runs once, so the application object must exist before the first call for the
        // move to happen.
        if (QCoreApplication::instance())
            object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return shared;
}

PowerEvents::PowerEvents()
    : mIdleTimer(this)
{
    connect(&mIdleTimer, &QTimer::timeout, this, &PowerEvents::checkIdle);
    connectToLoginManager();
}

QList<QVariantMap> PowerEvents::powerSources()
{
    QList<QVariantMap> sources;
    const bool onMains = mainsOnline();
    for (const QDir &supply : supplies()) {
        if (!isSystemBattery(supply))
            continue;
        const QString status = attribute(supply, "status");
        QVariantMap description{{kName, supply.dirName()},
                                {kType, QStringLiteral("Battery")},
                                {kIsPresent, true},
                                {kIsCharging, status == QLatin1String("Charging")},
                                {kOnACPower, onMains}};
        const int capacity = capacityPercent(supply);
        // An unknown charge leaves the key out instead of reporting -1.
        if (capacity >= 0)
            description.insert(kCurrentCapacity, capacity);
        if (status == QLatin1String("Full"))
            description.insert(kIsCharged, true);
        sources.append(description);
    }
    return sources;
}

QVariantMap PowerEvents::firstPowerSource()
{
    return powerSources().value(0);
}

bool PowerEvents::hasBattery()
{
    return !powerSources().isEmpty();
}

bool PowerEvents::onACPower()
{
    return mainsOnline() || !hasBattery();
}

bool PowerEvents::requestSleep()
{
    return callLoginManager(QStringLiteral("Suspend"));
}

bool PowerEvents::requestPowerOff()
{
    return callLoginManager(QStringLiteral("PowerOff"));
}

qint64 PowerEvents::systemIdleSeconds()
{
    if (!loginManagerProperty(QStringLiteral("IdleHint")).toBool())
        return 0;
    // Microseconds of the wall clock at which the idle time began.
    const qint64 since = loginManagerProperty(QStringLiteral("IdleSinceHint")).toLongLong();
    if (since <= 0)
        return 0;
    // With the clock at 100000 ms and an IdleSinceHint of 40000000, the difference is 60000000
    // microseconds, which gives 60 seconds. A wall clock that was set back can make it negative,
    // hence the floor of 0.
    return qMax<qint64>(0, (QDateTime::currentMSecsSinceEpoch() * 1000 - since) / 1000000);
}

// A QTimer can only be started from the thread it lives in, so this must be called on the object's
// thread. Calling it again replaces both the interval and the poll period.
void PowerEvents::startIdleTimer(int intervalSeconds, int pollMs)
{
    mIdleInterval = intervalSeconds;
    mIdleTimer.start(pollMs);
}

void PowerEvents::stopIdleTimer()
{
    mIdleTimer.stop();
}

void PowerEvents::injectSleep()
{
    emit willSleep();
}

void PowerEvents::injectWake()
{
    emit didWake();
}

void PowerEvents::injectIdle(bool idle)
{
    // Stored as well as reported, so that later polls keep the forced value. Clearing it emits
    // nothing by itself; the next poll goes back to the measured state.
    mInjectedIdle = idle;
    setIdle(idle);
}

void PowerEvents::clearInjectedIdle()
{
    mInjectedIdle.reset();
}

void PowerEvents::checkIdle()
{
    const qint64 idleSeconds = systemIdleSeconds();
    // An injected state wins over the measured one. Requiring more than 0 seconds keeps an
    // interval of 0 from making an active machine idle.
    setIdle(mInjectedIdle.value_or(idleSeconds > 0 && idleSeconds >= mIdleInterval));
}

void PowerEvents::setIdle(bool idle)
{
    // Polls often repeat the same answer, so only a change is signalled. mIdle is set before the
    // signal, so a handler that calls isIdle() sees the new state.
    if (idle == mIdle)
        return;
    mIdle = idle;
    if (idle)
        emit beginsIdling();
    else
        emit finishedIdling();
}

void PowerEvents::connectToLoginManager()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    takeSleepDelayLock();
}

// A delay lock makes the login manager wait (up to its configured limit)
// until the willSleep handlers are done and the lock is let go.
void PowerEvents::takeSleepDelayLock()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << QStringLiteral("Prepare running operations for sleep") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    // Holding this descriptor open is what holds the lock. When the call fails the member is left
    // alone, and sleep is then not delayed for the handlers.
    if (reply.isValid())
        mSleepLock = reply.value();
}

void PowerEvents::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        emit willSleep();
        // Directly connected handlers have returned by now. Dropping the last copy of the
        // descriptor closes it and so releases the lock; doing this before the signal would let
        // the machine sleep ahead of the handlers.
        mSleepLock = QDBusUnixFileDescriptor();
        return;
    }
    emit didWake();
    takeSleepDelayLock();
}
