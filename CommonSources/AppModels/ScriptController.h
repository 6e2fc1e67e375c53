#pragma once
#include "CommonSources/AppModels/TravineEventsXMLParser.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class ProxyController;
class QHttpMultiPart;
class QNetworkReply;
class QNetworkRequest;
class ScriptURLConnection;

namespace kavora::app {

class ScriptController;

// What the account web-service client reports; each report names the
// client, so that one delegate can tell several apart.
class ScriptControllerDelegate
{
public:
    virtual ~ScriptControllerDelegate() = default;
    // A parsed reply: a dictionary, or a list for a JSON array.
    virtual void didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client) = 0;
    virtual void connectionError(const QString &message, ScriptController *client) = 0;
    virtual void parsingFailedWithError(const QString &description, ScriptController *client)
    {
        Q_UNUSED(description);
        Q_UNUSED(client);
    }
    // The reply as it came, before it is parsed: for the callers whose
    // service answers some requests with a plain text (the encryption
    // configuration), which the parsers would report as a parse failure.
    virtual void didReceiveReply(const QByteArray &reply, ScriptController *client)
    {
        Q_UNUSED(reply);
        Q_UNUSED(client);
    }
};

// The application's client of the account and storage web services: each
// operation posts one form over HTTPS and reports the parsed reply (XML
// attributes, a JSON object or array, or the key=value words of a "root"
// reply), or the failure, to the delegate on the thread that started it.
//
// The fixed hosts (account web host, account CGI host, sync web host, sync
// storage host) are the configured account service (KVAppSettings); the
// account's storage server is the host the caller names, with the port of
// the login details appended when they hold one, mapped through
// "ScriptHostAddresses". TLS is verified against the system store plus the
// configured authority; requests go through the proxy of the proxy
// settings, whose credentials answer the proxy and never reach a URL or a
// trace. Passwords and keys travel in the posted form only: no URL query
// and no trace line holds one.
//
// Nothing blocks the calling thread: the operations that wait for their
// answer (computer status, share, public link) hand the reply dictionary
// to a callback instead. One operation at a time; the application makes a
// client per operation and keeps it until the delegate has heard from it.
//
// The sync engine's client is this class with its own hosts, trace, TLS,
// proxy and request object (the protected members below): every request
// whose form is the same for both, and the reading of every reply, is
// written once here.
class ScriptController : public QObject, private TravineEventsXMLParserDelegate
{
    Q_OBJECT
public:
    static const QString kConnectionFailureMessage;
    static const QString kXMLFormat;
    static const QString kJSONFormat;
    // What a client that reports a missing JSON value hands its delegate.
    static const QString kUnexpectedResult;

    explicit ScriptController(QObject *parent = nullptr);
    ~ScriptController() override;

    QString privateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &key) { mPrivateKey = key; }
    ScriptControllerDelegate *delegate() const { return mDelegate; }
    void setDelegate(ScriptControllerDelegate *delegate) { mDelegate = delegate; }

    // Asynchronous operations: the answer comes to the delegate.
    void getServerAddress(const QString &user, const QString &password);
    void setServerAddress(const QString &user, const QString &password);
    void validateAccount(const QString &server, const QString &user, const QString &password);
    void CreateKavoraSyncAccount(const QString &user, const QString &password, const QString &privateKey);
    void GetKavorasyncAccountUsernameAndPassword(const QString &user, const QString &password, const QString &privateKey);
    void configureAccountASDefault(const QString &server, const QString &user, const QString &password);
    void configureAccountASPrivate(const QString &server, const QString &user, const QString &password, const QString &key);
    void getAccountQuota(const QString &server, const QString &user, const QString &password);
    void validateEncryptionKey(const QString &server, const QString &user, const QString &password, const QString &key);
    void DisplayQuota(const QString &server, const QString &user, const QString &password);
    void getAccountDetails(const QString &user, const QString &password);
    void getAllURLs(const QString &user, const QString &password, const QString &accessToken);
    void linkComputer(const QString &user, const QString &password, const QString &systemName, const QString &systemID);
    void unlinkComputer(const QString &user, const QString &password, const QString &systemName, const QString &systemID);
    void forgotPassword(const QString &email);
    void changePassword(const QString &user, const QString &password);
    void loginFBClient(const QString &signedRequest);
    void linkFBAccount(const QString &signedRequest, const QString &user, const QString &password);
    void rename(const QString &server, const QString &user, const QString &password, const QString &oldPath,
                const QString &newPath);
    // Without a download folder the reply is read as every other; with one
    // the file the server sends is written there, streamed to disk, under
    // its own name (a free one when the name is taken), and the delegate
    // hears {"message": "SUCCESS", "file": <written path>, "size"} or the
    // server's refusal.
    void download(const QString &server, const QString &user, const QString &password, const QString &path);
    void setDownloadFolder(const QString &folder) { mDownloadFolder = folder; }
    // Sends the file as a multipart form, streamed from disk, never held
    // whole; the server's reply comes to the delegate as every reply does.
    void upload(const QString &server, const QString &user, const QString &password, const QString &localPath);
    // Where a download of the account's path lands in the folder: its last
    // name, or the first free "name (n).ext"; empty for a path that names
    // no file ("", "/", ".", "..").
    static QString downloadTarget(const QString &folder, const QString &accountPath);
    // A downloaded reply that is the service's refusal, by its reply rules:
    // a "root" document whose element's message is not SUCCESS. Any other
    // reply of status 200 is the file, whatever its type.
    static bool isServiceRefusal(const QByteArray &document);
    // A download is written to a hidden file of this name and six letters
    // until it is whole; one untouched this long is a leftover of a crash.
    static constexpr const char *kDownloadTemporary = ".kavora-download-";
    static constexpr int kStaleDownloadSeconds = 3600;
    // The last name of an account path; empty when it names no file.
    static QString accountFileName(const QString &accountPath);

    // The operations that wait for their answer: the reply's JSON object
    // (empty without one) comes to the callback on this thread.
    using Result = std::function<void(const QVariantMap &result)>;
    void getComputerStatus(const QString &user, const QString &password, const QString &systemID, Result result);
    void shareFile(const QString &user, const QString &password, const QString &path, Result result);
    void getPublicLink(const QString &user, const QString &password, const QString &path, const QString &fileType,
                       Result result);

    // Reply entry points. Every reply ends in a report: its parsed result,
    // or, for a reply that gives none (empty, cut, an error page, no XML
    // reply element, no JSON object or list), parsingFailedWithError with
    // unreadableReplyMessage(); the trace names its size and HTTP status.
    void ConnectionDidReceivedData(const QByteArray &data, const QString &outputFormat, int status = 200);
    void connectionFailedWithError(const QString &error);
    // The key=value words of a "root" reply, "message" = "SUCCESS" unless a
    // word says otherwise.
    // A quoted value is taken whole, spaces and all.
    static QVariantMap keyValueWords(const QString &text);
    // What the delegate hears of a reply that cannot be read.
    static QString unreadableReplyMessage();
    void parsedDataForUser(const QString &text);
    void parsedJSONArray(const QVariant &value);

    // Where an operation posts: a path of the configured account service,
    // or of the account's storage server.
    static QUrl serviceURL(const QString &path);
    static QUrl serverURL(const QString &server, const QString &path);
    // The "p" field of an upload: the parent folder of an absolute path
    // ("/a/b/c.txt" gives "/a/b"), "" for a file at the top.
    static QString uploadFolderField(const QString &localPath);
    // The multipart fields of an upload, in order, up to the first absent
    // value.
    static QList<QPair<QString, QString>> uploadFields(const QString &user, const QString &password, const QString &key,
                                                       const QString &localPath);
    // Where an upload of the local file lands in the account: in the folder
    // its "p" names, at the top when the fields end before it.
    static QString uploadedPath(const QString &user, const QString &password, const QString &key, const QString &localPath);

protected:
    // Where the operations post, what they trace and how a request goes out:
    // the application's by default (KVAppSettings, KVAppTrace,
    // ScriptURLConnection with its retries).
    virtual QUrl serviceAddress(const QString &path) const { return serviceURL(path); }
    virtual QUrl serverAddress(const QString &server, const QString &path) const { return serverURL(server, path); }
    virtual void trace(const QString &line) const;
    virtual QSslConfiguration requestTls() const;
    virtual ProxyController requestProxy() const;
    virtual void setupConnectionForURL(const QUrl &url, const QByteArray &body, const QString &outputFormat, bool retry);
    // A JSON reply without a value reaches the delegate as
    // kUnexpectedResult instead of nothing.
    void setReportsMissingJSON(bool on) { mReportsMissingJSON = on; }
    // The address of the request under way, for the failure's trace line.
    QUrl mLastURL;

private:
    void parsedData(const QVariantMap &data) override;
    void parseError(const QString &error, const QByteArray &data) override;
    void waitForAnswer(const QUrl &url, const QByteArray &body, Result result);
    // A transfer of the client's own (upload, download to a folder): its
    // manager, with the client's TLS and proxy, and the end of its reply.
    QNetworkReply *transfer(const QNetworkRequest &request, const QByteArray &body, QHttpMultiPart *multipart);
    void downloadToFolder(const QUrl &url, const QByteArray &body, const QString &accountPath);
    void sweepStaleDownloads(const QString &folder);
    // Reports the failure of a pre-checked operation whose check refused.
    bool preCheck(const QString &refusalTrace);
    // Traces the reply's size, address and status, and reports the failure.
    void unreadable(qsizetype size, const QString &reason);
    void traceUnreadable(qsizetype size, const QUrl &url, int status, const QString &reason) const;

    QString mPrivateKey;
    QString mDownloadFolder;
    QPointer<ScriptURLConnection> theConnection;
    TravineEventsXMLParser xmlParser;
    ScriptControllerDelegate *mDelegate = nullptr;
    bool mReportsMissingJSON = false;
    // Whether the reply being read has been reported, and its HTTP status.
    bool mAnswered = false;
    int mLastStatus = 0;
};

} // namespace kavora::app
