#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The application's own account-side operations (deletions, renames, items
// put back from the trash) go to the account's logs as the daemon's do
// ("OperationLogUpload"). The account's upload folder and its staging are
// root's, under the daemon's folder of the account, and the upload runs
// with the account's sign-in that the profile keeps, so the daemon stages
// and sends the record for the connection's binding only; the message
// names no account.
//
// Request data: "opType" (an operation the application runs itself:
// "Delete", "Rename" or "PutBack"), "status" ("Success", "Failure" or
// "Cancelled"), "startTime" (as the application shows it, at most 64
// characters) and the counts "FileCount", "SuccessCount", "FailureCount"
// (whole numbers, none negative). The daemon writes the record itself from
// these fields, escaped, so nothing the peer sends becomes markup of the
// account's records.
// Answer data: "opType" as asked, "Status" ("Success" or "Failed") and
// "Reason" on failure.
namespace KVOperationLogUploadRequests {

inline const QString kMessageName = QStringLiteral("OperationLogUpload");

// Why a request is not staged; empty when it is well formed.
QString refusal(const QVariantMap &request);

// The account's upload record of a well-formed request, ended at now.
QString uploadRecord(const QVariantMap &request, const QString &account, const QDateTime &now);

// Stages the record with the profile's sign-in of the account and starts
// its upload; the answer to send back. Runs off the main thread: it reads
// the profile's sign-in.
QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, bool deduplicated);

} // namespace KVOperationLogUploadRequests
