#pragma once
#include "KVAccountErrors.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The desktop notice at the end of a classic backup: its file counts, or
// why it did not run to its end. The user chooses in their notification
// settings whether backups end with a notice, and the account's
// administrator can switch notices off.
namespace KVClassicEndNotice {

struct Outcome
{
    bool cancelled = false;
    bool connectionLost = false;
    int successCount = 0;
    int failureCount = 0;
    int inSyncCount = 0;
    int totalCount = 0;
    // Set when a scheduled run stopped at its cut-off time.
    QDateTime cutoff;
    // The account error the run ended on, if any.
    KVAccountErrors::Finding accountError;
};

// The notice's details; empty when no notice is to be shown.
QVariantMap details(const QString &account, const QString &profile, const Outcome &outcome);

} // namespace KVClassicEndNotice
