#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

// What the sync database asks of the sync cycle (the 5-second engine that
// decides what to transfer) and of its exclusion lists. The cycle implements
// it and registers itself with setSharedController(); until one is
// registered the database layer does without (no recounts, no sync root, no
// deduplication).
class SyncCycleServices
{
public:
    virtual ~SyncCycleServices() = default;

    static SyncCycleServices *sharedController();
    // Not owned; pass nullptr to unregister.
    static void setSharedController(SyncCycleServices *controller);

    // ---- state
    virtual bool isBackupGoingOn() const { return false; }
    virtual bool isRestoreGoingOn() const { return false; }
    virtual bool isAccountDedup() const { return false; }
    // The synced folder, absolute, without a trailing "/".
    virtual QString getKavoraSyncRootPath() const { return QString(); }
    virtual QString syncUserName() const { return QString(); }

    // ---- recounts of the pending transfers
    virtual void SetQueryMainDBforCountBackup(bool flag) { Q_UNUSED(flag); }
    virtual void GetTotalCountAndTotalSizeOfBackupFiles() {}
    virtual void SetQueryMainDBforCountRestore(bool flag) { Q_UNUSED(flag); }
    virtual void GetTotalCountAndTotalSizeOfRestoreFiles() {}

    // ---- totals handed over by the count questions
    virtual void SetTotalBackupCount(qint64 count) { Q_UNUSED(count); }
    virtual void SetTotalBackupSize(qint64 size) { Q_UNUSED(size); }
    virtual void ResetNecessaryVariablesForBackup() {}
    virtual void SetQueriedForBackup(bool flag) { Q_UNUSED(flag); }
    virtual void SetTotalRestoreCount(qint64 count) { Q_UNUSED(count); }
    virtual void SetTotalRestoreSize(qint64 size) { Q_UNUSED(size); }
    virtual void ResetNecessaryVariablesForRestore() {}
    virtual void SetQueriedForRestore(bool flag) { Q_UNUSED(flag); }

    // ---- requests
    virtual void queryMainDB(const QVariant &argument) { Q_UNUSED(argument); }
    virtual void setOfflineDeleteRenamedFileInfo(const QVariant &info) { Q_UNUSED(info); }

    // ---- exclusion lists
    // Relative path to reference id of downloads served by a local copy.
    virtual QVariantMap DedupRestoreSet() const { return QVariantMap(); }
    virtual void addToAvoidBackup(const QString &relativePath) { Q_UNUSED(relativePath); }
    virtual void addToDedupRestore(const QVariantMap &entries) { Q_UNUSED(entries); }
    virtual void WriteDedupSyncDownLog(const QString &text) { Q_UNUSED(text); }

    // Asks for a recount of pending uploads (and downloads) when one runs.
    static void requestBackupRecount(bool onlyWhenRunning = true);
    static void requestRestoreRecount();
};
