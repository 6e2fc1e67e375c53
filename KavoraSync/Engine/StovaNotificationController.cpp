#include "KavoraSync/Engine/StovaNotificationController.h"

#include "Platform/InputBounds.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray jsonString(const QString &value)
{
    // A one-element array is the plain way to have Qt write a JSON string.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

StovaNotificationController::StovaNotificationController() = default;

StovaNotificationController::~StovaNotificationController()
{
    if (mListeningRequest)
        mListeningRequest->abort();
}

QByteArray StovaNotificationController::payload(const QString &id, const QString &uid, const QString &path,
                                                const QString &topic)
{
    return "{\"Id\":" + jsonString(id) + ",\"UID\":" + jsonString(uid) + ",\"Path\":" + jsonString(path)
        + ",\"TOPIC\":" + jsonString(topic) + "}";
}

QString StovaNotificationController::pushTopic(const QString &user)
{
    // Everything but letters, digits and "-._" is escaped, in UTF-8.
    return QString::fromLatin1(QUrl::toPercentEncoding(user.toLower(), "", "~!'()*"));
}

QVariant StovaNotificationController::pieceData(const QByteArray &piece)
{
    const QString text = QString::fromUtf8(piece).trimmed();
    if (text.size() < 3)
        return QVariant();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject())
        return document.object().toVariantMap();
    return QStringLiteral("Ack::");
}

void StovaNotificationController::pushNotification(const QString &user, const QString &messageID,
                                                   const QString &filePath)
{
    mAction = QStringLiteral("push");
    startConnection("payLoad=" + payload(messageID, mMachineName, filePath, pushTopic(user)) + "&action=push");
}

void StovaNotificationController::PushDummyNotificationForUser(const QString &user)
{
    SyncTrace::daemon(QStringLiteral("PushDummyNotificationForUser"));
    mAction = QStringLiteral("push");
    const QByteArray keepAlive =
        payload(QStringLiteral("1"), mMachineName + QStringLiteral("_Dummy"), QStringLiteral("Dummy_PNS"), pushTopic(user));
    SyncTrace::daemon(QStringLiteral("pns request :: %1 ,,, PayLoad:: %2").arg(mURLString, QString::fromUtf8(keepAlive)));
    startConnection("payLoad=" + keepAlive + "&action=push");
}

void StovaNotificationController::startListening(const QString &user)
{
    mAction = QStringLiteral("subscribe");
    // The replaced request's end is no news.
    if (QNetworkReply *earlier = mListeningRequest.data()) {
        mListeningRequest = nullptr;
        earlier->abort();
    }
    mPending.clear();
    startConnection(KVWebRequest::formBody(
        {{QStringLiteral("action"), QStringLiteral("subscribe")},
         {QStringLiteral("payLoad"),
          QString::fromUtf8(payload(QStringLiteral("not applicable"), mMachineName, QStringLiteral("not applicable"), user))}}));
}

void StovaNotificationController::startConnection(const QByteArray &body)
{
    mBody = body;
    if (!mManager)
        mManager = KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this));
    // Each connection (a subscription renewed, a push, a retry) goes
    // through the proxy settings as they are now, read once: the address
    // and the credentials given to it come from the same reading.
    if (!mProxyFile.isEmpty())
        KVWebRequest::useProxy(*mManager, ProxyController::initWithProxyDetailsFilePath(mProxyFile));
    const QUrl url(mURLString);
    if (url.scheme() != QLatin1String("https")) {
        // Nothing goes to the service but over verified TLS.
        const QString error = QStringLiteral("The push service %1 is not reached over https").arg(mURLString);
        QTimer::singleShot(0, this, [this, error] {
            if (mDelegate)
                mDelegate->connectionDidFailWithErrors(this, error, mAction);
        });
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setSslConfiguration(KVWebRequest::tlsConfiguration(mCaFile));
    request.setTransferTimeout(0);
    QNetworkReply *reply = mManager->post(request, mBody);
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    if (mAction == QLatin1String("subscribe")) {
        mListeningRequest = reply;
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this] { readPieces(); });
        // Started once the service has answered and holds the subscription.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (mDelegate && reply == mListeningRequest && reply->error() == QNetworkReply::NoError)
                mDelegate->connectionDidStart(this);
        });
    } else {
        URLConnection::limitSize(reply);
        mPushingRequest = reply;
    }
}

bool StovaNotificationController::splitPieces(QByteArray &pending, const QByteArray &arrived, QList<QByteArray> *pieces)
{
    pending += arrived;
    // The service ends each message with a line feed; a message split over
    // two reads waits for its end.
    qsizetype start = 0;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
        pieces->append(pending.mid(start, end - start));
        start = end + 1;
    }
    pending.remove(0, start);
    if (pending.size() <= InputBounds::kMaxReplyBytes)
        return true;
    pending.clear();
    return false;
}

void StovaNotificationController::readPieces()
{
    if (!mListeningRequest)
        return;
    QList<QByteArray> pieces;
    const bool whole = splitPieces(mPending, mListeningRequest->readAll(), &pieces);
    for (const QByteArray &piece : pieces) {
        const QVariant data = pieceData(piece);
        if (data.isValid() && mDelegate)
            mDelegate->connectionDidReceiveData(this, data, mAction);
    }
    if (!whole && mListeningRequest) {
        // Ended as cancelled, the subscription is opened again at once.
        SyncTrace::daemon(QStringLiteral("Push notices: a message %1 without its end was refused as corrupt; listening again")
                              .arg(InputBounds::tooLarge(InputBounds::kMaxReplyBytes)));
        mListeningRequest->abort();
    }
}

void StovaNotificationController::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const bool cancelled = reply->error() == QNetworkReply::OperationCanceledError;
    if (mAction == QLatin1String("subscribe")) {
        if (reply != mListeningRequest)
            return;
        readPieces();
        mListeningRequest = nullptr;
        if (!mDelegate)
            return;
        if (reply->error() == QNetworkReply::NoError || cancelled)
            mDelegate->connectionDidFinishSuccessfully(this, mAction);
        else
            mDelegate->connectionDidFailWithErrors(this, KVWebRequest::failureText(reply), mAction);
        return;
    }
    mPushingRequest = nullptr;
    QByteArray answer;
    QString refusal;
    // The service took the push once it answered; its answer is only
    // traced, so one too large to keep ends the push all the same.
    const bool kept = URLConnection::takeBody(reply, &answer, &refusal);
    if (!kept || reply->error() == QNetworkReply::NoError) {
        SyncTrace::daemon(kept ? QStringLiteral("Notifier ConnectionDidReceivedData(pns):%1").arg(QString::fromUtf8(answer))
                               : QStringLiteral("Notifier answer refused as corrupt (pns): %1").arg(refusal));
        if (mDelegate)
            mDelegate->connectionDidFinishSuccessfully(this, mAction);
        return;
    }
    SyncTrace::daemon(QStringLiteral("Notifier connectionFailedWithError(pns):%1").arg(KVWebRequest::failureText(reply)));
    if (!mRetry) {
        mRetry = new QTimer(this);
        mRetry->setSingleShot(true);
        QObject::connect(mRetry, &QTimer::timeout, this, [this] { startConnection(mBody); });
    }
    mRetry->start(kPushRetryMs);
}

void StovaNotificationController::stopRequest()
{
    if (mAction == QLatin1String("subscribe") && mListeningRequest)
        mListeningRequest->abort();
}

bool StovaNotificationController::isRequestRunning() const
{
    if (mAction == QLatin1String("push"))
        return mPushingRequest && mPushingRequest->isRunning();
    if (mAction == QLatin1String("subscribe"))
        return mListeningRequest && mListeningRequest->isRunning();
    return false;
}
