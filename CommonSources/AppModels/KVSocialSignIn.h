#pragma once
#include "CommonSources/AppModels/KVLoopbackRedirect.h"
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

// The social sign-in that comes back to this computer: the social network's
// sign-in page opens in the user's browser with a loopback address of this
// application to return to, and the signed request it hands back there is
// given to the account web service, which either names the account linked
// to that social sign-in and its password (signIn, through loginFBClient)
// or links it to the signed-in account (link, through linkFBAccount).
//
// The page's address holds the return address and a state value; no
// account name or password is ever in an address. One attempt at a time:
// a new one, or cancel, drops the one under way and every answer of it.
class KVSocialSignIn : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    explicit KVSocialSignIn(QObject *parent = nullptr);
    ~KVSocialSignIn() override;

    void signIn();
    void link(const QString &user, const QString &password);
    void cancel();
    bool isRunning() const;
    KVLoopbackRedirect *redirect() const { return mRedirect; }
    // Opens the sign-in page; a test may play the browser instead.
    void setOpenURL(std::function<bool(const QUrl &)> open) { mOpenURL = std::move(open); }
    // The social network's sign-in page for a return address and state.
    static QUrl signInPage(const QUrl &returnAddress, const QString &state);

signals:
    void signedIn(const QString &user, const QString &password);
    void linked(const QString &user);
    void failed(const QString &text);

private:
    enum class Purpose { None, SignIn, Link };

    void start(Purpose purpose);
    void answered(const QHash<QString, QString> &fields);
    void fail(const QString &text);
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    void dropClient();

    KVLoopbackRedirect *mRedirect;
    QPointer<kavora::app::ScriptController> mClient;
    Purpose mPurpose = Purpose::None;
    QString mUser;
    QString mPassword;
    std::function<bool(const QUrl &)> mOpenURL;
};
