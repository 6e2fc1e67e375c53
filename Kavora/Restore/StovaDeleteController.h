#pragma once
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "Kavora/Restore/KVDeviceCommand.h"

namespace kavora::app {
class StovaSearchController;
}

// Moves items of the account (a device's on a deduplicated account) into
// its trash with the storage tool, or, for the trash page, items of the
// trash back to their place or out of it for good ("/" the whole trash).
// One controller serves one run; the
// tool runs off the window's thread and the outcome comes back on the
// controller's thread, always: deleted items and the failure text (empty
// when every item went).
//
// A deletion from a drive's backup (startLocalDelete) looks the chosen
// files up in the drive's database first, through the daemon, and sends
// the daemon's deletion only the entries that database holds, with the
// chosen folders, which the daemon checks itself; a choice of which nothing
// is found sends none.
class StovaDeleteController : public QObject
{
    Q_OBJECT
public:
    explicit StovaDeleteController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // The account keeps the newer server database: its trash is emptied as
    // one, without a device.
    void setIsNewDBStovaUser(bool newDatabase) { mIsNewDBStovaUser = newDatabase; }
    // KVDeviceCommand::DeleteItems (the default), DeleteFromTrash or MoveToOriginal.
    void setOperation(int operation) { mOperation = operation; }
    // Item paths (no leading "/").
    void startDeletion(const QStringList &items);

    // Gives the run up (the window closes, the account signs out): a tool
    // that has not started never starts, a running one is ended, a drive's
    // deletion sends nothing more to the daemon (what the daemon already
    // took it finishes). The run answers once, with what it got done and
    // KVDeviceCommand::kCancelledText.
    void cancelDelete();
    bool isCanceled() const { return mDeletionCancel; }
    // From the start until the run has answered.
    bool isRunning() const { return mRunning; }

    // The items the tool's lines name as done ("op" "deleted" or "moved").
    static QStringList deletedItems(const QString &output);

    using DaemonSender = std::function<void(const QVariantMap &message)>;
    void setDaemonSender(DaemonSender send) { mDaemonSender = std::move(send); }
    // deletion: the daemon's "DeleteFilesFromDB" data without its
    // "deleteArray" ("Drive" names the drive); folders and files: item
    // paths (no leading "/"). The outcome comes as deletionFinished: the
    // items the daemon took out, and the failure, which also names the
    // chosen files the drive's database did not hold.
    void startLocalDelete(const QVariantMap &deletion, const QStringList &folders, const QStringList &files);
    // The daemon's answers: of the look-up ("LocalRestoreSearch") and of the
    // deletion ("DeleteFilesFromDB"); another request's are dropped.
    void didReceiveLocalSearchAnswer(const QVariantMap &answer);
    void didReceiveLocalDelete(const QVariantMap &answer);

signals:
    void deletionFinished(const QStringList &deleted, const QString &failure, StovaDeleteController *controller);

private:
    void lookUpNextFiles();
    void searchDidFinishSuccessfully();
    void fireLocalDelete();
    QString notFoundReason() const;
    void finish(const QStringList &deleted, const QString &failure);

    DaemonSender mDaemonSender;
    QVariantMap mLocalDeletion;
    QStringList mFolderSetFordelete;
    // The chosen files not looked up yet, those of the look-up under way,
    // and those it found.
    QStringList mFileSetForDelete;
    QStringList mAskedFiles;
    QSet<QString> mFoundFiles;
    // What goes to the daemon ("/" first, a folder's "/" at its end), and
    // the files the drive's database did not hold.
    QStringList mDeleteItems;
    QStringList mNotFound;
    kavora::app::StovaSearchController *mLookup = nullptr;

    QVariantMap mUserDetails;
    QString mDeviceId;
    bool mIsNewDBStovaUser = false;
    int mOperation;
    std::shared_ptr<KVDeviceCommand::Canceller> mToolRun;
    bool mRunning = false;
    bool mDeletionCancel = false;
    // The drive's deletion went to the daemon, which finishes it.
    bool mLocalDeleteSent = false;
};
