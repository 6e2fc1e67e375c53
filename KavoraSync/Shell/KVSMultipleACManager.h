#pragma once
#include "KavoraSync/Engine/MainSyncController.h"
#include "CommonSources/MessageSending/MessageSendingDelegate.h"

#include <QDateTime>
#include <QVariant>

#include <QString>
#include <functional>
#include <optional>
#include <memory>

class KavoraSyncUserController;
class MessageSendingModule;
class QTimer;

// The receiver of the file-manager extension's link: what the extension says
// goes on to the engine, but the answer to the support installation's
// question is the user's word in the monitor's box, so that type is dropped
// here whatever it says.
class KVSFinderLinkDelegate : public MessageSendingDelegate
{
public:
    explicit KVSFinderLinkDelegate(MessageSendingDelegate &engine) : mEngine(engine) {}
    void didReceiveIPCMessage(const QVariantList &message) override;

private:
    MessageSendingDelegate &mEngine;
};

// The account manager of one console user: every 3 seconds it reads the
// sync details the main application writes and, once they name an account
// and its sync folder, starts the sync cycle of that account and registers
// its objects in the per-user registry; when the details name another
// folder for the account (the account's folder moved), it stops the old cycle and starts it there. When
// the details file goes away while an account syncs (sync was disabled, the
// cycle found its folder gone, the account's password changed or it was
// cancelled), or the details name another account, it stops the cycle,
// notes the account in the unlinked-user file for the next start, unlinks
// this computer from it and ends the process with status 1. When the cycle
// has fresh storage details after a maintenance, the process ends with 0 to
// start over with them.
// It owns the two message links: to the monitor ("SyncDM<machine id><user>",
// sending to "SyncMD<machine id><user>") and to the file-manager extension
// ("SyncDF…", sending to "SyncFD…"). Both share one dispatcher, which acts on
// the main thread: pause, resume, ping and start of sync, the unlink and
// sync-disabled requests, the extension's greeting and its request for a
// folder, a change of the folders left out of sync (513) and the rebuild of
// the account's sync state (517), the quota recalculation (508) and the
// version history of a synced file (10), which the cycle hands to the
// versions tool.
// Before it ends the process for an unlink it unlinks this computer on the
// account's web service; when a process starts the account after such an
// unlink (the unlinked-user file is there) it links the computer again and,
// for the same account in the same folder or for another account, starts
// the cycle with a rebuild of the sync state; at any other start it asks the
// service whether the computer is still linked.
// The file-manager extension writes its process id into the file of key
// "FinderPidFile" whenever it starts; each account check reads it, and once
// an account syncs, an extension that started again (another id, or the file
// written anew) is pinged (25) so that it asks for the sync state again.
class KVSMultipleACManager : private MessageSendingDelegate
{
public:
    using ExitHandler = std::function<void(int status)>;

    KVSMultipleACManager(const QString &consoleUser, ExitHandler exitHandler, int accountWatchMs = 3000);
    ~KVSMultipleACManager() override;

    QString consoleUser() const;
    // One look at the sync details (the timer runs it).
    void checkAccount();
    MainSyncController *syncController() const { return mController.get(); }

    // Inbound message types.
    // The extension asks for the web page that shares an item of the sync
    // folder (9) or shows its folder (27); the engine answers with the
    // page's signed-in address under the same type.
    static constexpr int kShareItem = 9;
    static constexpr int kWebAccess = 27;
    static constexpr int kFileVersion = 10;
    static constexpr int kFinderReady = 15;
    static constexpr int kPingMessage = 25;
    static constexpr int kCreateSyncFolder = 41;
    static constexpr int kStartSync = 48;
    static constexpr int kUnlinkKavora = 49;
    static constexpr int kUnlinkSync = 50;
    static constexpr int kPauseSync = 502;
    static constexpr int kResumeSync = 503;
    static constexpr int kSyncDisabled = 506;
    static constexpr int kRecalculateQuota = 508;
    static constexpr int kPingSyncDaemon = 510;
    static constexpr int kSelectiveSyncModified = 513;
    static constexpr int kRestarted = 515;
    static constexpr int kReinitializeStart = 517;
    // The monitor's answer to the support installation's question before
    // the account syncs: [the sync user it was asked for, "Yes" or "No"];
    // taken from the monitor's link only.
    static constexpr int kVerifySyncAnswer = 519;
    // Outbound types of the file-manager extension's link.
    static constexpr int kSyncRootPath = 3;
    static constexpr int kAccountUnlinked = 20;
    static constexpr int kEngineStarted = 26;
    static constexpr int kLocalVolumes = 36;
    static constexpr int kExcludedFolders = 37;
    // The items this account shared from this computer (local paths), at
    // the greeting and after each share.
    static constexpr int kSharedItems = 38;
    // Outbound to the monitor.
    static constexpr int kSyncFolderCreated = 42;
    static constexpr int kAccountActive = 503;

    // The local paths of the items the account shared, from the shared-folder
    // database of the database folder; names that would lead out of the
    // sync folder are left out.
    static QStringList sharedItems(const QString &databaseFolder, const QString &owner, const QString &syncRoot);

private:
    void stopController();
    // The account was removed or another one set: stop, note the old one,
    // unlink this computer from it, end the process.
    void unlinkAccount(const QString &reason);
    void writeUnlinkedUser() const;
    // The versions tool of the console user ends at its next poll: the
    // versions it shows may belong to an account this process no longer
    // syncs (the first account of the process, an account switched or
    // removed).
    void endVersionsTool() const;
    void unlinkComputer() const;
    // Marks the account of the sync details unlinked in the sync unlink
    // file, so that its Devar Ereze page asks for the account's password
    // before it turns sync on here again.
    void recordAccountUnlinked() const;
    // Links the computer again after an unlink or at the first start after
    // an installation, and says whether the account's cycle must start with
    // a rebuild; nothing at a normal start.
    std::optional<bool> readStartUpMarkers(const MainSyncController::Account &account) const;
    // At a normal start: the monitor hears when the account's web service
    // no longer counts this computer as linked.
    void checkComputerLinked();
    void didReceiveIPCMessage(const QVariantList &message) override;
    void handleIPCResponseonMainThread(int type, const QVariant &payload);
    void answerFinderReady();
    // The file manager's extension learns which folder is the sync folder.
    void SendPathRootSet();
    void createFolder(const QString &path);
    // Asks the service for the item's page off the main thread and hands
    // the address to the extension; nothing for a path outside the folder.
    void openItemPage(int type, const QString &path);
    // The account of this process stops syncing; it starts again only with
    // StartSync (50) or never in this process (the others).
    void unlinkSync();
    void syncDisabled();
    // Reads the extension's process-id file and pings the extension when it
    // started again (after the first sighting) while an account syncs.
    void didFinderPIDChanged();

    QString mConsoleUser;
    ExitHandler mExit;
    QString mSyncRoot;
    QString mSyncUser;
    // Before the cycle, which uses it until its end.
    std::unique_ptr<KavoraSyncUserController> mUserController;
    std::unique_ptr<MainSyncController> mController;
    QTimer *mWatch = nullptr;
    std::unique_ptr<MessageSendingModule> mIPCWithMonitor;
    KVSFinderLinkDelegate mFinderDelegate{*this};
    std::unique_ptr<MessageSendingModule> mIPCWithFinder;
    bool mUnlinked = false;
    // The account's cycle was started (not waiting for, or skipped by, the
    // support installation's answer): the monitor's requests reach it.
    bool mCycleStarted = false;
    MainSyncController *startedCycle() const { return mCycleStarted ? mController.get() : nullptr; }
    // An account was started since the process began.
    bool mAccountStarted = false;
    QDateTime mFinderPIDfileDate;
    qint64 mFinderPid = 0;
};
