#pragma once
#include <QObject>

#include <functional>

class BackupViewController;
class LocalBackupViewController;

// The dashboard's locks of the two backup sets ("Default BackupSet" and
// "LocalBackupSet" in the account's lock file), applied together to the
// online and the local backup page: each page's Change... button, its tip
// and its lock image. The pages come and go with the sign-ins, so they are
// asked for at each check. A "ReloadPreferences" notice (the settings
// saved, here or by another program of the session) has the shell reload
// what it shows from the settings, the locks among them. Window's thread only.
class KVBackupSetLocks : public QObject
{
    Q_OBJECT
public:
    KVBackupSetLocks(std::function<BackupViewController *()> onlinePage, std::function<LocalBackupViewController *()> localPage,
                     std::function<void()> reloadPreferences, QObject *parent = nullptr);
    ~KVBackupSetLocks() override;

    // Reads the lock file and shows both pages locked or not; each page
    // keeps its flag, by which it refuses changes to its set.
    void checkFoBackupsetLock();

private:
    std::function<BackupViewController *()> mOnlinePage;
    std::function<LocalBackupViewController *()> mLocalPage;
    int mReloadObserver = 0;
};
