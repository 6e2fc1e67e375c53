#include "KavoraDaemon/RemoteSession/DashboardExchanges.h"

#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include <QNetworkAccessManager>

void DashboardExchanges::post(QObject *owner, const KVHttpRequest &request, Done done)
{
    QNetworkReply *reply = DashboardNetwork::manager()->post(request.request, request.body);
    mReplies.insert(reply);
    URLConnection::limitSize(reply);
    QObject::connect(reply, &QNetworkReply::finished, owner, [this, reply, done = std::move(done)] {
        if (!mReplies.remove(reply))
            return;
        reply->deleteLater();
        QByteArray body;
        QString refusal;
        if (!URLConnection::takeBody(reply, &body, &refusal))
            done(int(QNetworkReply::OperationCanceledError), refusal, QByteArray());
        else
            done(int(reply->error()), reply->errorString(), body);
    });
}

void DashboardExchanges::abortAll()
{
    const QSet<QNetworkReply *> replies = mReplies;
    mReplies.clear();
    for (QNetworkReply *reply : replies) {
        reply->abort();
        reply->deleteLater();
    }
}
