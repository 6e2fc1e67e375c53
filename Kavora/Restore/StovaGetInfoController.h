#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Asks the storage tool for the properties of one item of the account:
// its creation, modification and access times, size and number of files.
// For a local backup on a drive it asks the daemon, which reads the drive's
// database (the application holds no key to it). One controller serves one
// request; the tool runs off the window's thread and the answer comes back
// on the controller's.
class StovaGetInfoController : public QObject
{
    Q_OBJECT
public:
    explicit StovaGetInfoController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // A deduplicated account's name of the computer shown for its top folder.
    void setLocalNickName(const QString &name) { mLocalNickName = name; }
    void setIsDedupServer(bool dedup) { mIsDedupServer = dedup; }
    // The drive of a local request and how a request reaches the daemon.
    void setLocalDrive(const QString &drive) { mLocalDrive = drive; }
    void setDaemonSender(std::function<void(const QVariantMap &)> sender) { mDaemonSender = std::move(sender); }
    // The item path (a leading "/" is dropped).
    void getInfoForPath(const QString &path);
    // The item path ("/" first) of the local drive's backup, with the
    // restore set's is-file flag: a file's size and date, or a folder's
    // total size and file count.
    void getLocalInfoForPath(const QString &path, bool isFolder);
    // The daemon's "LocalRestoreProperties" answers: the one for this
    // controller's request is reported, the others are not its own.
    void queryFinishedWithOutput(const QVariantMap &answer);
    QString pathForItem() const { return mPathForItem; }

    // {"CreationTime", "ModificationTime", "AccessTime", "FileSize",
    // "FileCount"}, each present when a line gave it; a line that gives
    // several counts for the first of them only, a later line of the same
    // one replaces it.
    static QVariantMap parsePropertiesOutput(const QStringList &lines);

signals:
    void didFetchProperties(const QVariantMap &properties, const QString &path);
    void unableToFetchProperties(const QString &path, const QString &error);
    // A local request's answer: {"fileSize", "lastModifiedDate"} of a file
    // or {"fileSize", "FileCount"} of a folder; or why it failed.
    void FolderSizeCalculationDidFinishSuccessfully(StovaGetInfoController *controller, const QVariantMap &output);
    void FolderSizeCalculationDidFailWithError(const QString &error, StovaGetInfoController *controller);

private:
    QVariantMap mUserDetails;
    QString mDeviceId;
    QString mPathForItem;
    QString mLocalNickName;
    QString mLocalDrive;
    // The request as sent: its answer names it.
    QString mLocalRequestPath;
    bool mIsDedupServer = false;
    std::function<void(const QVariantMap &)> mDaemonSender;
};
