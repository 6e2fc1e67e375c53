/*
 * Passes one lock check on to whichever of the two backup pages exists at that moment, and ties a
 * reload callback to a session-wide notice for as long as the object lives.
 */
#include "Kavora/Shell/KVBackupSetLocks.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Platform/DistributedNotificationCenter.h"

KVBackupSetLocks::KVBackupSetLocks(std::function<BackupViewController *()> onlinePage, std::function<LocalBackupViewController *()> localPage,
                                   std::function<void()> reloadPreferences, QObject *parent)
    : QObject(parent), mOnlinePage(std::move(onlinePage)), mLocalPage(std::move(localPage))
{
    mReloadObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("ReloadPreferences")),
        [reload = std::move(reloadPreferences)](const QString &, const QString &, const QVariantMap &) { reload(); });
}

KVBackupSetLocks::~KVBackupSetLocks()
{
    // The observer's closure holds the shell's reload callback, so it is taken out before the
    // object goes; a later notice would otherwise run a callback into a shell that may be gone.
    DistributedNotificationCenter::defaultCenter()->removeObserver(mReloadObserver);
}

void KVBackupSetLocks::checkFoBackupsetLock()
{
    if (BackupViewController *online = mOnlinePage())
        online->checkFoOnlineBackupsetLock();
    if (LocalBackupViewController *local = mLocalPage())
        local->checkFoLocalBackupsetLock();
}
