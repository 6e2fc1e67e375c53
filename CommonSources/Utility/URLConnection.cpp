#include "CommonSources/Utility/URLConnection.h"

#include "Platform/InputBounds.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <set>

namespace {

// The retry counter starts here without a retry request, so that no
// attempt is ever repeated.
constexpr int kNoRetryCounter = 4;
constexpr int kLastRetryCounter = 2;

// The replies waiting for an answer, for abortAll (under gWaitingLock).
QMutex gWaitingLock;
std::set<QNetworkReply *> gWaiting;
bool gAborted = false;

// Keeps a reply in gWaiting while its thread waits for it; false, with
// nothing kept, once every request is to end.
class WaitingReply
{
public:
    explicit WaitingReply(QNetworkReply *reply) : mReply(reply)
    {
        QMutexLocker locker(&gWaitingLock);
        mKept = !gAborted;
        if (mKept)
            gWaiting.insert(reply);
    }
    ~WaitingReply() { forget(); }
    WaitingReply(const WaitingReply &) = delete;
    WaitingReply &operator=(const WaitingReply &) = delete;
    bool kept() const { return mKept; }
    // Before the reply is deleted: abortAll no longer reaches it.
    void forget()
    {
        QMutexLocker locker(&gWaitingLock);
        gWaiting.erase(mReply);
    }

private:
    QNetworkReply *mReply;
    bool mKept = false;
};

} // namespace

void URLConnection::abortAll()
{
    QMutexLocker locker(&gWaitingLock);
    gAborted = true;
    // Each reply is ended in its own thread, whose event loop waits for it;
    // a reply deleted before then takes the call with it.
    for (QNetworkReply *reply : gWaiting)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

QStringList URLConnection::transferThreads()
{
    // The name each manager gives its transfer thread, as the system keeps
    // it (fifteen characters).
    static const QByteArray kTransferThread = QByteArrayLiteral("QNetworkAccessM");
    QStringList running;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith(kTransferThread))
            running << task;
    }
    return running;
}

bool URLConnection::transferThreadsEnded(int waitMs)
{
    // Nothing tells when a thread has left the process: it is looked for
    // again and again until it has, or the wait is over.
    constexpr int kLookAgainMs = 5;
    QElapsedTimer clock;
    clock.start();
    while (!transferThreads().isEmpty()) {
        if (clock.elapsed() >= waitMs)
            return false;
        QThread::msleep(kLookAgainMs);
    }
    return true;
}

namespace {

const char kCutOff[] = "kavoraCutOff";

} // namespace

void URLConnection::limitSize(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (!reply->property(kCutOff).toBool() && (received > InputBounds::kMaxReplyBytes || total > InputBounds::kMaxReplyBytes)) {
            reply->setProperty(kCutOff, true);
            reply->abort();
        }
    });
}

bool URLConnection::wasCutOff(const QNetworkReply *reply)
{
    return reply->property(kCutOff).toBool() || reply->bytesAvailable() > InputBounds::kMaxReplyBytes;
}

QString URLConnection::cutOffReason(const QNetworkReply *reply)
{
    return QStringLiteral("the answer of %1 is %2")
        .arg(reply->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), InputBounds::tooLarge(InputBounds::kMaxReplyBytes));
}

bool URLConnection::takeBody(QNetworkReply *reply, QByteArray *body, QString *reason)
{
    if (wasCutOff(reply)) {
        body->clear();
        *reason = cutOffReason(reply);
        return false;
    }
    *body = reply->readAll();
    return true;
}

URLConnection::URLConnection(std::optional<KVHttpRequest> retryRequest) : mRetryRequest(std::move(retryRequest)) {}

void URLConnection::setProxy(const ProxyController &proxy)
{
    mProxy = std::make_shared<ProxyController>(proxy);
}

URLConnection::Response URLConnection::sendSynchronousRequest(const KVHttpRequest &request)
{
    mAttempts = 0;
    int counter = mRetryRequest ? 0 : kNoRetryCounter;
    const KVHttpRequest *current = &request;
    while (true) {
        Response response = sendOnce(*current);
        const bool canRetry = counter < kLastRetryCounter;
        if (!response.answered()) {
            if (mTrace)
                mTrace(QStringLiteral("\nConnection failed on retry error:%1 \n").arg(response.error));
        } else if (response.status == 200 || !canRetry) {
            return response;
        } else {
            response.body = QByteArray();
        }
        if (!canRetry || !mShouldRetry)
            return response;
        ++counter;
        current = &*mRetryRequest;
    }
}

URLConnection::Response URLConnection::sendOnce(const KVHttpRequest &request)
{
    ++mAttempts;
    QNetworkAccessManager manager;
    KVWebRequest::followRedirectsOnOriginOnly(&manager);
    KVWebRequest::useProxy(manager, mProxy ? *mProxy : ProxyController(QVariantMap()));
    QNetworkReply *reply = manager.sendCustomRequest(request.request, request.method, request.body);
    WaitingReply waiting(reply);
    if (!waiting.kept())
        reply->abort();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limitSize(reply);
    // The address without query or user: what a slow answer is waited for.
    const QString address = request.request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    QElapsedTimer clock;
    clock.start();
    QTimer slow;
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, [this, &address] {
        mTrace(QStringLiteral("Waiting for the answer of %1 for more than %2 s").arg(address).arg(mSlowAnswerMsecs / 1000.0));
    });
    if (mTrace)
        slow.start(mSlowAnswerMsecs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (mTrace && clock.elapsed() >= mSlowAnswerMsecs)
        mTrace(QStringLiteral("The request to %1 ended after %2 s").arg(address).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    Response response;
    QByteArray body;
    if (!takeBody(reply, &body, &response.error))
        response.status = 0;
    else if ((response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) != 0)
        response.body = body;
    else
        response.error = KVWebRequest::failureText(reply);
    waiting.forget();
    delete reply;
    return response;
}
