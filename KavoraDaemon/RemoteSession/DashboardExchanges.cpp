#include "DashboardExchanges.h"

#include "DashboardNetwork.h"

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
        if (URLConnection::wasCutOff(reply))
            done(int(QNetworkReply::OperationCanceledError), URLConnection::cutOffReason(reply), QByteArray());
        else
            done(int(reply->error()), reply->errorString(), reply->readAll());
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
