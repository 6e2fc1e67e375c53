#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QVariant;

// One asynchronous HTTPS POST of a form to the account web services, with
// the retry rule of their scripts: with a retry request, a failed attempt or
// a reply whose status is not 200 is sent again, at most three attempts, the
// third with the retry request; without one, a single attempt. After the last
// attempt exactly one signal comes, on the thread that started it: failed
// for a transport failure, else received (a non-200 body included).
//
// Requests go through the proxy of the proxy settings (KVWebRequest::useProxy),
// asked for afresh at each start, so a change applies without a restart:
// from the proxy-setting source when one is installed (the daemon, which
// alone may read the root-only file), else from the file itself.
//
// TLS verifies the chain and the host name against the system store plus
// the configured certificate authority (KVAppSettings); nothing is accepted
// unverified. Nothing here blocks the calling thread.
class ScriptURLConnection : public QObject
{
    Q_OBJECT
public:
    ScriptURLConnection(const QNetworkRequest &request, const QByteArray &body,
                        std::optional<QNetworkRequest> retryRequest = std::nullopt, QObject *parent = nullptr);
    ~ScriptURLConnection() override;

    // A POST request for a form on the application's trusted authorities:
    // User-Agent, form content type, 120 s time-out.
    static QNetworkRequest formRequest(const QUrl &url);

    void startLoading();

    // Answers the stored proxy settings once, on the calling thread: the
    // dictionary, or an invalid value when the source could not tell.
    using ProxySettingAnswer = std::function<void(const QVariant &settings)>;
    using ProxySettingSource = std::function<void(ProxySettingAnswer answer)>;
    // Installs the source for every later request; an empty one goes back
    // to reading the file.
    static void setProxySettingSource(ProxySettingSource source);

signals:
    void ConnectionDidReceivedData(const QByteArray &data, int status);
    void connectionFailedWithError(const QString &error, int code);

private:
    void useProxySettings(const QVariant &settings);
    void attempt();
    void finished(QNetworkReply *reply);

    QNetworkAccessManager *mManager;
    QNetworkRequest mRequest;
    std::optional<QNetworkRequest> mRetryRequest;
    QByteArray mBody;
    int mAttempts = 0;
};
