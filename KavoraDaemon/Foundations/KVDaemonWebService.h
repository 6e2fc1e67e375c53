#pragma once
#include "KavoraDaemon/Foundations/ClientIdentity.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The daemon's one way to the maker's web services. Its settings come from
// the daemon's preference file (root-owned, key "DeamonPreferencePath"):
//   "AccountServiceURL"          base address of the main web server
//   "TrustedCertificateFile"     an extra certificate authority (PEM) that
//                                TLS accepts besides the system store
//   "PinnedRootCertificateFile"  the root the proxy check pins (PEM);
//                                the trusted authority when unset
// Every request goes through the proxy of the proxy settings file, read
// afresh each time; TLS is always verified. A server that asks for a client
// certificate gets the identity of the account record, which start-up names
// as the identity source. Callers ask the proxy check
// (DomainResponseHandler) first where account data travels.
class KVDaemonWebService
{
public:
    KVDaemonWebService() = delete;

    static QUrl serviceURL(const QString &path);
    static QString trustedCertificateFile();
    static QString pinnedRootCertificateFile();
    // The trusted authorities, plus the client identity when the source
    // gives one.
    static QSslConfiguration tlsConfiguration();
    static void setClientIdentitySource(std::function<ClientIdentity()> source);
    // The source's identity; a null one without a source.
    static ClientIdentity clientIdentity();

    // One POST of the form, tried once; failures go to the
    // application-interface trace.
    static URLConnection::Response postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields,
                                            int timeoutMs = KVWebRequest::kDefaultTimeoutMs);
    // A form POST of account data to a path of the main web server, which
    // must be reached over TLS: the reply's body, or nothing with the
    // failure in error (no answer, an HTTP error, or a server address that
    // is not https). status, when given: the HTTP status of the answer, 0
    // when none came.
    static std::optional<QByteArray> postAccountForm(const QString &path, const QList<QPair<QString, QString>> &fields,
                                                     int timeoutMs, QString *error, int *status = nullptr);
    // The same for a request the caller built (multipart bodies ...).
    static URLConnection::Response send(const KVHttpRequest &request);
    static void appInterfaceTrace(const QString &line);
};
