// Push notices of the sync cycle: the subscription that hears the account's
// changes made elsewhere, the keep-alive, and the messages this engine posts
// after its own changes.
#include "KavoraSync/Engine/MainSyncController.h"

#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <utility>

namespace {

// A notice's path comes form-encoded: "+" stands for a blank and escapes
// are UTF-8. A broken escape makes the whole text nothing, so that a
// garbled path is never taken for another one.
QString urlDecode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    for (qsizetype i = bytes.indexOf('%'); i >= 0; i = bytes.indexOf('%', i + 1)) {
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes.at(i + 1))) || !isxdigit(uchar(bytes.at(i + 2))))
            return QString();
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// A message's id under any of the keys the service may use (0: none).
int idUnder(const QVariantMap &message, const char *key)
{
    return message.value(QLatin1String(key)).toInt();
}

} // namespace

void MainSyncController::startPushThread()
{
    if (mAccount.pushServer.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("No push server in the sync details: changes are heard by the listing alone"));
        return;
    }
    gPNSServer = QStringLiteral("https://%1/pns/broadcast").arg(mAccount.pushServer);
    mMachineName = TRUtility::machineName();
    mPushThread = new QThread;
    mPushThread->setObjectName(QStringLiteral("SyncPush"));
    mPushContext = new QObject;
    mPushContext->moveToThread(mPushThread);
    mPushThread->start();
    QMetaObject::invokeMethod(mPushContext, [this] {
        DummyPNSTimer = new QTimer(mPushContext);
        QObject::connect(DummyPNSTimer, &QTimer::timeout, mPushContext, [this] { PushDummyNotification(); });
        DummyPNSTimer->start(mTiming.pushKeepAliveMs);
        PNSPeriodicTimer = new QTimer(mPushContext);
        QObject::connect(PNSPeriodicTimer, &QTimer::timeout, mPushContext, [this] { periodicListening(); });
        PNSPeriodicTimer->start(mTiming.pushListingEveryMs);
    });
    setEnableListeningNotifications(true);
}

void MainSyncController::stopPushThread()
{
    if (!mPushThread)
        return;
    mEnableListeningNotifications = false;
    QObject *context = mPushContext;
    QMetaObject::invokeMethod(context, [this, context] {
        for (StovaNotificationController *client : {mStovaNotifier, mReplacedNotifier}) {
            if (client)
                client->setDelegate(nullptr);
        }
        mStovaNotifier = nullptr;
        mReplacedNotifier = nullptr;
        mPushSubscribed = false;
        mNotificationTimer = nullptr;
        DummyPNSTimer = nullptr;
        PNSPeriodicTimer = nullptr;
        delete context; // with every client and timer it holds
        QThread::currentThread()->quit();
    });
    mPushThread->wait();
    delete mPushThread;
    mPushThread = nullptr;
    mPushContext = nullptr;
}

StovaNotificationController *MainSyncController::newPushClient()
{
    auto *client = new StovaNotificationController;
    client->setParent(mPushContext);
    client->setDelegate(this);
    client->setURLString(gPNSServer);
    client->setTrustedCertificateFile(mAccount.trustedCertificateFile);
    client->setProxySettingsFile(mAccount.user.ProxySettingsFile());
    client->setMachineName(mMachineName);
    return client;
}

void MainSyncController::setEnableListeningNotifications(bool enable)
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

void MainSyncController::startListeningNotifications()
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
    mStovaNotifier->startListening(mAccount.syncUser);
}

void MainSyncController::dropPushClient(StovaNotificationController *&client)
{
    if (!client)
        return;
    // Its end is no news: it is replaced or given up.
    client->setDelegate(nullptr);
    client->stopRequest();
    client->deleteLater();
    client = nullptr;
}

void MainSyncController::stopListeningNotifications()
{
    dropPushClient(mReplacedNotifier);
    if (mStovaNotifier)
        mStovaNotifier->stopRequest();
}

void MainSyncController::retryListening()
{
    ++mNotificationRetryCount;
    startListeningNotifications();
}

void MainSyncController::PushDummyNotification()
{
    SyncTrace::daemon(QStringLiteral("PushDummyNotification called."));
    newPushClient()->PushDummyNotificationForUser(mAccount.syncUser);
}

void MainSyncController::periodicListening()
{
    SyncTrace::daemon(QStringLiteral("periodicListening 10 mins pns timer called"));
    // A subscription the service dropped without a word is made again.
    QTimer::singleShot(1000, mPushContext, [this] { startListeningNotifications(); });
    if (!mListingRunning)
        queueListingForNotice();
}

void MainSyncController::restartPeriodicListening(const QString &trace)
{
    if (!PNSPeriodicTimer)
        return;
    SyncTrace::daemon(trace);
    PNSPeriodicTimer->start(mTiming.pushListingEveryMs);
}

void MainSyncController::startPushing(const QString &user, const QString &messageID, const QString &filePath)
{
    if (!mPushContext)
        return;
    QMetaObject::invokeMethod(mPushContext, [this, user, messageID, filePath] {
        newPushClient()->pushNotification(user, messageID, filePath);
    });
}

void MainSyncController::stopRetrying()
{
    if (mNotificationTimer) {
        mNotificationTimer->deleteLater();
        mNotificationTimer = nullptr;
    }
    mNotificationRetryCount = 0;
}

void MainSyncController::connectionDidStart(StovaNotificationController *controller)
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

void MainSyncController::connectionDidReceiveData(StovaNotificationController *controller, const QVariant &data,
                                                  const QString &action)
{
    if (action != QLatin1String("subscribe") || (controller != mStovaNotifier && controller != mReplacedNotifier))
        return;
    stopRetrying();
    const QVariantMap message = data.toMap();
    if (!message.isEmpty()) {
        parseNotificationMessageData(message);
        return;
    }
    SyncTrace::daemon(QStringLiteral("NSDATA RECEIVED (EMPTY PNS CASE):: %1").arg(data.toString()));
    queueListingForNotice();
}

void MainSyncController::connectionDidFinishSuccessfully(StovaNotificationController *controller,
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

void MainSyncController::connectionDidFailWithErrors(StovaNotificationController *controller, const QString &error,
                                                     const QString &action)
{
    SyncTrace::daemon(QStringLiteral("Push notices (%1) failed: %2").arg(action, error));
    if (controller != mStovaNotifier || action != QLatin1String("subscribe")) {
        if (controller == mReplacedNotifier)
            mReplacedNotifier = nullptr;
        controller->deleteLater();
        return;
    }
    mPushSubscribed = false;
    // One retry timer, however many failures come while it runs.
    if (mNotificationRetryCount != 0 || mNotificationTimer)
        return;
    mNotificationTimer = new QTimer(mPushContext);
    QObject::connect(mNotificationTimer, &QTimer::timeout, mPushContext, [this] { retryListening(); });
    mNotificationTimer->start(mTiming.pushRetryMs);
    retryListening();
}

void MainSyncController::queueListingForNotice()
{
    mQueues->addNotificationFilesInfo();
    mNoticeArrived = true;
    QMetaObject::invokeMethod(this, [this] {
        if (mTimer && mTimer->isActive())
            mTimer->start(0);
    });
}

void MainSyncController::parseNotificationMessageData(const QVariantMap &message)
{
    // A map has no text of its own: the message is traced as the JSON it came as.
    SyncTrace::daemon(QStringLiteral("parseNotificationMessageData:%1")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact))));
    const QString path = urlDecode(message.value(QStringLiteral("path")).toString()).toLower();
    const bool outOfBox = path.contains(QLatin1String("out of box"));
    const QList<int> ids = {idUnder(message, "id"), idUnder(message, "Id"), idUnder(message, "ID")};
    const int id = idUnder(message, "id");
    const auto any = [&ids](std::initializer_list<int> wanted) {
        return std::any_of(wanted.begin(), wanted.end(), [&ids](int w) { return ids.contains(w); });
    };
    const bool rebuilding = mReinitialize;
    if (any({1})) {
        SyncTrace::daemon(QStringLiteral("Dummy PNS message Received"));
        restartPeriodicListening(QStringLiteral("Dummy PNS message Received So Resetting 15 mins PNS periodic timer"));
        return;
    }
    if (id == 1203 && message.value(QStringLiteral("path")).toString() == TRUtility::machineID() && !rebuilding)
        reportComputerUnlinked();
    QString toolTip;
    if ((id == 1002 || any({1008})) && !rebuilding)
        toolTip = QStringLiteral("Creating Folder..");
    if (!outOfBox && !rebuilding) {
        if (any({1003, 1004}))
            toolTip = QStringLiteral("Deleting file(s)..");
        else if (any({1001}))
            toolTip = QStringLiteral("Performing Sync Down...");
        else if (any({1005, 1006}))
            toolTip = QStringLiteral("Renaming file(s)..");
        else if (any({1016, 1017}))
            toolTip = QStringLiteral("T1008");
        else if (any({1013}))
            toolTip = QStringLiteral("T1016");
    }
    bool passwordChange = false;
    if (id == 1205 && !rebuilding)
        RecalculateQuota();
    else if (id == 1202) {
        passwordChange = true;
        QMetaObject::invokeMethod(this, [this] { passwordChangedFromWeb(); });
    } else if (id == 1201) {
        QMetaObject::invokeMethod(this, [this] { accountCancelledFromWeb(); });
    }
    if (message.value(QStringLiteral("UID")).toString().isEmpty() && message.value(QStringLiteral("TOPIC")).toString().isEmpty())
        return;
    if (!passwordChange && !rebuilding) {
        restartPeriodicListening(QStringLiteral("Valid Pns Got so am resetting 15 mins periodic listing to next 15 mins."));
        if (DummyPNSTimer) {
            SyncTrace::daemon(QStringLiteral("Valid Pns Got so am resetting 10 mins pns Dummy timer to next 10 mins."));
            DummyPNSTimer->start(mTiming.pushKeepAliveMs);
        }
        queueListingForNotice();
        if (!toolTip.isEmpty())
            mStatus->setMonitorToolTip(toolTip);
    }
}
