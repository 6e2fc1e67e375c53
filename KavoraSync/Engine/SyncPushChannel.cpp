/*
 * Keeps a push subscription alive on a thread of its own and hands what it hears to the caller's
 * handlers. Public calls post their work to mPushContext, so clients and timers are touched on the
 * push thread, in the order the calls were posted. Clients report back through the
 * connectionDid... methods, which tell the subscription (mStovaNotifier, or mReplacedNotifier
 * during a hand-over) from one-off clients by comparing pointers. A subscription that ends is
 * renewed at once, and one that fails is retried on a timer until one starts or brings data.
 */
#include "KavoraSync/Engine/SyncPushChannel.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QThread>
#include <QTimer>
#include <utility>

// While the thread exists, a further call returns true and ignores the new settings and handlers.
// To change them, call stopPushThread first.
bool SyncPushChannel::startPushThread(const Settings &settings, Handlers handlers)
{
    if (mPushThread)
        return true;
    if (settings.server.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("No push server in the sync details: changes are heard by the listing alone"));
        return false;
    }
    // Settings, handlers and address are written before the thread starts, so the push thread can
    // read them without a lock.
    mSettings = settings;
    mHandlers = std::move(handlers);
    gPNSServer = QStringLiteral("https://%1/pns/broadcast").arg(settings.server);
    mPushThread = new QThread;
    mPushThread->setObjectName(QStringLiteral("SyncPush"));
    mPushContext = new QObject;
    mPushContext->moveToThread(mPushThread);
    mPushThread->start();
    // A QTimer must be started on the thread it lives in, so both are made in this posted call.
    // They repeat, by default every 10 minutes (600000 ms) and every 15 minutes (900000 ms).
    QMetaObject::invokeMethod(mPushContext, [this] {
        DummyPNSTimer = new QTimer(mPushContext);
        QObject::connect(DummyPNSTimer, &QTimer::timeout, mPushContext, [this] { PushDummyNotification(); });
        DummyPNSTimer->start(mSettings.keepAliveMs);
        PNSPeriodicTimer = new QTimer(mPushContext);
        QObject::connect(PNSPeriodicTimer, &QTimer::timeout, mPushContext, [this] { periodicListening(); });
        PNSPeriodicTimer->start(mSettings.listingEveryMs);
    });
    // This is queued behind the call above, so the timers exist before the first subscription
    // starts.
    setEnableListeningNotifications(true);
    return true;
}

// Blocks until the push thread has ended, so it must be called from another thread. Work posted
// earlier still runs before the teardown.
void SyncPushChannel::stopPushThread()
{
    if (!mPushThread)
        return;
    // Cleared here and not in the posted call, so that a start still waiting in the queue returns
    // without subscribing.
    mEnableListeningNotifications = false;
    QObject *context = mPushContext;
    QMetaObject::invokeMethod(context, [this, context] {
        for (StovaNotificationController *client : {mStovaNotifier, mReplacedNotifier}) {
            if (client)
                client->setDelegate(nullptr);
        }
        // The members are emptied before the context goes, because deleting it deletes the objects
        // they point to.
        mStovaNotifier = nullptr;
        mReplacedNotifier = nullptr;
        mPushSubscribed = false;
        mNotificationTimer = nullptr;
        DummyPNSTimer = nullptr;
        PNSPeriodicTimer = nullptr;
        delete context; // with every client and timer it holds
        QThread::currentThread()->quit();
    });
    // Once this returns nothing runs on the push thread, and the remaining pointers can be cleared
    // without a lock.
    mPushThread->wait();
    delete mPushThread;
    mPushThread = nullptr;
    mPushContext = nullptr;
}

// Must run on the push thread, as the new client becomes a child of mPushContext. The
// subscription, each keep-alive and each posted message get a client of their own; what no
// callback frees goes with the context.
StovaNotificationController *SyncPushChannel::newPushClient()
{
    auto *client = new StovaNotificationController;
    client->setParent(mPushContext);
    client->setDelegate(this);
    client->setURLString(gPNSServer);
    client->setTrustedCertificateFile(mSettings.trustedCertificateFile);
    client->setProxySettingsFile(mSettings.proxySettingsFile);
    client->setMachineName(mSettings.machineName);
    return client;
}

// The flag changes at once, the work follows on the push thread. Off right after on therefore
// makes the queued start do nothing. Before the thread exists only the flag changes, and
// startPushThread sets it to true anyway.
void SyncPushChannel::setEnableListeningNotifications(bool enable)
{
    mEnableListeningNotifications = enable;
    if (!mPushContext)
        return;
    QMetaObject::invokeMethod(mPushContext, [this, enable] {
        if (enable)
            startListeningNotifications();
        else
            stopListeningNotifications();
    });
}

// Also serves renewal and retry, hence the check of the flag. Example: A runs, so A moves to
// mReplacedNotifier and B is made. If this is called again before B has started, A stays, B is
// dropped and C is made; when C starts, connectionDidStart drops A.
void SyncPushChannel::startListeningNotifications()
{
    if (!mEnableListeningNotifications)
        return;
    // A subscription that still runs is dropped only once the service holds
    // the new one: a notice sent in between would reach neither. One that
    // never started while an older one still runs is no loss.
    if (mStovaNotifier && !mReplacedNotifier && mStovaNotifier->isRequestRunning())
        mReplacedNotifier = std::exchange(mStovaNotifier, nullptr);
    else
        dropPushClient(mStovaNotifier);
    mStovaNotifier = newPushClient();
    SyncTrace::daemon(QStringLiteral("Listening for push notices at %1").arg(gPNSServer));
    mStovaNotifier->startListening(mSettings.syncUser);
}

// The delegate goes first, so that stopping the client cannot set off a renewal or a retry. The
// deletion is deferred because the client may be the one whose callback led here, as when a
// failure calls retryListening. The caller's pointer is emptied through the reference.
void SyncPushChannel::dropPushClient(StovaNotificationController *&client)
{
    if (!client)
        return;
    // Its end is no news: it is replaced or given up.
    client->setDelegate(nullptr);
    client->stopRequest();
    client->deleteLater();
    client = nullptr;
}

void SyncPushChannel::stopListeningNotifications()
{
    dropPushClient(mReplacedNotifier);
    if (mStovaNotifier)
        mStovaNotifier->stopRequest();
}

// Counting comes before the attempt, so a failure of this attempt finds the count above zero and
// makes no second timer.
void SyncPushChannel::retryListening()
{
    ++mNotificationRetryCount;
    startListeningNotifications();
}

// No member holds this client; the finish or failure callback deletes it.
void SyncPushChannel::PushDummyNotification()
{
    SyncTrace::daemon(QStringLiteral("PushDummyNotification called."));
    newPushClient()->PushDummyNotificationForUser(mSettings.syncUser);
}

// The listing is asked for now and the subscription is renewed a second later. Without a
// listingRunning handler, no listing counts as running. The delayed call is bound to mPushContext
// and dies with it.
void SyncPushChannel::periodicListening()
{
    SyncTrace::daemon(QStringLiteral("periodicListening 10 mins pns timer called"));
    // A subscription the service dropped without a word is made again.
    QTimer::singleShot(1000, mPushContext, [this] { startListeningNotifications(); });
    if (!(mHandlers.listingRunning && mHandlers.listingRunning()) && mHandlers.listingWanted)
        mHandlers.listingWanted(true);
}

// Starting a running QTimer begins its interval anew: with 15 minutes, a message at minute 14
// moves the next listing to minute 29.
void SyncPushChannel::restartPeriodicListening(const QString &trace, bool keepAliveToo)
{
    if (!PNSPeriodicTimer)
        return;
    SyncTrace::daemon(trace);
    PNSPeriodicTimer->start(mSettings.listingEveryMs);
    if (keepAliveToo && DummyPNSTimer) {
        SyncTrace::daemon(QStringLiteral("Valid Pns Got so am resetting 10 mins pns Dummy timer to next 10 mins."));
        DummyPNSTimer->start(mSettings.keepAliveMs);
    }
}

// The strings are captured by value, as the call runs later on the push thread. Without a started
// channel the message is dropped.
void SyncPushChannel::startPushing(const QString &user, const QString &messageID, const QString &filePath)
{
    if (!mPushContext)
        return;
    QMetaObject::invokeMethod(mPushContext, [this, user, messageID, filePath] {
        newPushClient()->pushNotification(user, messageID, filePath);
    });
}

// Timer and count are reset together, because connectionDidFailWithErrors sets up a retry only
// when both are clear.
void SyncPushChannel::stopRetrying()
{
    if (mNotificationTimer) {
        mNotificationTimer->deleteLater();
        mNotificationTimer = nullptr;
    }
    mNotificationRetryCount = 0;
}

void SyncPushChannel::connectionDidStart(StovaNotificationController *controller)
{
    // Retrying a subscription the service holds would only drop it for a
    // moment, and with it any message of that moment.
    if (controller == mStovaNotifier) {
        SyncTrace::daemon(QStringLiteral("Push notices subscribed"));
        mPushSubscribed = true;
        stopRetrying();
        dropPushClient(mReplacedNotifier);
    }
}

// The replaced subscription is heard too, so notices still arrive during a hand-over. Data from
// either one shows that the service is reached and ends the retries.
void SyncPushChannel::connectionDidReceiveData(StovaNotificationController *controller, const QVariant &data,
                                                  const QString &action)
{
    if (action != QLatin1String("subscribe") || (controller != mStovaNotifier && controller != mReplacedNotifier))
        return;
    stopRetrying();
    // Data that is no map becomes an empty one, so a plain string ends in a request for a listing.
    const QVariantMap message = data.toMap();
    if (!message.isEmpty()) {
        if (mHandlers.message)
            mHandlers.message(message);
        return;
    }
    SyncTrace::daemon(QStringLiteral("NSDATA RECEIVED (EMPTY PNS CASE):: %1").arg(data.toString()));
    if (mHandlers.listingWanted)
        mHandlers.listingWanted(false);
}

// The current subscription is not deleted here: startListeningNotifications replaces it, or, with
// listening off, it stays in its member until the next start or the teardown.
void SyncPushChannel::connectionDidFinishSuccessfully(StovaNotificationController *controller,
                                                         const QString &action)
{
    if (controller == mStovaNotifier && action == QLatin1String("subscribe")) {
        if (mEnableListeningNotifications)
            startListeningNotifications();
        return;
    }
    // A replaced subscription that ended by itself: its replacement is on the way.
    if (controller == mReplacedNotifier)
        mReplacedNotifier = nullptr;
    controller->deleteLater();
}

void SyncPushChannel::connectionDidFailWithErrors(StovaNotificationController *controller, const QString &error,
                                                     const QString &action)
{
    SyncTrace::daemon(QStringLiteral("Push notices (%1) failed: %2").arg(action, error));
    if (controller != mStovaNotifier || action != QLatin1String("subscribe")) {
        if (controller == mReplacedNotifier)
            mReplacedNotifier = nullptr;
        // One-off clients and a replaced subscription are freed here and cause no retry; the
        // current subscription goes on below.
        controller->deleteLater();
        return;
    }
    mPushSubscribed = false;
    // One retry timer, however many failures come while it runs.
    if (mNotificationRetryCount != 0 || mNotificationTimer)
        return;
    // The timer is in place before the immediate attempt, so that attempt's own failure returns
    // above. With the default 150000 ms, attempts come at 0, 150 and 300 seconds, and so on until
    // stopRetrying.
    mNotificationTimer = new QTimer(mPushContext);
    QObject::connect(mNotificationTimer, &QTimer::timeout, mPushContext, [this] { retryListening(); });
    mNotificationTimer->start(mSettings.retryMs);
    retryListening();
}

