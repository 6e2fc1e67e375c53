#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class ScriptURLConnection;

// Opens a page of the account's web site already signed in: the account
// web service hands out a one-time token for the account's credentials and
// an operation type ("upgrade", "gsuite", "ms365"), and the browser opens
// the site's automatic sign-in page with that token. The credentials travel
// in the form body only; neither they nor the token are stored. One
// request at a time per object: a second ask while one is out is dropped.
// Window's thread only.
class KVAccessTokenRequest : public QObject
{
    Q_OBJECT
public:
    explicit KVAccessTokenRequest(QObject *parent = nullptr);
    ~KVAccessTokenRequest() override;

    // The signed-in account; setAccount({}, {}, false) forgets it.
    void setAccount(const QString &userName, const QString &password, bool isStova);
    // Sends the token request; answers false (and sends nothing) without a
    // signed-in account or while an earlier request is out. failureTrace
    // names the caller in the trace line of a failed request; extraFields
    // follow the operation type in the form, each value escaped.
    bool getAccessTokenAndOpenURL(const QString &operationType, const QString &failureTrace,
                                  const QList<QPair<QByteArray, QString>> &extraFields = {});
    bool isWaiting() const { return !mConnection.isNull(); }

    // The token of a reply "SUCCESS:<token>" (line ends dropped); empty for
    // any other reply.
    static QString tokenFromReply(const QByteArray &reply);
    // The automatic sign-in page: the main web application's for a storage
    // account, the older account type's site for any other.
    static QUrl autoSignInPage(const QString &token, bool isStova);

signals:
    // After each request: the page opened, or nothing (an empty address).
    void finished(const QUrl &opened);

private:
    void ConnectionDidReceivedData(const QByteArray &data);
    void connectionFailedWithError(const QString &error, const QString &failureTrace);

    QPointer<ScriptURLConnection> mConnection;
    QString mUserName;
    QString mPassword;
    bool mIsStova = false;
};
