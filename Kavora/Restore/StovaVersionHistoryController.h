#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Lists the stored versions of one file of the account (or of its trash)
// with the storage tool, for the version panels. One controller serves
// one listing; the tool runs off the window's thread and the outcome comes
// back on the controller's thread.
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

    void StartVersionHistory();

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
};
