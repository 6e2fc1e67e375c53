#pragma once
#include "KavoraSync/Engine/SyncRunCycle.h"

#include <QStringList>

// The rows a recorder holds below a folder, as the cycle's look-up in the
// database answers them.
inline QStringList rowsBelow(const QStringList &rows, const QString &relativeFolder)
{
    QStringList below;
    for (const QString &row : rows) {
        if (row.startsWith(relativeFolder + QLatin1Char('/')))
            below.append(row);
    }
    return below;
}

// A cycle of a run's test that answers what every run asks (SyncRunCycle)
// by doing nothing; each test's recorder overrides what it looks at.
template <class RunCycle>
class QuietRunCycle : public RunCycle
{
public:
    void handleFileChange(const QString &, const SyncFileRecord *) override {}
    void reportTransferEnd(const StovaBackupManager &, StovaBackupManager::Outcome) override {}
    void askServerAddressAgain() override {}
    void reactToAccountError(const QString &) override {}
    void requestQuota(bool) override {}
    void startPushing(const QString &, const QString &, const QString &) override {}
    void writeResultsSoon() override {}
    void showActivity(const QString &) override {}
    void endActivity(const QString &) override {}
    void showNotice(const QString &) override {}
};
