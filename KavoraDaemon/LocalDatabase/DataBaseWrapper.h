#pragma once
#include <QMutex>
#include <QString>

namespace kavora::daemon {

// The daemon's side of the local-backup databases on backup destinations:
// merges the closed ".trt" journals a local backup leaves in a database
// folder into the folder's master database of the account.
class DataBaseWrapper
{
public:
    // Posted in the daemon, with the account as "UserName", after a call that
    // looked at one or more ".trt" files, whatever came of them.
    static inline const QString kUpdateRestoreView = QStringLiteral("updateRestoreView");

    DataBaseWrapper();

    void setIsDedupServer(bool value) { mIsDedupServer = value; }

    // folder: the database folder with its trailing "/". Every ".trt" file
    // in it with the journal layout is merged and then deleted; a file that
    // cannot be merged stays for the next call. True when at least one was
    // merged; false at once when another merge runs anywhere in the daemon.
    // Either way, kUpdateRestoreView follows when a ".trt" file was there.
    bool updateMasterDataBase(const QString &folder, const QString &user);

private:
    QMutex mLock;
    bool mIsDedupServer = false;
};

} // namespace kavora::daemon
