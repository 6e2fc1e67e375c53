#pragma once
#include <QString>
#include <QVariantMap>

// Whether a page shows the summary of an operation that ended. The daemon
// sends every end of the account's operations to every application signed
// in to the account, whichever desktop user started them, and says in
// operationData's "shouldShowDisplaySummary" whether the operation wants
// one (not for scheduled ones, nor those started from the dashboard or
// stopped by the system); only the desktop user that started it sees it.
class KVOperationSummary
{
public:
    KVOperationSummary() = delete;

    // True when the report's "profileName" is the signed-in profile and
    // its operationData's "shouldShowDisplaySummary" reads as true ("1",
    // "YES", true; "0", empty or missing reads as false).
    static bool shouldDisplaySummaryForOperationWithDetails(const QVariantMap &report, const QString &loggedInProfile);
};
