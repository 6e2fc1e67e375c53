#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kavora::sync {

// The delegate of the engine's asynchronous requests is the application's:
// the replies are read by one implementation.
using ScriptControllerDelegate = kavora::app::ScriptControllerDelegate;

// The sync engine's requests to the account web services. The requests whose
// forms are the application's (server address, account checks, key
// configuration, quota, password, the storage web server's rename, download
// and upload) and the reading of every asynchronous reply are the shared
// client's; this class gives them the engine's hosts, trace, TLS and proxy
// and a plain request without retries (20-second time-out), and adds the
// engine's own requests: linking this computer to the account, unlinking it
// and asking whether it is still linked, the sync account's storage details,
// the application-login and social-login forms of the sync web site, and the
// tokens that open the account's web pages for an item (share, web access).
//
// The services' address and the extra certificate authority that TLS
// accepts besides the system store are the desktop user's application
// settings ("AccountServiceURL", "TrustedCertificateFile" of
// ~/.config/kavora/Kavora.plist); requests to an account's storage server go
// to the server the caller names, when it is a host with an optional port.
// TLS is always verified, every request goes through the proxy of the proxy
// settings file, and every value travels in the form body, escaped, never in
// the address or a trace. The device, token and storage-details requests
// block the calling thread until the answer or the time-out; the others
// return at once and answer the delegate on the calling thread's event loop.
class ScriptController : public kavora::app::ScriptController
{
public:
    // settingsFile: the application settings; proxySettingsFile: the proxy
    // settings of the engine; timeoutMs: of the blocking requests.
    ScriptController(const QString &settingsFile, const QString &proxySettingsFile, int timeoutMs);
    ~ScriptController() override;

    static constexpr int kAsynchronousTimeoutMs = 20000;

    // ---- blocking: device links and storage details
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

    // ---- blocking: the account's server address, through the shared
    // getServerAddress. The reply's attributes ("message",
    // "cmdUtilityServer", "cmdUtilityServerIP" ...), the first that says
    // SUCCESS when the reply is read twice; empty without an answer.
    QVariantMap serverAddressReply(const QString &user, const QString &password) const;

    // ---- blocking: the web pages of an item. The address that opens the
    // page signed in ("https://<web site>/kavora/desktop/Auto?token=..."),
    // empty unless the service answered "SUCCESS:<token>".
    QString shareFileOrFolder(const QString &user, const QString &password, const QString &path, bool folder);
    QString webAcess(const QString &user, const QString &password, const QString &path);
    // The token of a "SUCCESS:<token>" reply, line ends trimmed; empty for
    // any other reply.
    static QString tokenFromReply(const QString &reply);

    // ---- asynchronous: the engine's forms of the sync web site
    void getAccountDetailsAppLogin(const QString &user, const QString &password);
    void loginFBClient(const QString &accessToken);
    void linkFBAccount(const QString &accessToken, const QString &user, const QString &password);
    void configureFBAccount(const QString &accessToken, const QString &configType, const QString &pvtKey,
                            const QString &pvtConfKey);

    // The address of a path on the configured web services.
    QUrl serviceURL(const QString &path) const;
    // The address of a path on an account's storage server ("host" or
    // "host:port"); invalid for a server text that is no such name.
    static QUrl serverURL(const QString &server, const QString &path);

    // Posts the form (values escaped) to the path on the service, blocking;
    // the reply's body, nothing (traced) when no answer came.
    std::optional<QByteArray> post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                   QString *address) const;
    std::optional<QByteArray> postTo(const QUrl &url, const QList<QPair<QString, QString>> &fields) const;

protected:
    QUrl serviceAddress(const QString &path) const override { return serviceURL(path); }
    QUrl serverAddress(const QString &server, const QString &path) const override { return serverURL(server, path); }
    void trace(const QString &line) const override;
    QSslConfiguration requestTls() const override;
    ProxyController requestProxy() const override;
    // One POST, no retry, 20-second time-out; the reply goes to the shared
    // reading whatever its status.
    void setupConnectionForURL(const QUrl &url, const QByteArray &body, const QString &outputFormat, bool retry) override;

private:
    void sendForm(const QUrl &url, const QList<QPair<QString, QString>> &fields, const QString &outputFormat);
    QString tokenRequest(const QList<QPair<QString, QString>> &fields);
    QVariantMap settings() const;

    QString mSettingsFile;
    QString mProxySettingsFile;
    int mTimeoutMs;
    // Made on the thread of the first asynchronous request, whose event loop
    // delivers the answers.
    std::unique_ptr<QNetworkAccessManager> mNetwork;
};

} // namespace kavora::sync
