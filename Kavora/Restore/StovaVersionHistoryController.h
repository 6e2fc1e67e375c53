#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "Kavora/Restore/LocalVersionHistory.h"

#include <functional>

// Lists the stored versions of one file of the account (or of its trash)
// with the storage tool, for the version panels. One controller serves
// one listing; the tool runs off the window's thread and the outcome comes
// back on the controller's thread. A file of a drive's or a Wi-Fi device's
// backup (the local-disk operation) is listed from that backup's database,
// which opens only with the daemon's key: the daemon reads it
// ("LocalRestoreVersions"), and its answer comes back through
// didReceiveLocalVersionsAnswer.
class StovaVersionHistoryController : public QObject
{
    Q_OBJECT
public:
    explicit StovaVersionHistoryController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The file's path on the account ("/" and the item path).
    void setFilePath(const QString &path) { mFilePath = path; }
    QString filePath() const { return mFilePath; }
    // The wrapped device id of a deduplicated account.
    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    void setIsDedup(bool dedup) { mIsDedup = dedup; }
    void setIsDedupTrash(bool trash) { isDedupTrash = trash; }
    void setIsStovaTrash(bool trash) { isStovaTrash = trash; }

    // The local-disk operation: the backup's drive (its mount point) and
    // the road of the daemon's request.
    void setMIsLocalDiskOperation(bool local) { mIsLocalDiskOperation = local; }
    void setDestination(const QString &drive) { mDestinationFolder = drive; }
    using DaemonSender = std::function<void(const QVariantMap &message)>;
    void setDaemonSender(DaemonSender send) { mDaemonSender = std::move(send); }

    void StartVersionHistory();
    // The daemon's answer of a local-disk listing; false (and dropped) when
    // it is another listing's.
    bool didReceiveLocalVersionsAnswer(const QVariantMap &answer);

    // One record per line the parser takes, in the tool's order:
    // {"fileVersion" (text), "fileSize" (display text), "sizeInBytes"
    // (number), "modificationDate" ("MM/dd/yyyy HH:mm:ss", the tool's
    // time of day), "FileName" (filePath)}. A line without a version number
    // is no record: it could not be restored.
    static QVariantList parseVersionOutput(const QString &output, const QString &filePath);
    // The tool's time ("yyyy/MM/dd HH:mm:ss" or "yyyy-MM-dd HH:mm:ss")
    // month first; a text of another form stays as it is.
    static QString monthFirstDate(const QString &toolDate);

signals:
    void StovaVersionHistoryDidFinishSuccessfully(StovaVersionHistoryController *controller, const QVariantList &versions);
    void StovaVersionHistoryDidFailWithError(const QString &error, StovaVersionHistoryController *controller);

private:
    int operationType() const;

    QVariantMap mUserDetails;
    QString mFilePath;
    QString mDeviceId;
    bool mIsDedup = false;
    bool isDedupTrash = false;
    bool isStovaTrash = false;
    bool mIsLocalDiskOperation = false;
    QString mDestinationFolder;
    DaemonSender mDaemonSender;
    // The local-disk request waiting for its answer.
    LocalVersionHistory mLocalHistory;
};
