/*
 * Sends one blocking HTTPS request under a TLS configuration built from the root certificate file,
 * and counts only status 200 as success. setRootCertificateData has to run before
 * synchronousRequest, which otherwise gives up without sending anything; the client identity and
 * the trace callback are optional.
 */
#include "CommonSources/Utility/NSURLSessionPinning.h"

#include "CommonSources/Utility/ProxyController.h"

NSURLSessionPinning::NSURLSessionPinning(const QUrl &pingUrl, const QString &rootCertificateFile,
                                         const ProxyController &proxy)
    : mPingUrl(pingUrl), mRootCertificateFile(rootCertificateFile), mProxy(proxy)
{
}

void NSURLSessionPinning::setRootCertificateData()
{
    rootCertificateData = KVWebRequest::pinnedConfiguration(mRootCertificateFile);
}

void NSURLSessionPinning::setClientIdentity(const QSslCertificate &certificate, const QSslKey &key)
{
    mClientCertificate = certificate;
    mClientKey = key;
}

void NSURLSessionPinning::trace(const QString &line) const
{
    if (mTrace)
        mTrace(line);
}

bool NSURLSessionPinning::synchronousRequest()
{
    if (!rootCertificateData || mPingUrl.scheme() != QLatin1String("https")) {
        trace(QStringLiteral("KAVORA-SSL-PINNING :: Failed with statuscode : 0 "));
        return false;
    }
    // Works on a copy, so a client identity never lingers in the stored configuration from one
    // ping to the next. It goes in only when both certificate and key are present.
    QSslConfiguration tls = *rootCertificateData;
    if (!mClientCertificate.isNull() && !mClientKey.isNull()) {
        tls.setLocalCertificate(mClientCertificate);
        tls.setPrivateKey(mClientKey);
    }
    URLConnection connection;
    connection.setProxy(mProxy);
    connection.setTrace(mTrace);
    const URLConnection::Response response =
        connection.sendSynchronousRequest(KVWebRequest::formRequest(mPingUrl, QByteArray(), tls));
    // Other success codes, such as 204, fail the ping too.
    const bool ok = response.status == 200;
    trace(QStringLiteral("KAVORA-SSL-PINNING :: %1 with statuscode : %2 ")
              .arg(ok ? QStringLiteral("Successs") : QStringLiteral("Failed"))
              .arg(response.status));
    return ok;
}
