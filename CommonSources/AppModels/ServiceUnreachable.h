#pragma once
#include <QString>
#include <QUrl>

class QNetworkReply;

// A request to the account service that never got an answer: why, in the
// words a user reads (the host not found, the connection refused, the
// secure connection failed, no answer in time), and the sign-in's text
// that says the service could not be reached instead of blaming the name
// or the password, which nobody checked.
namespace ServiceUnreachable {

// The reason for a failure of the request to url with that Qt network
// error; empty when the error is not one of reaching the service (the
// service answered, if with an error).
QString reason(int networkError, const QString &errorText, const QUrl &url);
// The same for a finished reply; empty when an HTTP status came back.
QString reason(const QNetworkReply *reply);

// The sentence whose "click here" opens the proxy settings, as the
// sign-in texts end with it.
extern const QString kProxySentence;
// "Kavora cannot reach its account service: <reason>." and what to do.
QString signInMessage(const QString &reason);

} // namespace ServiceUnreachable
