#pragma once
#include <QString>
#include <memory>

class MainSyncController;
class QTimer;

// The account manager of one console user: every 3 seconds it reads the
// sync details the main application writes and, once they name an account
// and its sync folder, starts the sync cycle of that account and registers
// its objects in the per-user registry; when the details name another
// account it stops the old cycle first.
// The two message links (file-manager extension and monitor) do nothing
// yet: the message dispatcher comes later.
class KVSMultipleACManager
{
public:
    explicit KVSMultipleACManager(const QString &consoleUser, int accountWatchMs = 3000);
    ~KVSMultipleACManager();

    QString consoleUser() const;
    // One look at the sync details (the timer runs it).
    void checkAccount();
    MainSyncController *syncController() const { return mController.get(); }

private:
    void stopController();

    QString mConsoleUser;
    QString mSyncUser;
    std::unique_ptr<MainSyncController> mController;
    QTimer *mWatch = nullptr;
};
