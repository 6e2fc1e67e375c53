#pragma once
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class RelayBackupManager;

// Receives the relay uploader's results, on the uploader's thread.
class RelayBackupHandlerProtocal
{
public:
    virtual ~RelayBackupHandlerProtocal() = default;
    // {"filename": the relative path of the list}
    virtual void RelayBackupSucessfullUpload(const QVariantMap &record, RelayBackupManager *uploader)
    {
        Q_UNUSED(record);
        Q_UNUSED(uploader);
    }
    // The relay's "ERROR" reply as received.
    virtual void RelayBackupPartialUpload(const QVariantMap &reply, RelayBackupManager *uploader)
    {
        Q_UNUSED(reply);
        Q_UNUSED(uploader);
    }
    // {"errorNumber", "errDec"} of the failed connection.
    virtual void RelayBackupFailedToUpload(const QVariantMap &record, RelayBackupManager *uploader)
    {
        Q_UNUSED(record);
        Q_UNUSED(uploader);
    }
    virtual void RelayBackupFinishedSucessFullForGivenList(RelayBackupManager *uploader) { Q_UNUSED(uploader); }
};

// Uploads files of the sync folder without the storage tool: each file's
// bytes in one HTTPS POST to the relay server's "/stova/postFile", one file
// after another on a thread of its own, each result to the delegate. The
// account's credentials travel in the request's headers over verified TLS,
// never in its address; a relative path that would lead out of the sync
// folder is skipped like an unreadable file.
class RelayBackupManager
{
public:
    RelayBackupManager() = default;

    void setDelegate(RelayBackupHandlerProtocal *delegate) { mDelegate = delegate; }
    // "syncUser", "syncPasswd", "SyncStovaWebServer", "RelayServer".
    void setAccountDetails(const QVariantMap &details);
    void setBackupFileList(const QStringList &relativePaths) { mBackupFileList = relativePaths; }
    void setSyncRoot(const QString &root) { mSyncRoot = root; }
    void setTls(const QSslConfiguration &tls) { mTls = tls; }
    void setProxySettingsFile(const QString &file) { mProxySettingsFile = file; }

    QString syncUserName() const { return mSyncUserName; }
    QString syncStovaWebServer() const { return mSyncStovaWebServer; }
    QString relayServer() const { return mRelayServer; }
    QStringList backupFileList() const { return mBackupFileList; }

    // Runs the current list once on a new thread and returns.
    void startBackup();
    void ExecuteBackup() { sequencialUploadFiles(mBackupFileList); }
    void sequencialUploadFiles(const QStringList &relativePaths);
    // The file's bytes; empty when it cannot be opened.
    static QByteArray getFileContentFromPath(const QString &fullPath, bool *opened = nullptr);
    // The sync folder's path of a relative path; empty for one that leads out.
    QString CreateFullPathByAppendingSyncRoot(const QString &relativePath) const;

private:
    RelayBackupHandlerProtocal *mDelegate = nullptr;
    QString mSyncUserName;
    QString mSyncUserPasswd;
    QString mSyncStovaWebServer;
    QString mRelayServer;
    QStringList mBackupFileList;
    QString mSyncRoot;
    QSslConfiguration mTls = QSslConfiguration::defaultConfiguration();
    QString mProxySettingsFile;
};
