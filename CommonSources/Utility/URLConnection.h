#pragma once
#include "CommonSources/Utility/KVWebRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ProxyController;
class QNetworkReply;

// One synchronous request to the web services with the retry rule of their
// scripts. With a retry request, a transport failure or a status other than
// 200 sends the retry request again, at most three attempts in all (the
// request, then the retry request twice); without one, or with retrying
// off, a single attempt. A status other than 200 on an attempt that could
// still have been retried drops its body: the caller gets the status and no
// body. The calling thread waits (its own event loop runs meanwhile); any
// thread may call, one request per object.
class URLConnection
{
public:
    using Trace = std::function<void(const QString &)>;

    struct Response
    {
        int status = 0;       // 0: no response (transport failure)
        QByteArray body;      // null when there is none
        QString error;        // the transport failure's description
        bool answered() const { return status != 0; }
    };

    explicit URLConnection(std::optional<KVHttpRequest> retryRequest = std::nullopt);

    void setShouldRetry(bool shouldRetry) { mShouldRetry = shouldRetry; }
    // The proxy requests go through (default: none).
    void setProxy(const ProxyController &proxy);
    // Receives the failure lines, and the lines of an attempt that waits
    // longer than the slow-answer time for its answer (one when that time
    // has passed, one when the answer or failure comes); nothing when unset.
    void setTrace(Trace trace) { mTrace = std::move(trace); }
    void setSlowAnswerMsecs(int msecs) { mSlowAnswerMsecs = msecs; }

    Response sendSynchronousRequest(const KVHttpRequest &request);
    // Ends every request still waiting, in any thread, as a transport
    // failure, and fails every later one at once: a program that is ending
    // must not wait for a service that never answers (a request may take a
    // minute before its time-out).
    static void abortAll();
    // The transfer threads of network managers this process still runs, by
    // their thread ids. A manager ends its own when it goes (or lets its
    // kept connections go), but leaves it running when it does not end
    // within five seconds; such a thread is then ended by nothing.
    static QStringList transferThreads();
    // Whether every such thread has gone, waiting up to waitMs for those
    // still on their way out: a thread its manager has ended runs on for a
    // moment after its manager saw it end.
    static bool transferThreadsEnded(int waitMs);

    // Every reply is kept whole before anyone parses it: a reply past the
    // bound on replies (by its announced length or by what came) is aborted
    // at once and marked, so that no server can fill the memory of the
    // program that asked. Call on a reply before its answer comes.
    static void limitSize(QNetworkReply *reply);
    // Whether limitSize cut the reply off, and the reason to give for it.
    static bool wasCutOff(const QNetworkReply *reply);
    static QString cutOffReason(const QNetworkReply *reply);
    // The body of a finished reply that limitSize watched: false when it was
    // cut off, with *reason saying why and *body left empty. Every reader of
    // a server's or a device's reply takes the body through here.
    static bool takeBody(QNetworkReply *reply, QByteArray *body, QString *reason);
    // How many attempts the last send made.
    int attempts() const { return mAttempts; }

private:
    Response sendOnce(const KVHttpRequest &request);

    std::optional<KVHttpRequest> mRetryRequest;
    std::shared_ptr<ProxyController> mProxy;
    bool mShouldRetry = true;
    Trace mTrace;
    int mSlowAnswerMsecs = 5000;
    int mAttempts = 0;
};
