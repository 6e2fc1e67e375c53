#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ScriptURLConnection;

// Lists one folder of the Devar Ereze account through the storage web
// service, for the selective-sync tree. Only folders are kept. One request
// per object; the answer comes as one of the two signals, on the thread that
// started it.
class SyncRESTListingController : public QObject
{
    Q_OBJECT
public:
    explicit SyncRESTListingController(QObject *parent = nullptr);
    ~SyncRESTListingController() override;

    // The folder to list, relative to the sync root ("/" for the top).
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    // Posts the listing to the storage web server of the sync details
    // ("stovawebserver", retried on "stovawebsrvrip") as their sync account.
    void startListing();
    void cancelListing();
    bool isRunning() const { return mRunning; }
    // Records {"FileName", "VersionInfo", "FileSize", "FileType",
    // "FileModificationDate", "ThumbnailStatus"} of the folders listed.
    QList<QVariantMap> fileList() const { return mFileList; }

    // A filter the tree applies to the listed records (the listing keeps them
    // all): with it on, a record passes when its "FileName" is not the named
    // folder or below it and every other key of the filter matches.
    void setFilter(bool on) { mFilterOn = on; }
    void setFilterToUrl(const QString &name, const QString &type);
    bool addToTree(const QVariantMap &record) const;

    // The records of a reply's items below the root path; false when the
    // reply is not a listing (a failure message or broken XML).
    static bool parseListing(const QByteArray &reply, const QString &rootPath, QList<QVariantMap> *folders, QString *error);

signals:
    void fileListingDidFinishSuccessfully(SyncRESTListingController *listing);
    void fileListingDidFailWithError(const QString &message, SyncRESTListingController *listing);

private:
    void received(const QByteArray &reply);

    QString mRootPath = QStringLiteral("/");
    bool mRunning = false;
    QList<QVariantMap> mFileList;
    bool mFilterOn = false;
    QVariantMap mFilter;
    QPointer<ScriptURLConnection> mConnection;
};
