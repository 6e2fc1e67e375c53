/*
 * Turns the login manager's D-Bus messages into three signals and holds a shutdown delay lock in
 * between. The constructor subscribes to the power-off signal, starts the lookup of the session
 * path and asks for the lock; the replies arrive through pending-call watchers. At a power-off
 * willPowerOff goes out first, then the lock waits for the command link's write callback or the
 * mHoldBound timer, whichever comes first. A power-off that is called off takes a lock again.
 */
#include "Kavora/Shell/KVSessionEvents.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusMessage managerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kLoginService, kLoginPath, kManagerInterface, method);
}

} // namespace

KVSessionEvents::KVSessionEvents(QObject *parent) : KVSessionEvents(QDBusConnection::systemBus(), parent)
{
}

KVSessionEvents::KVSessionEvents(const QDBusConnection &bus, QObject *parent) : QObject(parent), mBus(bus), mHoldBound(new QTimer(this))
{
    mHoldBound->setSingleShot(true);
    mHoldBound->setInterval(kPowerOffHoldMs);
    connect(mHoldBound, &QTimer::timeout, this, [this] {
        KVAppTrace::log(QStringLiteral("The power-off goes on: what was handed on had not gone %1 ms after it was announced").arg(kPowerOffHoldMs));
        releaseShutdownLock();
    });
    if (!mBus.isConnected())
        return;
    mBus.connect(kLoginService, kLoginPath, kManagerInterface, QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
    // The program's own session first; one started outside any session
    // (by the user's service manager) takes the user's display session.
    askForSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(uint(QCoreApplication::applicationPid())));
    takeShutdownLock();
}

// Tries at most two methods: a failed or empty GetSessionByPID asks again with GetSession and
// "auto", and a failure of that one is logged and ends the search. The method name carried into
// the callback tells the two apart.
void KVSessionEvents::askForSession(const QString &method, const QVariant &argument)
{
    QDBusMessage ask = managerCall(method);
    ask << argument;
    auto *watcher = new QDBusPendingCallWatcher(mBus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (!reply.isError() && !reply.value().path().isEmpty())
            listenToSession(reply.value().path());
        else if (method == QLatin1String("GetSessionByPID"))
            askForSession(QStringLiteral("GetSession"), QStringLiteral("auto"));
        else
            KVAppTrace::log(QStringLiteral("No login session to follow: %1").arg(reply.error().message()));
    });
}

void KVSessionEvents::listenToSession(const QString &path)
{
    mSessionPath = path;
    mBus.connect(kLoginService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                 SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void KVSessionEvents::takeShutdownLock()
{
    // Keeps to one lock: neither a request under way nor a lock already held may be doubled, since
    // a second descriptor would delay the power-off as well.
    if (mLockAsked || mShutdownLock.isValid())
        return;
    mLockAsked = true;
    QDBusMessage inhibit = managerCall(QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("shutdown") << QStringLiteral("Kavora") << QStringLiteral("Stopping this user's own backups and restores")
            << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(mBus.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        mLockAsked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (reply.isError())
            KVAppTrace::log(QStringLiteral("No shutdown lock: %1").arg(reply.error().message()));
        // A lock granted after the power-off began would only hold it up:
        // it is dropped here, closing its descriptor.
        else if (!mShuttingDown)
            mShutdownLock = reply.value();
    });
}

void KVSessionEvents::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    // PropertiesChanged is shared by all interfaces and properties of the object, so anything but
    // a new Active value of the session is passed over.
    if (interface == QLatin1String("org.freedesktop.login1.Session") && changed.contains(QStringLiteral("Active")))
        activeChanged(changed.value(QStringLiteral("Active")).toBool());
}

void KVSessionEvents::prepareForShutdown(bool starting)
{
    mShuttingDown = starting;
    if (!starting) {
        mHoldBound->stop();
        takeShutdownLock();
        return;
    }
    // Directly connected handlers have run when this returns, so their stop requests are already
    // with the link when its write callback is asked for below.
    emit willPowerOff();
    KVCommandLink *link = mPowerOffLink ? mPowerOffLink() : nullptr;
    if (!link || !mShutdownLock.isValid()) {
        releaseShutdownLock();
        return;
    }
    // The jobs have been told to stop; the power-off goes on once that
    // word has left the application. A release that comes after this
    // power-off was called off is not the next one's.
    mHoldBound->start();
    // The timer is started first so that a callback run at once still finds it to stop. The round
    // number ties the callback to its power-off: one made in round 1 does nothing once round 2 has
    // begun, even though mShuttingDown is true again.
    link->whenWritten(kPowerOffHoldMs, [self = QPointer<KVSessionEvents>(this), round = ++mPowerOffRound](bool) {
        if (self && self->mShuttingDown && self->mPowerOffRound == round)
            self->releaseShutdownLock();
    });
}

void KVSessionEvents::releaseShutdownLock()
{
    mHoldBound->stop();
    // Replacing the descriptor with an empty one closes the one held, which is how the login
    // manager learns that the delay is over.
    mShutdownLock = QDBusUnixFileDescriptor();
}

void KVSessionEvents::activeChanged(bool active)
{
    // mActive starts as true, so a first report of "active" emits nothing; only real changes reach
    // the signals.
    if (active == mActive)
        return;
    mActive = active;
    if (active)
        emit sessionBecameActive();
    else
        emit sessionResignedActive();
}
