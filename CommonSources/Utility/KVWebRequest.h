#pragma once
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

class ProxyController;
class QNetworkAccessManager;
class QNetworkReply;

// One request to the maker's web services: what to send and how.
struct KVHttpRequest
{
    QNetworkRequest request;
    QByteArray method = QByteArrayLiteral("POST");
    QByteArray body;
};

// What every web-service request of the programs shares: TLS that verifies
// the chain and the host name (never anything accepted unverified), the
// form requests of the account scripts, and the proxy of the proxy settings.
class KVWebRequest
{
public:
    KVWebRequest() = delete;

    static constexpr int kDefaultTimeoutMs = 120000;
    // The web services' address when no setting names another.
    static const QString kDefaultServiceURL;

    // The address of a path on the web services whose base address is
    // configured (the default address when configured is empty).
    static QUrl serviceURL(const QString &configured, const QString &path);
    // The system store plus the certificate authorities of caFile (PEM; none
    // when empty or unreadable).
    static QSslConfiguration tlsConfiguration(const QString &caFile);
    // Only chains that end at a certificate of rootFile (PEM) are accepted:
    // a proxy that presents a certificate of its own fails. Null when the
    // file holds no certificate.
    static std::optional<QSslConfiguration> pinnedConfiguration(const QString &rootFile);
    // A POST of a form: User-Agent, form content type, no cache, time-out.
    static KVHttpRequest formRequest(const QUrl &url, const QByteArray &body, const QSslConfiguration &tls,
                                     int timeoutMs = kDefaultTimeoutMs);
    // Form fields joined as key=value pairs, values escaped for a form.
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);
    // Sends through the settings' proxy; its credentials answer the proxy's
    // authentication challenge (three times at most, then the request
    // fails) and never reach a trace or an address. A server's own
    // challenge is never answered. Called again on the same manager, the
    // proxy given last holds for its next requests: a caller that keeps a
    // manager gives it the settings as they are now before each request.
    static void useProxy(QNetworkAccessManager &manager, const ProxyController &proxy);
    // The text a failed reply is told by: a challenge nothing answered (the
    // proxy refused its credentials, or a server asked for some) reads
    // "Auth error 1001: " and what was refused; any other, the reply's own.
    static QString failureText(const QNetworkReply *reply);
    // Follows a redirect only on the request's own scheme, host and port:
    // a request that carries the user's password, key, token or a signed
    // form is never sent on to a host a reply names. No service or device
    // the programs talk to answers with a redirect elsewhere, so every
    // manager of the programs is made with this. Returns the manager.
    static QNetworkAccessManager *followRedirectsOnOriginOnly(QNetworkAccessManager *manager);
    // Whether the two addresses name the same scheme, host and port; a port
    // left out is the scheme's own (443 for https, 80 for http).
    static bool isSameOrigin(const QUrl &one, const QUrl &other);
};
