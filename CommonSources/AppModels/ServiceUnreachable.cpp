/*
 * Turns the error of a request that never got an answer into a phrase that finishes the sentence
 * "cannot reach its account service: ...". The reply overload first rules out replies that carry
 * an HTTP status and passes the rest to the overload that takes an error number; signInMessage
 * wraps the phrase in the text for the user. An empty phrase means the failure was not one of
 * reaching the service, so callers test for it before they build the message.
 */
#include "CommonSources/AppModels/ServiceUnreachable.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QNetworkReply>

namespace ServiceUnreachable {

const QString kProxySentence =
    QStringLiteral("If you are behind a proxy server, click here to set the relevant proxy server setting parameters.");

QString reason(int networkError, const QString &errorText, const QUrl &url)
{
    const QString host = url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the host %1 was not found (no name server knows it, or none can be reached)").arg(url.host());
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("%1 refused the connection").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 closed the connection before it answered").arg(host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // A request is only cancelled here by its time-out.
        return QStringLiteral("%1 did not answer in time").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection to %1 failed (%2)").arg(host, errorText);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("the network is not available (%1)").arg(errorText);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("the proxy server could not be used (%1)").arg(errorText);
    // Errors that come with a server's answer, such as ContentNotFoundError, end here and give the
    // empty phrase.
    default:
        return {};
    }
}

QString reason(const QNetworkReply *reply)
{
    // The status attribute is unset until a response header arrives and then reads as 0. A 503
    // reply has an error but also a status, so it counts as answered.
    if (reply->error() == QNetworkReply::NoError || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 0)
        return {};
    return reason(int(reply->error()), reply->errorString(), reply->request().url());
}

QString signInMessage(const QString &why)
{
    // The three texts are filled in by one arg() call, so a "%1" inside the reason is not taken
    // for a placeholder.
    return QStringLiteral("%1 cannot reach its account service: %2.\n\nYour user name and password were not checked. Check the "
                          "computer's network connection. %3")
        .arg(TRLocalizedString(QStringLiteral("ApplicationFullName")), why, kProxySentence);
}

} // namespace ServiceUnreachable
