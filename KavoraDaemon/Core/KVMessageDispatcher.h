#pragma once
#include "CommonSources/Utility/KVDaemonMessageCodes.h"
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

#include <QHash>
#include <QObject>
#include <QVariantList>

class KavoraDaemonController;
class KVBindingRequests;
class KVJobRequests;
class KVLocalDatabaseRequests;
class KVReportAndSizeRequests;
class KVSettingsPageRequests;

// Routes every message of the command channel to its handler by the code of
// its name (KVDaemonMessageCodes, the table the monitor reads too), through
// a table of one row per code that the handler groups give: the jobs, the
// settings pages, the error report and set sizes, binding and sign-in, and
// the local databases and accounts. A new message is one row in its
// group's routes() and one function of that group.
//
// Before a handler runs, the row's checks hold: the data is a dictionary
// (unless the row takes any data), and a request that names an account
// under one of the row's keys names the connection's own, which then stands
// in the data under those keys, with the connection's profile beside it.
//
// Runs on the channel's thread, one message at a time; the requests that
// may block (remote management, the account switch of a login, listings,
// update orders) move to other threads inside their handlers.
class KVMessageDispatcher : public QObject, public KVDaemonMessageCodes
{
    Q_OBJECT
public:
    using Timings = KVMessageTimings;

    explicit KVMessageDispatcher(KavoraDaemonController *controller, QObject *parent = nullptr);

    // [name, data, connection]: runs the handler of the name's code.
    void didReceiveIPCMessage(const QVariantList &message);
    void setTimings(const Timings &timings) { mTimings = timings; }
    const Timings &timings() const { return mTimings; }

    // The row of a code; null for a code without one.
    const KVMessageRoute *routeOf(int code) const;

    // The groups, for the few handlers that call another group's service.
    KVJobRequests &jobs() { return *mJobs; }
    KVReportAndSizeRequests &sizes() { return *mSizes; }
    KVLocalDatabaseRequests &localDatabases() { return *mLocalDatabases; }

signals:
    // A message of a known name went to its handler (or was one the daemon
    // does nothing with).
    void messageRouted(int code);

private:
    void addRoutes(const KVMessageRoutes &routes);
    // Whether the request names under the row's keys an account the
    // connection acts for (a trace line says why not).
    // Fills whom the request acts for, and for a user's connection writes
    // its binding into the data under the row's keys.
    static void actingFor(const KVMessageRoute &route, QVariantMap &data, KVMessageRequest &request);
    static bool namesOwnAccount(const KVMessageRoute &route, const QString &name, const QVariantMap &data,
                                QTcpSocket *socket);

    Timings mTimings;
    KVJobRequests *mJobs;
    KVSettingsPageRequests *mSettings;
    KVReportAndSizeRequests *mSizes;
    KVBindingRequests *mBinding;
    KVLocalDatabaseRequests *mLocalDatabases;
    QHash<int, KVMessageRoute> mRoutes;
};
