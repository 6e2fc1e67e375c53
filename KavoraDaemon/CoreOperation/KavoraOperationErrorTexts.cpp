/*
 * Matches the storage tool's error text against tables of phrases and copies the code and
 * description of the first matching row into the caller's record. firstMatch does the search and
 * apply the copying; the simple lookups differ in the table they pass. The two composite lookups
 * first test for a short list of critical phrases and only then choose between the critical and
 * the network table. The tables are built on first use and never change, so pointers to their rows
 * stay valid.
 */
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"

#include "KavoraDaemon/CoreOperation/KavoraErrorTextRules.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QList>
#include <QSet>

namespace {

struct Row
{
    QStringList texts;
    qint64 code; // 0 leaves the record's code as it is
    QString description;
    QString thinClientDescription; // used on a thin client when not empty
};

// Gives a pointer into rows, so the list must outlive its use. Null means that no row matched.
const Row *firstMatch(const QList<Row> &rows, const QString &text)
{
    for (const Row &row : rows)
        if (KavoraErrorTextRules::containsAnyCI(text, row.texts))
            return &row;
    return nullptr;
}

// Order decides when a text holds phrases of several rows: one with both "account has been
// expired" and "password mismatch" gets 1001, as the expired row comes first. A new phrase that is
// part of a longer one has to go below the longer one's row, or that row is never reached. The
// rows carry no failure type; the composite lookups set it themselves.
const QList<Row> &criticalRows()
{
    static const QList<Row> rows = {
        {{QStringLiteral("account has been cancelled")}, 1001, QStringLiteral("Reason: Account has been cancelled."), {}},
        {{QStringLiteral("Invalid device id"), QStringLiteral("failed to get the device information")},
         1007,
         QStringLiteral("Reason: Failed to get the device information."),
         QStringLiteral("Reason: Failed to get the device information. Please re-login.")},
        {{QStringLiteral("account has been expired")}, 1001, QStringLiteral("Reason: Account has been expired."), {}},
        {{QStringLiteral("password mismatch")}, 1005, QStringLiteral("Reason: Password mismatch."), {}},
        {{QStringLiteral("encryption verification failed")},
         1008,
         QStringLiteral("Reason: Encryption verification failed."),
         {}},
        // The last text is the index search's own words for a computer
        // deleted from the account.
        {{QStringLiteral("Unable to proceed as device is deleted/removed"),
          QStringLiteral("Unable to perform the restore operation.\nReason: Device is deleted/removed."),
          QStringLiteral("device is deleted/removed.")},
         1014,
         QStringLiteral("Reason: Device deleted from account."),
         QStringLiteral("Reason: Device is deleted/removed. Please re-login.")},
        {{QStringLiteral("some files could not be transferred due to quota over limit"),
          QStringLiteral("skipped-over limit")},
         1009,
         QStringLiteral("Reason: Quota exceeded. For further backups, upgrade your account."),
         {}},
        {{QStringLiteral("account is under maintenance")}, 1004, QStringLiteral("Reason: Account is under maintenance."), {}},
        // The rsync-style server refused the account's login: every retry
        // gets the same answer, and the run must not end as a success with
        // nothing sent.
        {{QStringLiteral("auth failed on module travine")},
         1004,
         QStringLiteral("Reason: Account is under maintenance or auth failed on module travine."),
         {}},
        {{QStringLiteral("account has been blocked")}, 1006, QStringLiteral("Reason: Account has been blocked."), {}},
        {{QStringLiteral("No space left on device"), QStringLiteral("not enough free space on device")},
         1010,
         QStringLiteral("Reason: Not enough free space on device."),
         {}},
        {{QStringLiteral("user information not found")}, 1013, QStringLiteral("Reason: User information not found."), {}},
        {{QStringLiteral("unauthorized user")}, 1011, QStringLiteral("Reason: Unexpected error."), {}},
        {{QStringLiteral("protocol version mismatch")}, 1003, QStringLiteral("Reason: Protocol version mismatch."), {}},
        // Running the same command line again cannot help.
        {{QStringLiteral("syntax or usage error")},
         1015,
         QStringLiteral("Reason: The storage tool refused its command line."),
         {}},
    };
    return rows;
}

// Shorter than the phrase updateVerificationFailed looks for, so it also matches a text with
// another word after "update". errorDescriptionForKnownErrors recognises the row by this constant,
// which therefore has to stay the first text of its row.
const QString kUpdateRetained = QStringLiteral("failed verification -- update");

// Only the first two rows carry a code; the others keep the one the record came with. Two phrases
// mean more in criticalRows: "syntax or usage error" gives 1015 there, and "some files could not
// be transferred" is the start of the quota phrase with code 1009. Looked up here, such texts get
// a description alone.
const QList<Row> &knownRows()
{
    static const QList<Row> rows = {
        {{QStringLiteral("Path not Found")}, 3002, QStringLiteral("Reason: Path not Found"), {}},
        {{QStringLiteral("No such file or directory")}, 3001, QStringLiteral("Reason : File / Folder does not exist"), {}},
        {{QStringLiteral("file name too long")}, 0, QStringLiteral("Reason: File path too long"), {}},
        {{QStringLiteral("device or resource busy"), QStringLiteral("mount device busy")},
         0,
         QStringLiteral("Reason: Read error, file possibly open for access"),
         {}},
        {{QStringLiteral("error in file write")}, 0, QStringLiteral("Reason: error in file write"), {}},
        {{QStringLiteral("some files could not be transferred")},
         0,
         QStringLiteral("Reason: some files could not be transferred"),
         {}},
        {{QStringLiteral("device is not connected")}, 0, QStringLiteral("Reason: Device is not connected"), {}},
        {{kUpdateRetained}, 0, QStringLiteral("Reason: update retained"), {}},
        {{QStringLiteral("syntax or usage error")},
         0,
         QStringLiteral("Reason : Command compatibility issue with syntax error."),
         {}},
        {{QStringLiteral("Permission denied")}, 0, QStringLiteral("Reason: permission denied"), {}},
        {{QStringLiteral("operation not permitted")}, 0, QStringLiteral("Reason: Missing permission"), {}},
    };
    return rows;
}

// These rows set a description only. The first row's phrase is the one
// errorDescriptionForSyncCheckErrors tests for before it comes here, so the two must be changed
// together.
const QList<Row> &networkRows()
{
    static const QList<Row> rows = {
        {{QStringLiteral("kvstova: getaddrinfo")},
         0,
         QStringLiteral("Reason: nodename nor servname provided, or not known"),
         {}},
        {{QStringLiteral("Network is unreachable")}, 0, QStringLiteral("Reason: Network is unreachable"), {}},
        {{QStringLiteral("Network is down")}, 0, QStringLiteral("Reason: Network is down"), {}},
        {{QStringLiteral("Operation timed out")}, 0, QStringLiteral("Reason: Operation timed out"), {}},
        {{QStringLiteral("connection refused")}, 0, QStringLiteral("Reason: Connection refused"), {}},
    };
    return rows;
}

// A text with "username or password mismatch" gives 2001 here but 1005 through criticalRows, whose
// shorter "password mismatch" it contains; the table the caller picks decides.
const QList<Row> &loginRows()
{
    static const QList<Row> rows = {
        {{QStringLiteral("private encryption key should have minimum")},
         2006,
         QStringLiteral("Reason: private encryption key should have minimum"),
         {}},
        {{QStringLiteral("private encryption key must be between")},
         2005,
         QStringLiteral("Reason: private encryption key must be between"),
         {}},
        {{QStringLiteral("invalid username")}, 2004, QStringLiteral("Reason: invalid username"), {}},
        {{QStringLiteral("username or password not found")},
         2002,
         QStringLiteral("Reason: username or password not found"),
         {}},
        {{QStringLiteral("username or password mismatch")},
         2001,
         QStringLiteral("Reason: username or password mismatch"),
         {}},
        {{QStringLiteral("passwords do not match")}, 2003, QStringLiteral("Reason: passwords do not match"), {}},
    };
    return rows;
}

// Sets code and description of the first matching row; false when none matches.
bool apply(const QList<Row> &rows, KavoraOperationErrorDataModel &record, const QString &text)
{
    const Row *row = firstMatch(rows, text);
    if (!row)
        return false;
    if (row->code)
        record.errorCode = row->code;
    // The client type is asked for only when the row has a second text, as the device id and the
    // deleted device rows do.
    const bool thin = !row->thinClientDescription.isEmpty() && TRUtility::isThinClient();
    record.errorDescription = thin ? row->thinClientDescription : row->description;
    return true;
}

// The characters are a set, not a prefix or suffix: trimming "abcxba" of "ab" leaves "cx". The
// second loop stops at begin, so a text made only of these characters gives an empty result and
// not a negative length.
QString trimCharacters(const QString &text, const QString &characters)
{
    const QSet<QChar> set(characters.cbegin(), characters.cend());
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && set.contains(text.at(begin)))
        ++begin;
    while (end > begin && set.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

void KavoraOperationErrorTexts::erroCodeAndDescriptionForCriticalError(KavoraOperationErrorDataModel &record,
                                                                       const QString &text)
{
    apply(criticalRows(), record, text);
}

void KavoraOperationErrorTexts::errorDescriptionForKnownErrors(KavoraOperationErrorDataModel &record,
                                                               const QString &text)
{
    const Row *row = firstMatch(knownRows(), text);
    if (!row)
        return;
    apply({*row}, record, text);
    // Code 1012 and the failure type need the full phrase, not just the short one that chose the
    // row. The test is for null because an empty answer also means that the phrase was found.
    // KavoraOperationStatistics counts failures with code 1012 separately.
    if (row->texts.first() == kUpdateRetained && !updateVerificationFailed(text).isNull()) {
        record.errorCode = 1012;
        record.FailureType = Failure;
    }
}

void KavoraOperationErrorTexts::errorDescriptionForNetworkErros(KavoraOperationErrorDataModel &record,
                                                                const QString &text)
{
    apply(networkRows(), record, text);
}

void KavoraOperationErrorTexts::errorDescriptionAndCodeForLoginErrors(KavoraOperationErrorDataModel &record,
                                                                      const QString &text)
{
    apply(loginRows(), record, text);
}

void KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors(KavoraOperationErrorDataModel &record,
                                                                   const QString &text)
{
    // Each phrase here must also be in criticalRows, or the record would become Critical without a
    // code and a reason. The quota, free space, module login and command line phrases of that
    // table are left out, so a text with nothing but one of these leaves the record as it was.
    static const QStringList critical = {
        QStringLiteral("Invalid device id"),         QStringLiteral("failed to get the device information"),
        QStringLiteral("encryption verification failed"), QStringLiteral("account has been cancelled"),
        QStringLiteral("account has been expired"),  QStringLiteral("password mismatch"),
        QStringLiteral("account is under maintenance"), QStringLiteral("account has been blocked"),
        QStringLiteral("protocol version mismatch"), QStringLiteral("user information not found"),
        // Retried, the check would mark every file for a backup to a device
        // that is gone.
        QStringLiteral("unauthorized user"),         QStringLiteral("device is deleted/removed.")};
    if (KavoraErrorTextRules::containsAnyCI(text, critical)) {
        record.FailureType = Critical;
        erroCodeAndDescriptionForCriticalError(record, text);
    } else if (KavoraErrorTextRules::containsCI(text, QStringLiteral("kvstova: getaddrinfo"))) {
        // Only a failed name lookup is marked for a retry; other network texts, such as a refused
        // connection, do not change the record.
        record.FailureType = Retry;
        errorDescriptionForNetworkErros(record, text);
    }
}

void KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors(KavoraOperationErrorDataModel &record,
                                                                       const QString &text)
{
    // Shorter than the sync check's list: a cancelled or expired account, maintenance, a protocol
    // mismatch and a deleted device are not critical here and fall through to the branches below.
    // What is listed must be in criticalRows as well.
    static const QStringList critical = {
        QStringLiteral("Invalid device id"),       QStringLiteral("failed to get the device information"),
        QStringLiteral("encryption verification failed"), QStringLiteral("account has been blocked"),
        QStringLiteral("unauthorized user"),       QStringLiteral("password mismatch"),
        QStringLiteral("user information not found")};
    if (KavoraErrorTextRules::containsAnyCI(text, critical)) {
        record.FailureType = Critical;
        erroCodeAndDescriptionForCriticalError(record, text);
    } else if (text.toLower().contains(QLatin1String("connection timed out"))) {
        // networkRows knows "Operation timed out" but not this wording, so without the branch a
        // timed out connection would get no description. Neither this branch nor the next sets a
        // failure type.
        record.errorDescription = QStringLiteral("Reason: Network is unreachable");
    } else {
        errorDescriptionForNetworkErros(record, text);
    }
}

QString KavoraOperationErrorTexts::updateVerificationFailed(const QString &text)
{
    static const QString phrase = QStringLiteral("failed verification -- update retained (will try again)");
    if (!KavoraErrorTextRules::contains(text, phrase))
        return {};
    // Both steps trim single characters, not words. "WARNING: M1.TXT failed verification -- update
    // retained (will try again)" first loses its tail up to the capital T, which the phrase does
    // not contain, and then its leading "WARNING:". The space after the colon stops the second
    // step, which leaves " M1.TXT".
    const QString trimmed = trimCharacters(trimCharacters(text, phrase), QStringLiteral("WARNING:"));
    // Trimmed to nothing is still an answer (an empty text, never null).
    return trimmed.isNull() ? QStringLiteral("") : trimmed;
}
