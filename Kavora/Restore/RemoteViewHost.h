#pragma once
#include <QString>
#include <QVariantMap>

class RestoreRequestingPage;

// What the restore page's device check asks of the main controller and the
// sign-in form.
class RemoteViewHost
{
public:
    virtual ~RemoteViewHost() = default;

    // The signed-in (or signing-in) account's user details: name, server,
    // scrambled password and key.
    virtual QVariantMap accountUserDetails() const = 0;
    virtual bool isAutoLogin() const = 0;
    // The device question is settled: the sign-in completes.
    virtual void performLoginOnAdoptSuccessful() = 0;
    virtual void loginValidationFailedWithError(const QString &text) = 0;
    virtual void disconnectAccount() = 0;
    // The storage tool reported the account cancelled.
    virtual void performLogOutOnAccountCancel() = 0;
    // Stops the account's work, signs it out and shows the reason on the
    // sign-in form.
    virtual void stopAllOpertaionOnMachineAdopt(const QString &text) = 0;
    // The private-key form with the given error text.
    virtual void showEncryptionKeyView(const QString &error) = 0;
    // The alert that the account's private key was refused, whose OK leads
    // to the key's form.
    virtual void ShowAlertForEncryptionVerification() {}
    // A message for the daemon; kept until the link is up.
    virtual void sendToDaemon(const QVariantMap &message) = 0;
    // A message that means something only now (a running job's Pause,
    // Resume or Stop): it goes while the link is up and is never kept for a
    // later link, where it would act behind the user's back or on a daemon
    // that no longer runs the job; false when it did not go.
    virtual bool sendToDaemonWhileLinked(const QVariantMap &message) = 0;
    // A core operation for the daemon (sent while the login-details file
    // exists); false when it was not sent.
    virtual bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) = 0;
    // The backup page enumerates the set of a new or adopted device.
    virtual void startEnumerationForNewDevice() = 0;
    // The tab list's restore mini box, shown while a restore runs, with its
    // percentage ("40 %").
    virtual void setRestoreMiniProgressHidden(bool) {}
    // A job of the account leaves the list of running ones.
    virtual void removeJob(const QString &) {}
    virtual void setRestoreMiniPercentage(const QString &) {}
    // The page that asked for the restore now running, or none (the
    // restore page's own, or no restore runs any more).
    virtual void restoreRequestedBy(const RestoreRequestingPage *) {}
    // Whether an online restore first asks the account web service that
    // this computer is trusted.
    virtual bool checksTrustedDevice() const { return false; }
    // A page of the product's web site (a path and query) in the browser.
    virtual void openServicePage(const QString &) {}
    // The trash page of the account's kind.
    virtual void displayTrashView() {}
    // Whether the account's server keeps the newer database (the sign-in
    // asks the storage tool).
    virtual bool isNewDBStovaUser() const { return false; }
    // The search page, reached from the restore page.
    virtual void displaySearchView() {}
    // Whether one of the user's schedules restores.
    virtual bool hasRestoreSchedule() const { return false; }
    // What of the signed-in account's running jobs holds a re-index of a
    // drive back, from one reading of the daemon's list: a scheduled job
    // that backs up (of any kind), else a backup to a drive however it
    // started (BackupViewController::reindexHold).
    enum class ReindexHold { None, ScheduledBackup, DriveBackup };
    virtual ReindexHold reindexHold() const { return ReindexHold::None; }
    // The scheduler page on its restore tab, without the backup-type choice.
    virtual void showRestoreScheduler() {}
    // The scheduler's summary of the next event again, as the daemon's
    // schedules stand now (a scheduled restore started or ended).
    virtual void displayNextSchedule() {}
    // A record of an operation the pages ran with the storage tool, for
    // the log page ("opType", "status", "TotalFileCount", ...).
    virtual void sessionLogInformation(const QVariantMap &) {}
    // The same operation for the account's logs ("opType", "status",
    // "startTime", "FileCount", "SuccessCount", "FailureCount").
    virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap &) {}
};
