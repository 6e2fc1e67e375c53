#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

class ScriptURLConnection;

// Lists the children of one folder of a storage-service account through the
// storage web server instead of the storage tool: the account itself, a
// device of a deduplicated account, or such a device as it stood at a
// moment. One controller serves one listing; the outcome comes as one of the
// signals on the window's thread, and the records have the form of the
// tool's listing, so the restore tree takes either.
class StovaRESTListingController : public QObject
{
    Q_OBJECT
public:
    // loginDetails: the signed-in account's record (user, scrambled password
    // and private key, web servers and ports).
    explicit StovaRESTListingController(const QVariantMap &loginDetails, QObject *parent = nullptr);
    ~StovaRESTListingController() override;

    // The folder's item path (no leading "/"; empty for the top).
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    void setIsDedup(bool dedup) { isDedup = dedup; }
    // The device identifier without its wrapping characters.
    void setDeviceId(const QString &id) { deviceId = id; }
    void setIsSnapshot(bool snapshot) { isSnapshot = snapshot; }
    // The snapshot's end as the server takes it (Unix time, decimal).
    void setSnapshotEndDate(const QString &end) { snapshotEndDate = end; }

    // Sends the request; the result follows. False (and nothing follows)
    // when a deduplicating account has no device to list.
    bool startListing();
    // Stops the request: no signal follows. isRunning() stays as it was.
    void cancelListing();
    bool isRunning() const { return mRunning; }
    void setRunningState(bool running) { mRunning = running; }
    bool isAccountCancelledError() const { return mIsAccountCancelledError; }
    QVariantList fileList() const { return mFileList; }
    QVariantList takeFileList() { return std::exchange(mFileList, {}); }

    // The form and address of the request this listing sends.
    struct Request
    {
        QString server;
        QString path;
        QList<QPair<QString, QString>> form;
    };
    Request request() const;

    // What a reply says: the records of its entries (each "FileName" the
    // folder, "/" and the name), and an error text when it is a failure
    // (the account cancelled, an "ERROR" message, a reply that is not a
    // listing). The records come with a failure too.
    struct Reply
    {
        QVariantList records;
        QString error;
        bool accountCancelled = false;
    };
    static Reply parseReply(const QByteArray &data, const QString &rootPath);
    // "yyyy/MM/dd HH:mm:ss" of US Pacific time as the same text in local
    // time; empty when it cannot be read.
    static QString localTimeOfServerTime(const QString &text);
    static QString cancelledAccountText() { return QStringLiteral("YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT"); }

signals:
    void fileListingDidStart(StovaRESTListingController *listing);
    void fileListingDidFinishSuccessfully(StovaRESTListingController *listing);
    void fileListingDidFailWithError(const QString &error, StovaRESTListingController *listing);

private:
    void received(const QByteArray &data);
    void failed(const QString &error);
    void letConnectionGo();

    QVariantMap mLoginDetails;
    QVariantList mFileList;
    bool mRunning = false;
    QString mRootPath;
    QPointer<ScriptURLConnection> mConnection;
    bool mIsAccountCancelledError = false;
    bool isDedup = false;
    bool isSnapshot = false;
    QString snapshotEndDate;
    QString deviceId;
};
