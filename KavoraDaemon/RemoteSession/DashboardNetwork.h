#pragma once
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

class QNetworkAccessManager;
class QObject;
class QThread;
class QWebSocket;

// Where every hub's exchanges run: one thread of its own for all of remote
// management, with one network manager, so that an idle hub costs timers
// and no thread. TLS is verified against the system store and the
// configured authority. The hubs share the manager's kept connections; when
// the last hub stops they are closed, once the replies of its exchanges are
// gone, so that no socket stays behind.
class DashboardNetwork
{
public:
    DashboardNetwork() = delete;

    static QThread *thread();
    // Only to be used on thread().
    static QNetworkAccessManager *manager();

    // A hub begins and ends its work; the end of the last one closes the
    // kept connections (once no reply of the manager is left). Only on
    // thread().
    static void hubStarted();
    static void hubStopped();

    // At the process's end: lets the thread finish what was handed to it
    // before (the stops of hubs stopped or let go by then) and ends it, so
    // that no exchange is closing its connections while the process's
    // libraries are torn down. The manager goes with it, and with the
    // manager its own transfer thread and the connections kept there. Hubs
    // the registry still holds at that point are simply left: no stop was
    // queued for them and none runs. False when the thread had not ended
    // within the wait.
    static bool finishForExit(int waitMs);

    // A WebSocket to the dashboard: its certificate is checked like every
    // other peer's, and a message or frame past the bound on replies closes
    // it (code 1009) before it is kept.
    static QWebSocket *newSocket(const QString &origin, QObject *parent);

    static constexpr int kExchangeTimeoutMs = 100000;
    static constexpr int kTokenTimeoutMs = 60000;

    // A dashboard exchange: the form body as given (it begins with "?").
    static KVHttpRequest exchangeRequest(const QUrl &url, const QByteArray &body, int timeoutMs = kExchangeTimeoutMs);
    // The dashboard login exchange of the account (password as stored).
    static KVHttpRequest loginRequest(const QString &user, const QString &scrambledPassword, int timeoutMs);
    // The token of an administrator channel for a sub-account of the parent
    // (password as stored).
    static KVHttpRequest adminTokenRequest(const QString &user, const QString &scrambledPassword, const QString &parent);
    // The account's dashboard groups from the account web host: the
    // password (as stored) and the name go encrypted.
    static KVHttpRequest userGroupsRequest(const QString &user, const QString &scrambledPassword);
    // The same, sent and awaited on the calling thread (not thread()).
    static URLConnection::Response sendAndWait(const KVHttpRequest &request);
};
