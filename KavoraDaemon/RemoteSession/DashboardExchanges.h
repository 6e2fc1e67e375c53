#pragma once
#include "CommonSources/Utility/KVWebRequest.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QSet>

#include <functional>

class QObject;

// The exchanges a client of the dashboard (a hub, an administrator
// channel) has under way on the remote-management thread. A reply is read
// once it finishes, unless the client dropped them all first at its stop,
// so that no exchange outlives it.
class DashboardExchanges
{
public:
    // error is 0 when the exchange succeeded; errorText says why not.
    using Done = std::function<void(int error, const QString &errorText, const QByteArray &body)>;

    // Posts on the remote-management thread's manager; done runs there,
    // in owner's context.
    void post(QObject *owner, const KVHttpRequest &request, Done done);
    // Aborts and forgets every exchange under way; their done never runs.
    void abortAll();

private:
    QSet<QNetworkReply *> mReplies;
};
