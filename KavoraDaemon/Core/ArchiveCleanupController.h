#pragma once
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DataBaseController;
class KavoraDaemonController;

// The daemon's side of archive cleanup for one profile: on the
// application's request it lists the account's files under the backup set
// that are gone from the disk (the file database writes the lists) and
// says when the list is ready; once the application has deleted them on the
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

private:
    QStringList backupSetForCleanup() const;
    bool writeList(const QStringList &entries);
    void report(bool written);

    KavoraDaemonController *mMainController = nullptr;
    std::shared_ptr<DataBaseController> mDbController;
    QString mProfileName;
    QString mUserName;
    std::atomic<bool> mShouldStopCleanupOperation{false};
    std::atomic<bool> mIsCleanupInProgress{false};
};
