#pragma once
#include "KavoraDaemon/Enumeration/FSWatcher.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/SerialQueue.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class KavoraStovaCDPBackupController;

// Turns the kernel's file changes in one profile's backup set into change
// records for continuous backup: {"Type", "data", "backUpType"}, where
// "Type" is "Creation", "Content_Modified", "Rename", "FolderMove" or
// "Delete" and "data" holds "filePath", "newPath" (renames and moves),
// "LMD", "fileSize" and "isFolder". Each record goes to the main controller.
//
// One controller per account user and profile (Linux login user). startCDP
// builds the watch list from the backup set and watches on a thread of its
// own; changes are classified one at a time, in arrival order, on the
// serial queue "eventQueue". When the kernel lost changes, every entry of
// the set comes back as a "FolderMove", so that it is looked at whole.
// Stopping is final: a new controller watches again.
class CDPController : public FSWatcherDelegate, public std::enable_shared_from_this<CDPController>
{
public:
    CDPController(const QString &userName, const QString &profileName, const QString &bckUpType, bool fromStova);
    ~CDPController() override;

    void setMainController(KavoraStovaCDPBackupController *controller) { mainController = controller; }
    // false: inotify only.
    void setAllowFanotify(bool allow) { mAllowFanotify = allow; }

    // Builds the watch list and starts watching on a thread of its own.
    void startCDP();
    void stopCDP();
    bool isCDPStopped() const { return mIsCDPStopped; }
    // Which kernel source watches; None until it is open.
    KernelFileEvents::Source source() const { return mSource; }

    // The backup-set list of the account and profile.
    QStringList backupSetArchiveCleanup() const;

    // FSWatcherDelegate.
    void eventOccured(const FSData &data) override;
    void watchingWith(KernelFileEvents::Source source) override;

    // Classification of one change (on the event queue).
    void filterEvents(const FSData &data);
    // Waits until every change handed in so far is classified.
    void drainEvents();

    // Rule helpers.
    bool checkForVolume(const QString &path) const;
    // The rule helpers look at the item with the profile's user's rights
    // (an item that user cannot reach is excluded, and a root daemon that
    // cannot take those rights excludes everything).
    static bool isCaseSenstiveFileExist(const QString &path, const KVProfileAccess &access);
    static bool shouldExcludeSymbolicLink(const QString &path, const KVProfileAccess &access);
    bool shouldExcludeFile(const QString &path) const;
    bool shouldExcludeFromEnumeration(const QString &path) const;
    bool shouldReenumerateForExcludedFolder(const QVariantMap &details) const;
    // {"LMD", "filePath", "fileSize", "isFolder"}.
    static QVariantMap getFileDetails(const QString &path, const KVProfileAccess &access);
    // "MM-dd-yyyy HH:mm:ss" in local time.
    static QString ConvertToString(const QDateTime &date);
    void createFileAndFolderlist(const QStringList &backupSet);

private:
    void startFolderWatch(const QStringList &backupSet);
    QStringList daemonFolders() const;
    void updateCDP(const QString &type, const QVariantMap &details);
    void recordDroppedEvents();
    void classifyRename(int type, const QString &p1, const QString &p2);
    void classifyRemoval(int type, const QString &p1, const QString &p2);
    void classifyNotUtf8(const FSData &data);
    bool isTemporaryFolderPath(const QString &path) const;
    bool takeMovedOnArrival(const QString &path);
    // Whether the profile's user can reach the item's place (a change in a
    // folder that user cannot enter is none of the profile's changes).
    bool isVisibleToProfile(const QString &path) const;
    // Read with the profile user's rights, so a link leads only where
    // that user may look.
    bool isTemporaryFileOfProfile(const QString &path) const;
    bool shouldExcludeSymbolicLink(const QString &path) const { return shouldExcludeSymbolicLink(path, mAccess); }
    QVariantMap getFileDetails(const QString &path) const { return getFileDetails(path, mAccess); }

    QString profileName;
    QString userName;
    // The profile's user, whose rights every look at a changed item takes.
    KVProfileAccess mAccess;
    std::unique_ptr<FSWatcher> mWatcher;
    mutable std::mutex mSetLock; // the three below
    QSet<QString> mFoldersInBackupSet;
    bool mRootVolIsInBackupSet = false;
    QSet<QString> mFilesInBackupSet;
    KavoraStovaCDPBackupController *mainController = nullptr;
    QString bckUpType;
    std::atomic<bool> mIsCDPStopped{false};
    std::unique_ptr<SerialQueue> filesystemEventQueue;
    bool isCDPFromStovaAccount = true;
    bool mAllowFanotify = true;
    std::atomic<KernelFileEvents::Source> mSource{KernelFileEvents::Source::None};
    // Paths of items that moved into the set and on again before their
    // change was read (event queue only).
    QSet<QString> mMovedOnArrivals;
};
