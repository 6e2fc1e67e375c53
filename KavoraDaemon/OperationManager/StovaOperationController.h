#pragma once
#include "KavoraDaemon/OperationManager/StovaSessionController.h"

#include <memory>

class LocalKavoraDBManager;
class ThumbnailOperationManager;

// One classic online backup of a storage-tool account for one profile,
// started by a "BackupRestore" start message with JobType "IntBackup": it
// builds and starts its operation manager on the profile's backup set,
// routes pause, resume, stop and bandwidth changes to it, and reports the
// run (messages, session log with its summary, log-index record, notice).
class StovaOperationController : public StovaSessionController
{
    Q_OBJECT
public:
    using StovaSessionController::StovaSessionController;

    void setIsTimerBackup(bool timer) { mIsTimerBackup = timer; }
    // Why the next stop comes, marked by the daemon before it stops the run:
    // the set changed (a timer-started run is marked so from its start),
    // for a "Verify Now" request or changed exclusion settings. The cancel
    // text of the summary names the cause.
    void setIsBackupSetChange(bool changed) { mIsBackupSetChange = changed; }
    void setIsVerifyNowButtonClicked(bool clicked) { mIsVerifyNowButtonClicked = clicked; }
    void setIsExcludeModified(bool modified) { mIsExcludeModified = modified; }
    // The summary's cancel text for these causes.
    static QString cancelReasonFor(bool backupSetChange, bool verifyNow, bool excludeModified, bool timerBackup);
    // Whether a failed run with these counts is a partial success ("Success*"):
    // some files failed, but no more than limit percent of those tried, and
    // the server was reachable.
    static bool isPartialSuccess(int failed, int done, const QString &error, double limit);
    // Builds the manager and starts the backup; false, with the reason
    // traced, when nothing could start (the job then ends at once).
    bool backupInitialise();
    // The account's folder of this computer, "/" first.
    static QString mpcNameForAccount(const QString &account);

    QString jobType() const override { return QStringLiteral("IntBackup"); }
    bool servesDeduplicatedAccounts() const override { return true; }
    void stopProcess() override;
    void bandwidthThrottleChange(const QString &value) override;
    // A volume that holds part of the set went away: its files may be
    // missing from the run, which the run's end notes.
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override;

    void operationDidStart(StovaOperationManager *manager) override;
    void bandwidthThrottleValueDidChanged(const QString &value, const QString &key) override;
    void backupsetSizeCalculationDidFinishSuccessfully() override;
    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager) override;
    void operationDidReceiveErrors(const QString &text, const QString &file, StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidFailWithError(const QString &error, StovaOperationManager *manager) override;
    void operationDidFailWithOverQuota(const QString &error) override;
    void operationDidCancel(StovaOperationManager *manager) override;

protected:
    // What a backup to a drive or device does differently: where the files
    // go, which set it takes, how its records and summaries name it.
    virtual QString destinationFolder() const { return mpcName(); }
    virtual void configureManager(StovaOperationManager &) {}
    virtual QString backupSetPathKey() const { return QStringLiteral("BackupsetPath"); }
    virtual QString operationName() const { return QStringLiteral("Backup"); }
    virtual QString operationCode() const { return QStringLiteral("1"); }
    virtual QString presentPlace() const { return QStringLiteral("account"); }
    // The attribute lists of the set's store folders go into the backup's
    // own store on a drive rather than to the account.
    virtual bool keepsListsOnDrive() const { return false; }
    // The drive's database those lists are recorded in, bound for them, so
    // that a restore from the drive brings them back; none by default.
    virtual std::shared_ptr<LocalKavoraDBManager> listsDatabase() { return nullptr; }
    // What the summary of a cancelled run says, and whether the end message
    // tells the application that the stop was not the user's.
    virtual QString cancelReason();
    virtual bool stoppedForChange() const { return mIsBackupSetChange; }
    // A line the summary of a failed run gets before its counts.
    virtual QString failureNote() const { return {}; }
    QString mpcName() const;

private:
    QVariantMap summaryDictionary(const Counts &c) const;
    void writeSummaryLines(const Counts &c, bool withFailures);
    // The note that volumes of the set went away, when some did.
    void writeEjectedNote(const QString &suffix, const QString &before);
    void backupXattributes();
    // What the run sent now counts in the account's used space, as after a
    // backup run as an operation, so the quota checks of the next runs and
    // the application see it.
    void updateQuotaAfterBackup(const Counts &c) const;
    void initThumbnails();
    // The account's own limit of failed files, in percent, for a partial
    // success; 5 when it has none.
    double failureNoticeLimit() const;

    QStringList mBackupSetFiles;
    QStringList mEjectedVolumes;
    std::shared_ptr<ThumbnailOperationManager> mThumbnails;
    QString mCurrentBandWidthKey;
    bool mIsTimerBackup = false;
    bool mIsBackupSetChange = false;
    bool mIsVerifyNowButtonClicked = false;
    bool mIsExcludeModified = false;
};
