#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The error report a user sends to the maker's support: what they wrote,
// some facts about the machine and the account, and the tails of the
// daemon's logs, posted to "/cgi-bin/Notify_unicode" as one multipart field
// whose text is UTF-16 with a byte-order mark.
//
// The daemon has no window of its own here: the application (or the
// monitor) asks for a report over the command channel with the form's
// fields and gets the outcome back. Secrets the caller names (the account
// password and key, the proxy password) are cut out of the text before it
// leaves; the logs should not hold them, but a report must never carry one.
class KavoraErrorReport
{
public:
    struct Form
    {
        QString userName; // the account the report is about
        QString email;
        QString phone;
        QString ticket;
        QString subject;
        QString message;
        // The profile (Linux user) who asks: only the log lines the daemon
        // wrote for that profile (its field, see TRBackupProgressLogger::
        // Subject) go into the report, so no user sends another's paths and
        // accounts. None for root, whose report holds the whole tails.
        std::optional<QString> ownProfile;
    };

    // From a channel message: "kavoraUserName", "userEmailId",
    // "userContactNumber", "troubleTicketNumber", "subject", "message".
    static Form formFromMessage(const QVariantMap &data);
    // Empty when the form may be sent, else the text the user is shown.
    static QString checkForm(const Form &form);
    // The file as UTF-8; empty when unreadable; its last 204800 characters
    // when it is longer.
    static QString getUTT8StringFromFile(const QString &path);
    static QString reportText(const Form &form);
    static QByteArray requestBody(const QString &text);
    // Checks, builds and posts the report. Empty on success, else why not.
    static QString sendError(const Form &form, const QStringList &secrets);

    static const QByteArray kBoundary;
};
