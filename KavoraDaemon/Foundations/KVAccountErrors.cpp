#include "KavoraDaemon/Foundations/KVAccountErrors.h"

#include <QStringList>

#include <array>

namespace KVAccountErrors {

namespace {

// The lines that may speak of the account: a line that quotes a path
// speaks of that file, whose name may hold any of the account texts.
QString accountLines(const QString &errorText)
{
    QStringList kept;
    for (const QString &line : errorText.split(QLatin1Char('\n')))
        if (!line.contains(QLatin1Char('"')))
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

} // namespace

Finding handleCancelAccount(const QString &errorText, const QString &account, bool continuous)
{
    const QString text = accountLines(errorText);
    const auto has = [&text](const char *words) { return text.contains(QLatin1String(words)); };
    Finding finding;
    // The account's own state: the first that the text names.
    const std::array<std::pair<const char *, QString>, 4> states{{
        {"@ERROR: account has been cancelled",
         QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(account)},
        {"@ERROR: account has been expired",
         QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been expired.").arg(account)},
        {"@ERROR: account has been blocked",
         continuous ? QStringLiteral("The Continuous Backup has failed. Reason: Your account has been blocked. Contact your Administrator.")
                    : QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator.")},
        {"password mismatch", QStringLiteral("Unable to login to account '%1'.\nReason: Password mismatch.").arg(account)},
    }};
    for (const auto &[words, message] : states) {
        if (has(words)) {
            finding.message = message;
            break;
        }
    }
    finding.passwordMismatch = has("password mismatch");
    // The device and the key: each one named replaces the message, the
    // last one winning. Only an unknown device asks for a new sign-in; a
    // deleted one says so in its message.
    if (has("Invalid device id") || has("@ERROR: failed to get the device information")) {
        finding.message = QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information");
        finding.deviceError = true;
    }
    if (has("encryption verification failed")) {
        finding.message = QStringLiteral("Unable to perform backup operation.\nReason: encryption verification failed");
        finding.encryptionFailed = true;
    }
    if (has("device is deleted/removed.")) {
        finding.message = QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed.");
    }
    return finding;
}

QList<QVariantMap> messagesToApplication(const Finding &finding)
{
    QList<QVariantMap> messages;
    if (finding.encryptionFailed)
        messages.append({{QStringLiteral("type"), QStringLiteral("IncorrectEncryptionKey")}});
    if (finding.deviceError)
        messages.append({{QStringLiteral("type"), QStringLiteral("InvalidDeviceId")}});
    return messages;
}

} // namespace KVAccountErrors
