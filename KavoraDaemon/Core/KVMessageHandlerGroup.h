#pragma once
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class KVMessageDispatcher;
class KavoraDaemonController;
class QTcpSocket;

// Delays of the handlers' delayed work (the defaults are the daemon's;
// tests shorten them).
struct KVMessageTimings
{
    int permissionDelayMsecs = 5000;
    int fullDiskAccessDelayMsecs = 1000;
    int accountSwitchWaitMsecs = 5000;
    int syncCheckDelayMsecs = 2000;
    int continuousBackupStartMsecs = 20000;
    int autoLoginWindowSecs = 10;
    int onlineBackupRestartMsecs = 20000;
};

// One message of the command channel as its handler sees it.
struct KVMessageRequest
{
    int code = 0;
    // [name, data, connection], as the channel gave it.
    QVariantList message;
    QVariant rawData;
    // The data as a dictionary (empty when it is none).
    QVariantMap data;
    QTcpSocket *socket = nullptr;
    // Who the request acts for. For a user's connection these are the
    // binding's account and profile, and the dispatcher has written them
    // into the data under the row's keys, whatever the sender put there or
    // left out; for root's connection (or a message from inside the daemon)
    // they are the names the data gives.
    QString account;
    QString profile;
    bool fromRoot = true;
};

// One row of the dispatcher's table: the handler of a code, and what the
// dispatcher checks before it runs.
struct KVMessageRoute
{
    int code = 0;
    // The keys under which the data of a request that acts for one account
    // names it, as its handler reads it (a few handlers take either
    // spelling; the first that is set counts). The named account must be a
    // plain name and, for a user's connection, the account the connection
    // is bound to; otherwise the request is refused with a trace line. None
    // for requests that act for no account or whose handler takes it from
    // the connection's binding.
    QStringList accountKeys;
    // Empty for names the daemon does nothing with (names it only sends,
    // names used only inside data): they are routed without a check.
    std::function<void(const KVMessageRequest &)> handler;
    // The data may be other than a dictionary (the handler reads rawData).
    bool anyData = false;
    // The key under which such a request's handler reads the profile:
    // "profileName" for rows whose account key is "userName" (the core
    // operations' details), else "Profile". Set by the dispatcher when empty.
    QString profileKey;
};
using KVMessageRoutes = QList<KVMessageRoute>;

// What the handler groups of the dispatcher share: the controller, the
// delays, the way to run work later or off the channel's thread, and the
// few services several groups call. Each group owns the state of its own
// handlers and gives its rows of the table (routes()).
class KVMessageHandlerGroup : public QObject, public KVDaemonMessageCodes
{
    Q_OBJECT
public:
    KVMessageHandlerGroup(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    virtual KVMessageRoutes routes() = 0;

    // A data value as text, for the handlers and their trace lines.
    static QString text(const QVariantMap &data, const char *key)
    {
        return data.value(QLatin1String(key)).toString();
    }
    // The online set the application saved for the account, read with the
    // profile user's rights.
    static QStringList readBackupSetForDisplay(const QString &user, const QString &profile);

protected:
    const KVMessageTimings &timings() const;
    void runLater(int msecs, std::function<void()> work);
    static void runOnGlobalQueue(std::function<void()> work);
    bool isDedupAccount(const QString &user) const;
    void sendToMonitors(const QString &type, const QVariant &data, long tag);
    // Tells each connected monitor the account its own profile is signed in
    // to, and nothing of the other profiles.
    void tellMonitorsTheirAccounts();
    void sendUpdateLockDetails(const QString &user);
    void postOperationStatus(const QVariantMap &userInfo);
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details);
    void changeBackupSetArray();
    void updateCacheDBSkip(const QString &user, const QString &profile);
    void updateFileDetailsClient(const QString &profile, const QString &user, const QString &type, bool isCDP);

    KVMessageDispatcher &mDispatcher;
    KavoraDaemonController *mController;
};
