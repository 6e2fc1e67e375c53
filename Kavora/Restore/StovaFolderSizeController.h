#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

// Asks the storage tool for the size and file count of one folder of the
// account (of a device on deduplicated accounts, as it stood at a moment in
// the snapshot view). One controller serves one request; the tool runs off
// the window's thread and the answer comes back on the controller's.
class StovaFolderSizeController : public QObject
{
    Q_OBJECT
public:
    explicit StovaFolderSizeController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The folder's item path (a leading "/" is dropped).
    void setFilePath(const QString &path) { mFilePath = path; }
    QString filePath() const { return mFilePath; }
    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // Microseconds since 1970 of the snapshot's moment; empty sizes the
    // folder as it stands.
    void setEndDateForSnapShot(const QString &microseconds) { endDateForSnapShot = microseconds; }

    void startFolderSizeCalculation();

    // {"fileSize", "FileCount"} of the tool's answer. An error puts a code
    // in "fileSize" ("-2" maintenance, "-3" cancelled account, "-4" the
    // device is gone, "-5" the key, "-1" anything else), which a size line
    // replaces; no size and no error give an empty map.
    static QVariantMap folderSizeResult(const QString &output, const QString &error);

signals:
    void FolderSizeCalculationDidFinishSuccessfully(StovaFolderSizeController *controller, const QVariantMap &result);

private:
    QVariantMap mUserDetails;
    QString mFilePath;
    QString mDeviceId;
    QString endDateForSnapShot;
};
