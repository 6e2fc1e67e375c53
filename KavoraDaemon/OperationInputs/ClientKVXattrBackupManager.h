#pragma once
#include "KavoraDaemon/OperationInputs/Backup.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KavoraUserData;
class LocalKavoraDBManager;

// The attribute lists of a backup store folder ("Backups.backupdb"): before
// the folder goes up, the "user." extended attributes of each entry and of
// the items directly inside it are written to a hidden list
// ".__<entry>.idxlist" (an XML property list: item name -> attribute name
// -> bytes) in a staging folder, and the lists are uploaded beside the
// folder on the server. After a restore of such a folder the lists that
// came back with it are read, their "user." attributes put back and the
// lists removed; names of any other namespace are refused.
//
// Every access to the user's files runs with the profile user's rights
// (the attributes are read and set as the file owner), links are never
// followed, and the staging folder belongs to that user.
class ClientKVXattrBackupManager
{
public:
    static constexpr int kAttempts = 5;
    static QString listFileName(const QString &entryName);
    // Whether a path names the list of an entry of a store folder: a
    // ".__<entry>.idxlist" directly inside a "Backups.backupdb".
    static bool isStoreAttributeList(const QString &path);

    explicit ClientKVXattrBackupManager(const QString &profile);

    void setAccount(const Backup::Account &account) { mAccount = account; }
    // The account's side of the uploads: its tool by account type (1 and 2
    // deduplicate), encoded secrets, server and port.
    void setAccount(const KavoraUserData &user, int accountType, const QString &proxyArgument);
    void setDeduplicating(bool value) { mDeduplicating = value; }
    // A backup to an attached drive: the lists go into the drive's store of
    // the account, and the destinations name places on the drive.
    void setLocalBackup(bool value) { mAccount.localBackup = value; }
    // The drive's database of a local backup, bound by the caller: the
    // lists written to the drive are recorded there, so that a restore from
    // the drive brings them back with the store.
    void setLocalDatabase(std::shared_ptr<LocalKavoraDBManager> database) { mLocalDatabase = std::move(database); }

    // Writes one list per entry of source into output. Both do nothing
    // when the profile user's rights cannot be taken.
    void storeXattributesForTimeMachine(const QString &source, const QString &output) const;
    // Puts the attributes back from the lists in folder and removes the
    // lists; the names refused (outside "user.").
    QStringList resetXattributesForTimeMachine(const QString &folder) const;
    // After a restore into location: the store folders of the restored
    // lists (their names as the engines report restored files, below
    // location) get their attributes back; trace gets the names refused in
    // each folder.
    void resetXattributesOfRestoredLists(const QString &location, const QStringList &lists,
                                         const std::function<void(const QString &)> &trace) const;
    // One store folder that came back: its attributes back from its lists,
    // trace told the names refused.
    void restoreXattributes(const QString &folder, const std::function<void(const QString &)> &trace) const;
    // Lists the folder's ".idxlist" files in "source.txt" and uploads them to
    // destination, up to five attempts; true when one succeeded.
    bool backupFile(const QString &folder, const QString &destination) const;

    // The store folder an entry of a backup set names or lies in (the
    // "Backups.backupdb" inside it, or the nearest enclosing folder of that
    // name); empty when there is none.
    static QString timeMachineFolderForPath(const QString &path);
    // After a backup of the set: the lists of every store folder among its
    // entries are staged in the daemon's folder of the account, handed to
    // the profile's user, and uploaded where destinationFor places each
    // store; trace gets one line per store. The lists of a local backup
    // are in the drive's database when it returns.
    void backupListsOfSet(const QStringList &set, const std::function<QString(const QString &)> &destinationFor,
                          const std::function<void(const QString &)> &trace) const;

private:
    QString mProfile;
    KavoraEngineCredentials mOwner;
    Backup::Account mAccount;
    bool mDeduplicating = false;
    std::shared_ptr<LocalKavoraDBManager> mLocalDatabase;
};
