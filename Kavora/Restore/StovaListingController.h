#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

namespace kavora::app {

// Lists the children of one folder of the account with the storage tool
// (with a device on deduplicated accounts). One controller serves one
// listing: configured, started, then finished or failed. The tool runs off
// the window's thread; the outcome comes back on the controller's thread.
class StovaListingController : public QObject
{
    Q_OBJECT
public:
    explicit StovaListingController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The folder's item path (no leading "/"; empty for the top).
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    // The wrapped device id of a deduplicated account; empty lists the
    // account without a device.
    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    void setIsDedup(bool dedup) { mIsDedup = dedup; }
    // Lists the device as it stood at this moment (microseconds since
    // 1970, decimal); empty lists it as it stands now.
    void setSnapshotEndDate(const QString &microseconds) { mSnapshotEndDate = microseconds; }
    // Lists the folder in the device's trash.
    void setIsTrash(bool trash) { mIsTrash = trash; }

    // Starts the run; false (and nothing reported) when a deduplicated
    // account has no device to list.
    bool startListing();
    bool isRunning() const { return mRunning; }
    QVariantList fileList() const { return mFileList; }
    // The listing's entries, handed over: the controller keeps none.
    QVariantList takeFileList() { return std::exchange(mFileList, {}); }

    // The entries of the tool's lines: {"FileName" (root path "/" name),
    // "FileModificationDate", "VersionInfo", "FileSize", "FileType",
    // "ThumbnailStatus"}, each entry holding the keys up to the first one
    // its line lacks.
    static QVariantList parseListingOutput(const QStringList &lines, const QString &rootPath);
    // A snapshot run names every item below the folder by its whole path:
    // the folder's own children, each once, with a folder met only
    // through a deeper item listed as a folder.
    static QVariantList snapshotChildren(const QVariantList &entries, const QString &rootPath);
    // The failure text of a finished run, or empty when it succeeded.
    static QString failureOfRun(const QString &output, const QString &error);

signals:
    void fileListingDidStart(StovaListingController *controller);
    void fileListingDidFinishSuccessfully(StovaListingController *controller);
    void fileListingDidFailWithError(const QString &error, StovaListingController *controller);

private:
    QVariantMap mUserDetails;
    QString mRootPath;
    QString mDeviceId;
    QString mSnapshotEndDate;
    QVariantList mFileList;
    bool mIsDedup = false;
    bool mIsTrash = false;
    bool mRunning = false;
};

} // namespace kavora::app
