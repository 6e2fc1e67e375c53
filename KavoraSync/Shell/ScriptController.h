#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class ScriptController;

// Receives the answers of the controller's asynchronous requests, on the
// thread that started them.
class ScriptControllerDelegate
{
public:
    virtual ~ScriptControllerDelegate() = default;
    // The attributes of the reply's first element for an XML reply, the
    // top-level object or array for a JSON reply, or the text "Script
    // retrurned unexpected result" when the reply held no JSON value.
    virtual void didScriptControllerFinishedSuccessfully(const QVariant &result, ScriptController *controller)
    {
        Q_UNUSED(result);
        Q_UNUSED(controller);
    }
    virtual void connectionError(const QString &message, ScriptController *controller)
    {
        Q_UNUSED(message);
        Q_UNUSED(controller);
    }
    virtual void parsingFailedWithError(const QString &description, ScriptController *controller)
    {
        Q_UNUSED(description);
        Q_UNUSED(controller);
    }
};

// The sync engine's requests to the account web services: linking this
// computer to the account, unlinking it, and asking whether it is still
// linked, the storage details of the sync account, the account checks,
// quota, key and password requests, the social-login requests, the tokens
// that open the account's web pages for an item (share, web access), and
// the storage web server's rename, download and upload. The services'
// address and the extra certificate authority that TLS accepts besides the
// system store are the desktop user's application settings
// ("AccountServiceURL", "TrustedCertificateFile" of
// ~/.config/kavora/Kavora.plist); requests to an account's storage server go
// to the server the caller names. TLS is always verified, every request goes
// through the proxy of the proxy settings file, and every value travels in
// the form body, escaped, never in the address or a trace.
// The device, token and storage-details requests block the calling thread
// until the answer or the time-out; the others return at once and answer the
// delegate on the calling thread's event loop, each request once.
class ScriptController
{
public:
    // settingsFile: the application settings; proxySettingsFile: the proxy
    // settings of the engine.
    ScriptController(const QString &settingsFile, const QString &proxySettingsFile, int timeoutMs);
    ~ScriptController();
    ScriptController(ScriptController &&) noexcept;

    static constexpr int kAsynchronousTimeoutMs = 20000;
    static const QString kLoginFailed;
    static const QString kUnexpectedResult;
    static const QString kXMLFormat;
    static const QString kJSONFormat;

    void setDelegate(ScriptControllerDelegate *delegate) { mDelegate = delegate; }
    ScriptControllerDelegate *delegate() const { return mDelegate; }
    QString privateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &key) { mPrivateKey = key; }

    // ---- synchronous: device links and storage details
    void linkComputer(const QString &user, const QString &password, const QString &systemName, const QString &systemID);
    void unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                        const QString &systemID);
    // The service's answer as a dictionary ("message", "device_status" ...);
    // empty when there is no answer or it is no JSON object.
    QVariantMap getComputerStatus(const QString &user, const QString &password, const QString &systemID);
    // The sync account's storage details ("message", "stovasrvr",
    // "stovasrvrip", "stovawebsrvr" ...): the attributes of the reply's
    // first element that has any; empty without an answer.
    QVariantMap getAccountDetails(const QString &user, const QString &password);

    // ---- synchronous: the web pages of an item. The address that opens the
    // page signed in ("https://<web site>/kavora/desktop/Auto?token=..."),
    // empty unless the service answered "SUCCESS:<token>".
    QString shareFileOrFolder(const QString &user, const QString &password, const QString &path, bool folder);
    QString webAcess(const QString &user, const QString &password, const QString &path);
    // The token of a "SUCCESS:<token>" reply, line ends trimmed; empty for
    // any other reply.
    static QString tokenFromReply(const QString &reply);

    // ---- asynchronous: the storage web API and an account's storage server
    void getServerAddress(const QString &user, const QString &password);
    void validateAccount(const QString &server, const QString &user, const QString &password);
    void configureAccountASDefault(const QString &server, const QString &user, const QString &password);
    void configureAccountASPrivate(const QString &server, const QString &user, const QString &password,
                                   const QString &privateKey);
    void getAccountQuota(const QString &server, const QString &user, const QString &password);
    void validateEncryptionKey(const QString &server, const QString &user, const QString &password,
                               const QString &privateKey);
    void DisplayQuota(const QString &server, const QString &user, const QString &password);
    // ---- asynchronous: the sync service's web site
    void getAccountDetailsAppLogin(const QString &user, const QString &password);
    void getAllURLs(const QString &user, const QString &password, const QString &accessToken);
    void forgotPassword(const QString &email);
    void changePassword(const QString &user, const QString &password);
    void loginFBClient(const QString &accessToken);
    void linkFBAccount(const QString &accessToken, const QString &user, const QString &password);
    void configureFBAccount(const QString &accessToken, const QString &configType, const QString &pvtKey,
                            const QString &pvtConfKey);
    // ---- asynchronous: the storage web server (the private key is the one
    // set at the call)
    void rename(const QString &server, const QString &user, const QString &password, const QString &oldPath,
                const QString &newPath);
    void download(const QString &server, const QString &user, const QString &password, const QString &path);
    // The file goes as a multipart form with the account's fields; nothing is
    // sent when it cannot be read (the delegate hears a connection error).
    void upload(const QString &server, const QString &user, const QString &password, const QString &filePath);

    // Starts one POST of the body (a form) to the address, 20-second
    // time-out, reply parsed as "XMLFORMAT" or "JSONFORMAT".
    void setupConnectionForURL(const QUrl &url, const QByteArray &body, const QString &outputFormat,
                               const QByteArray &contentType = QByteArrayLiteral("application/x-www-form-urlencoded"));
    void connectionFailedWithError(const QString &error);
    // The result the delegate gets for a reply in the format; nothing (with
    // the reason) when the reply cannot be read.
    static std::optional<QVariant> parsedReply(const QByteArray &reply, const QString &outputFormat, QString *reason);

    // The address of a path on the configured web services.
    QUrl serviceURL(const QString &path) const;
    // The address of a path on an account's storage server ("host" or
    // "host:port"); invalid for a server text that is no such name.
    static QUrl serverURL(const QString &server, const QString &path);

    // Posts the form (values escaped) to the path on the service; the
    // reply's body, nothing (traced) when no answer came.
    std::optional<QByteArray> post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                   QString *address) const;
    std::optional<QByteArray> postTo(const QUrl &url, const QList<QPair<QString, QString>> &fields) const;

private:
    void sendForm(const QUrl &url, const QList<QPair<QString, QString>> &fields, const QString &outputFormat);
    QString tokenRequest(const QList<QPair<QString, QString>> &fields);
    QVariantMap settings() const;

    QString mSettingsFile;
    QString mProxySettingsFile;
    int mTimeoutMs;
    ScriptControllerDelegate *mDelegate = nullptr;
    QString mPrivateKey;
    // Made on the thread of the first asynchronous request, whose event loop
    // delivers the answers.
    std::unique_ptr<QNetworkAccessManager> mNetwork;
};
