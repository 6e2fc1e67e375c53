#pragma once
#include "KavoraSync/Engine/StovaNotificationController.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>

class QObject;
class QThread;
class QTimer;

// The push channel of one account's engine, on a thread of its own so that a
// message is heard while a transfer holds the cycle's thread: the
// subscription that hears the changes other computers make (renewed without
// a gap, retried while it fails), the keep-alive message, the periodic
// listing of a subscriber, and the messages this engine posts after its own
// changes. Everything but the flags lives on the push thread.
class SyncPushChannel : public StovaNotificationHandlerProtocol
{
public:
    struct Settings
    {
        QString server; // the service's host ("Pnsserver"); empty: no channel
        QString trustedCertificateFile;
        QString proxySettingsFile;
        QString syncUser;
        QString machineName;
        int retryMs = 150000;
        int keepAliveMs = 600000;
        int listingEveryMs = 900000;
    };
    struct Handlers
    {
        // A message of the subscription (on the push thread).
        std::function<void(const QVariantMap &message)> message;
        // The server is to be listed: an empty notice, or (periodic) the
        // periodic timer (on the push thread).
        std::function<void(bool periodic)> listingWanted;
        // A listing runs now: the periodic timer asks for none.
        std::function<bool()> listingRunning;
    };

    ~SyncPushChannel() override { stopPushThread(); }

    // Starts the thread and the subscription; false, with a trace line, when
    // the sync details name no push server.
    bool startPushThread(const Settings &settings, Handlers handlers);
    void stopPushThread();
    // Listening wanted: on starts the subscription, off stops it.
    void setEnableListeningNotifications(bool enable);
    bool enableListeningNotifications() const { return mEnableListeningNotifications; }
    // The service holds a subscription of this engine: until it does, the
    // plain listing interval covers what notices would bring.
    bool isSubscribed() const { return mPushSubscribed; }
    // Tells the account's other computers of a change made here (any thread).
    void startPushing(const QString &user, const QString &messageID, const QString &filePath);
    // A message was heard: the periodic listing comes a whole interval
    // later, and with keepAliveToo the keep-alive message as well (push thread).
    void restartPeriodicListening(const QString &trace, bool keepAliveToo);

    // StovaNotificationHandlerProtocol (push thread)
    void connectionDidStart(StovaNotificationController *controller) override;
    void connectionDidReceiveData(StovaNotificationController *controller, const QVariant &data,
                                  const QString &action) override;
    void connectionDidFinishSuccessfully(StovaNotificationController *controller, const QString &action) override;
    void connectionDidFailWithErrors(StovaNotificationController *controller, const QString &error,
                                     const QString &action) override;

private:
    void startListeningNotifications();
    void stopListeningNotifications();
    void retryListening();
    void PushDummyNotification();
    // The periodic listing of a subscriber, which also subscribes anew.
    void periodicListening();
    // The subscription is held again: no more retries.
    void stopRetrying();
    StovaNotificationController *newPushClient();
    // Ends a subscription whose news no longer counts.
    static void dropPushClient(StovaNotificationController *&client);

    Settings mSettings;
    Handlers mHandlers;
    QString gPNSServer;
    QThread *mPushThread = nullptr;
    QObject *mPushContext = nullptr;
    std::atomic<bool> mEnableListeningNotifications{false};
    std::atomic<bool> mPushSubscribed{false};
    StovaNotificationController *mStovaNotifier = nullptr;
    // The subscription being replaced: it goes on hearing notices until the
    // service holds its replacement (mStovaNotifier).
    StovaNotificationController *mReplacedNotifier = nullptr;
    int mNotificationRetryCount = 0;
    QTimer *mNotificationTimer = nullptr;
    QTimer *DummyPNSTimer = nullptr;
    QTimer *PNSPeriodicTimer = nullptr;
};
