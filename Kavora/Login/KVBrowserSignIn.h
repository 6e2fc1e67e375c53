#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The two sign-in roads that finish in the user's browser: single sign-on
// through the account's identity provider, and the social sign-in. Each
// asks the account web service for a page, opens it in the browser through
// the desktop's URL handler and then asks the page every ten seconds
// whether the browser side is done; the service then hands over the
// account's name and password, which sign in as the password form does.
// Window's thread; every request is asynchronous.
class KVBrowserSignIn : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollMilliseconds = 10000;
    static constexpr int kMaximumPolls = 12;
    static const QString kSSOConnectionText;
    static const QString kSocialGiveUpText;

    explicit KVBrowserSignIn(QObject *parent = nullptr);
    ~KVBrowserSignIn() override;

    // Tests wait less than a user's ten seconds.
    void setPollInterval(int milliseconds);
    void performSSOLogin(const QString &userName);
    void performingGoogleLogin();
    // Stops a running attempt; the social token is dropped on the service.
    void cancel();
    bool isRunning() const;

signals:
    // loginType: "sso" or "gamilLogin".
    void credentialsReceived(const QString &userName, const QString &password, const QString &loginType);
    void failed(const QString &text);

private:
    enum class Road { None, SSO, Social };

    void tokenURLReceived(QNetworkReply *reply);
    void clientTokenReceived(QNetworkReply *reply);
    void getUserPassWord();
    void getUserPassWordOfGoogleLogin();
    void ssoPollAnswered(QNetworkReply *reply);
    void socialPollAnswered(QNetworkReply *reply);
    void invalidateGoogleLoginTimer();
    void endAttempt();
    void fail(const QString &text);
    // The page the service names, when it is one of the service's own.
    bool openServicePage(const QString &address);
    QNetworkReply *postJson(const QUrl &url, const QByteArray &body);
    QByteArray socialBody(bool remove = false) const;

    QNetworkAccessManager *mManager;
    QTimer *mPollTimer;
    Road mRoad = Road::None;
    QUrl mTokenURL;
    QString mSSOUserName;
    QString mMachineId;
    QString mAuth;
    QByteArray mIvStr;
    qint64 mRetries = 0;
    // Answers of an attempt that was cancelled or replaced are dropped.
    quint64 mAttempt = 0;
};
