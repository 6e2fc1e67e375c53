#pragma once
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <optional>

// The ping of the web services whose server certificate chain must end at
// the pinned root certificate: a proxy that opens the TLS connection itself
// (and so presents a chain of its own) makes the ping fail. Sent through the
// proxy settings' proxy, once, without a time limit of its own beyond the
// request time-out.
class NSURLSessionPinning
{
public:
    // pingUrl: an HTTPS address of the web services; rootCertificateFile:
    // the pinned root (PEM).
    NSURLSessionPinning(const QUrl &pingUrl, const QString &rootCertificateFile, const ProxyController &proxy);

    void setTrace(URLConnection::Trace trace) { mTrace = std::move(trace); }
    // Loads the pinned root; without it every ping fails.
    void setRootCertificateData();
    // The identity presented when the server asks for a client certificate.
    void setClientIdentity(const QSslCertificate &certificate, const QSslKey &key);
    // True when the ping answered with status 200 over a chain that ends at
    // the pinned root.
    bool synchronousRequest();

private:
    void trace(const QString &line) const;

    QUrl mPingUrl;
    QString mRootCertificateFile;
    ProxyController mProxy;
    std::optional<QSslConfiguration> rootCertificateData;
    QSslCertificate mClientCertificate;
    QSslKey mClientKey;
    URLConnection::Trace mTrace;
};
