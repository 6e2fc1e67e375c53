#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

// What a transfer's error text says about the account itself: cancelled,
// expired, blocked, a password or key that no longer matches, a device the
// server does not know. None of these passes on a retry; the run ends at
// once with the reason the user acts on.
namespace KVAccountErrors {

struct Finding
{
    // The message the run ends with; empty when the text names no account
    // error.
    QString message;
    bool passwordMismatch = false;
    bool encryptionFailed = false;
    bool deviceError = false;
    bool found() const { return !message.isEmpty(); }
};

// The finding for an error text of the account's transfers; continuous
// tells the message of a blocked account.
Finding handleCancelAccount(const QString &errorText, const QString &account, bool continuous);

// The requests to the application of the run's profile that follow an
// account error: a new key when the encryption check failed, a new sign-in
// when the device is unknown.
QList<QVariantMap> messagesToApplication(const Finding &finding);

} // namespace KVAccountErrors
