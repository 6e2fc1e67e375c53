#pragma once
#include "StandIns/service/StandInAccountReplies.h"
#include "StandIns/service/StandInBrowserSignIn.h"
#include "StandIns/common/StandInConfig.h"
#include "StandIns/service/StandInDashboard.h"
#include "StandIns/service/StandInListingScripts.h"
#include "StandIns/service/StandInOlderScripts.h"
#include "StandIns/service/StandInStorageWebApi.h"
#include "StandIns/service/StandInSyncWebScripts.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QSslConfiguration>

#include <memory>
#include <vector>

class StandInTestAuthority;

// The maker's web services on 127.0.0.1 over HTTPS. Every request is
// answered by StandInAccountReplies and written, one compact JSON object a
// line, to the request log: time, method, path, query, form (and formLists,
// every value of a field given more than once), parts
// (multipart texts), body, headers, status and reply. Passwords never reach
// the log: each password field reads "<matches>" or "<does not match>" for
// the account the same request names, and account passwords in replies read
// "<redacted>".
//
// The fault plan: while "reply-faults.json" lies beside the request log,
// each path it names ({"/path": {"status": 502, "contentType": "text/html",
// "body": "...", "hold": false}}) is answered with that reply instead (held
// unanswered with "hold"). It is read at each request, so a test may write
// or remove it while the service runs.
class StandInWebService
{
public:
    StandInWebService(const StandInConfig &config, const QString &logPath);

    // Listens on 127.0.0.1:port (0: a free port) with the authority's server
    // certificate. False with a message when it cannot.
    // With requireClientCertificate, a client that does not present a
    // certificate of the authority fails its TLS handshake.
    bool start(const StandInTestAuthority &authority, quint16 port, bool requireClientCertificate, QString *error);
    quint16 port() const { return mPort; }
    // The server side of TLS it listens with (the authority's certificate).
    QSslConfiguration tls() const { return mTls; }
    // Writes one entry to the request log.
    void log(const QJsonObject &entry);
    // "a=1&b=2" with percent-decoded names and values.
    static QMap<QString, QString> parseForm(const QByteArray &body);

private:
    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    StandInReply handle(const QHttpServerRequest &request);
    QMap<QString, QString> fields(const QHttpServerRequest &request, QJsonObject *entry) const;
    QJsonObject redactedForm(const QMap<QString, QString> &fields) const;
    // The values of each form field the body names more than once, in
    // order ("formLists" of the log), secrets left out.
    static QJsonObject repeatedFields(const QByteArray &body);
    QString redactedReply(const QByteArray &reply) const;
    std::optional<StandInReply> faultFor(const QString &path) const;

    const StandInConfig &mConfig;
    StandInAccountReplies mReplies;
    StandInDashboard mDashboard;
    StandInBrowserSignIn mBrowserSignIn;
    StandInListingScripts mListingScripts;
    StandInOlderScripts mOlderScripts;
    StandInStorageWebApi mStorageWebApi;
    StandInSyncWebScripts mSyncWebScripts;
    QHttpServer mServer;
    // The requests taken and left unanswered; their connections stay open
    // until the service stops.
    std::vector<std::unique_ptr<QHttpServerResponder>> mUnanswered;
    QFile mLog;
    quint16 mPort = 0;
    QSslConfiguration mTls;
};
