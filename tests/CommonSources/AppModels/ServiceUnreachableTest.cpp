// Why a request to the account service got no answer, in a user's words.
#include "CommonSources/AppModels/ServiceUnreachable.h"

#include <QNetworkReply>
#include <gtest/gtest.h>

// Passes a list of network errors, with the same detail text and address, to the function that
// words the reason, and checks how each answer begins, or that it is empty when the service did
// reply. The sign-in message is then built from a reason written by hand, so a failure there does
// not depend on the wording checked in the loop.
TEST(ServiceUnreachable, EachWayOfNotReachingTheServiceHasItsReasonAndAnAnswerHasNone)
{
    const QUrl service(QStringLiteral("https://accounts.example.test:8443/cgi-bin/v1/user-details.cgi"));
    const struct
    {
        // An aborted request ends with OperationCanceledError, which is also how a transfer
        // timeout can surface in Qt, so that code shares the sentence of TimeoutError.
        QNetworkReply::NetworkError error;
        // Empty means that no reason may come back; the loop looks at the first character to
        // choose its check.
        const char *reason;
    } cases[] = {
        {QNetworkReply::HostNotFoundError, "the host accounts.example.test was not found"},
        {QNetworkReply::ConnectionRefusedError, "accounts.example.test:8443 refused the connection"},
        {QNetworkReply::RemoteHostClosedError, "accounts.example.test:8443 closed the connection before it answered"},
        {QNetworkReply::TimeoutError, "accounts.example.test:8443 did not answer in time"},
        {QNetworkReply::OperationCanceledError, "accounts.example.test:8443 did not answer in time"},
        {QNetworkReply::SslHandshakeFailedError, "the secure connection to accounts.example.test:8443 failed (the words)"},
        {QNetworkReply::TemporaryNetworkFailureError, "the network is not available (the words)"},
        {QNetworkReply::ProxyConnectionRefusedError, "the proxy server could not be used (the words)"},
        // The service answered: what it said is the sign-in's to read.
        {QNetworkReply::ContentNotFoundError, ""},
        {QNetworkReply::AuthenticationRequiredError, ""},
        {QNetworkReply::ProtocolFailure, ""},
        {QNetworkReply::InternalServerError, ""},
    };
    for (const auto &c : cases) {
        const QString reason = ServiceUnreachable::reason(int(c.error), QStringLiteral("the words"), service);
        if (*c.reason)
            EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << int(c.error) << ": " << reason.toStdString();
        else
            EXPECT_TRUE(reason.isEmpty()) << int(c.error) << ": " << reason.toStdString();
    }
    // The reason goes in without a full stop and the message adds it.
    const QString message = ServiceUnreachable::signInMessage(QStringLiteral("x refused the connection"));
    EXPECT_TRUE(message.startsWith(QLatin1String("Kavora cannot reach its account service: x refused the connection.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("were not checked")));
    EXPECT_TRUE(message.endsWith(ServiceUnreachable::kProxySentence));
}
