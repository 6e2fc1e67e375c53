#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "KavoraDaemon/Core/ArchiveCleanupRuns.h"

#include <atomic>
#include <memory>

class DataBaseController;
class KavoraDaemonController;

// The daemon's side of archive cleanup for one profile: on the
// application's request it lists the account's files under the backup set
// that are gone from the disk (the file database writes its lists, and an
// old listing the account still keeps writes its own beside them) and
// says when the lists are ready; once the application has deleted them on the
// account and names the processed list, their rows leave the cleanup table.
class ArchiveCleanupController
{
public:
    void setMainController(KavoraDaemonController *controller) { mMainController = controller; }
    void setDbController(std::shared_ptr<DataBaseController> database) { mDbController = std::move(database); }
    void setProfileName(const QString &profile) { mProfileName = profile; }
    void setUserName(const QString &user) { mUserName = user; }
    QString userName() const { return mUserName; }
    QString profileName() const { return mProfileName; }
    void setShouldStopCleanupOperation(bool stop) { mShouldStopCleanupOperation = stop; }
    bool isCleanupInProgress() const { return mIsCleanupInProgress; }
    // The claim of the run that lists now: given back before its end is
    // reported, so the application's next request after "FetchComplete"
    // finds the lists free.
    void setRunClaim(std::shared_ptr<ArchiveCleanupRuns::Claim> claim) { mRunClaim = std::move(claim); }

    // Lists the candidates of the whole backup set; reports "FetchComplete"
    // or "Error" to the application when asked.
    void performCleanupForArchiveCleanup(bool report);
    // The same for the given items of the backup set; always reports.
    void performSelectiveCleanupForArchiveCleanup(const QStringList &items);
    // The application has deleted what the list names: those files leave
    // the cleanup table and the list is removed.
    void completeCleanupOperationForFilePath(const QString &path);

    // The files a restore-delete took off the account, from the list the
    // application left in the profile's home: one path a line, or for
    // accounts of type 0 a property list from computer name to paths, of
    // which only mpcName's count (the cleanup table holds this computer's
    // files). The list is read with the profile's rights and removed,
    // whatever it held. serverPaths, when given, gets every computer's
    // paths of type 0 as the server holds them ("/<computer><path>").
    static QStringList takeRestoreDeletedPaths(const QString &profile, const QString &user, int accountType,
                                               const QString &mpcName, QStringList *serverPaths = nullptr);

    // The archive cleanup of an older account from its listing database
    // ("ArchiveCleanupListing"): request data "Entries", the backup-set
    // entries as local paths (a folder's ending in "/"). The files the
    // listing holds under them are considered; those gone from the disk,
    // looked at with the profile's rights, are written as local paths, one
    // a line, to the profile's cleanup list ("CleanupPlist"), no link on the
    // way followed. Answer data: "Status" "Success" with "Considered" and
    // "Listed" (the counts), "NoListing" when the account keeps none (the
    // application then lists the account itself), or "Failed" with
    // "Reason" (also while another cleanup run of the profile and account
    // goes: the list is theirs alone).
    static inline const QString kListingMessageName = QStringLiteral("ArchiveCleanupListing");
    static QVariantMap olderAccountListingAnswer(const QVariantMap &request, const QString &account, const QString &profile);

private:
    QStringList backupSetForCleanup() const;
    bool writeList(const QStringList &entries);
    // The account's old listing, when it keeps one, adds its files under
    // the entries to the profile's old-listing lists, made afresh.
    void checkfilesToDeleteForOldDB(const QStringList &entries);
    void report(bool written);

    KavoraDaemonController *mMainController = nullptr;
    std::shared_ptr<DataBaseController> mDbController;
    QString mProfileName;
    QString mUserName;
    std::atomic<bool> mShouldStopCleanupOperation{false};
    std::atomic<bool> mIsCleanupInProgress{false};
    std::shared_ptr<ArchiveCleanupRuns::Claim> mRunClaim;
};
