#pragma once
#include "MessageSendingDelegate.h"

#include <QString>
#include <functional>
#include <memory>

class MainSyncController;
class MessageSendingModule;
class QTimer;

// The account manager of one console user: every 3 seconds it reads the
// sync details the main application writes and, once they name an account
// and its sync folder, starts the sync cycle of that account and registers
// its objects in the per-user registry; when the details name another
// account it stops the old cycle first. When the details file goes away
// while an account syncs (sync was disabled, or the cycle found its folder
// gone) it stops the cycle, notes the account in the unlinked-user file for
// the next start and ends the process with status 1.
// It owns the link to the monitor ("SyncDM<machine id><user>", sending to
// "SyncMD<machine id><user>"): the status keeper's messages go out on it, and
// the monitor's ping (510) is answered with the current status, its pause
// (502) and resume (503) pause and resume the cycle. The other inbound
// messages and the file-manager extension's link do nothing yet: the rest of
// the message dispatcher comes later.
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

    static constexpr int kPauseSync = 502;
    static constexpr int kResumeSync = 503;
    static constexpr int kPingSyncDaemon = 510;

private:
    void stopController();
    // The account was removed: stop, note it, end the process.
    void unlinkRemovedAccount();
    void didReceiveIPCMessage(const QVariantList &message) override;

    QString mConsoleUser;
    ExitHandler mExit;
    QString mSyncRoot;
    QString mSyncUser;
    std::unique_ptr<MainSyncController> mController;
    QTimer *mWatch = nullptr;
    std::unique_ptr<MessageSendingModule> mIPCWithMonitor;
};
