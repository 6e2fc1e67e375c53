#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

// Lists one folder of an account of the older type through the listing
// script of its web host. One controller serves one listing: configured,
// started, then finished or failed; the request runs asynchronously and
// its outcome comes back on the controller's thread.
class RSyncListingController : public QObject
{
    Q_OBJECT
public:
    explicit RSyncListingController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The folder's item path (no leading "/"; empty for the top).
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    QVariantList fileList() const { return mFileList; }
    // The listing's entries, handed over: the controller keeps none.
    QVariantList takeFileList() { return std::exchange(mFileList, {}); }
    bool isRunning() const { return mRunning; }
    void setRunningState(bool running) { mRunning = running; }

    // Sends the request; true, as the request always goes out.
    bool startListing();
    // A started request runs to its end: the answer is still reported.
    void cancelListing() {}

    // The records of the script's "||" listing as the browse tree takes
    // them: {"FileName" (root path "/" the entry's last name),
    // "FileSize", "FileModificationDate" ("yyyy-MM-dd HH:mm:ss", UTC),
    // "FileType" "D" or "F"}. Hidden names (unless shown) and the
    // service's own files are left out.
    static QVariantList parseOutput(const QString &text, const QString &rootPath, bool showHidden);
    // The script's failure texts ("Invalid username or password",
    // "Invalid path."); empty for a listing.
    static QString failureOfReply(const QString &text);

signals:
    void fileListingDidStart(RSyncListingController *controller);
    void fileListingDidFinishSuccessfully(RSyncListingController *controller);
    void fileListingDidFailWithError(const QString &error, RSyncListingController *controller);

private:
    QVariantMap mUserDetails;
    QString mRootPath;
    QVariantList mFileList;
    bool mRunning = false;
};
