/*
 * Drives one browser sign-in from start to a single closing signal. start() opens the redirect's
 * listener and then the browser; the redirect's answer leads to a ScriptController request, whose
 * delegate calls finish the attempt. mPurpose tells the two kinds apart and marks an attempt as
 * running. Success, failure and a new attempt all pass through cancel(), which clears the held
 * user and password and drops the client.
 */
#include "CommonSources/AppModels/KVSocialSignIn.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDesktopServices>
#include <QUrlQuery>

using kavora::app::ScriptController;

namespace {

QString text(const char *english)
{
    return TRLocalizedString(QString::fromUtf8(english));
}

} // namespace

KVSocialSignIn::KVSocialSignIn(QObject *parent)
    : QObject(parent), mRedirect(new KVLoopbackRedirect(this)), mOpenURL([](const QUrl &page) { return QDesktopServices::openUrl(page); })
{
    connect(mRedirect, &KVLoopbackRedirect::answered, this, &KVSocialSignIn::answered);
    connect(mRedirect, &KVLoopbackRedirect::timedOut, this,
            [this] { fail(text("The social sign-in was not finished in the browser. Try again.")); });
}

KVSocialSignIn::~KVSocialSignIn()
{
    // The client is deleted later, so its delegate must be cleared before this object goes.
    dropClient();
}

QUrl KVSocialSignIn::signInPage(const QUrl &returnAddress, const QString &state)
{
    QUrl page = ScriptController::serviceURL(QStringLiteral("/facebook/dialog"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), returnAddress.toString());
    query.addQueryItem(QStringLiteral("state"), state);
    page.setQuery(query);
    return page;
}

void KVSocialSignIn::signIn()
{
    cancel();
    start(Purpose::SignIn);
}

void KVSocialSignIn::link(const QString &user, const QString &password)
{
    // Comes before the check, so even a link call that is refused ends the attempt under way.
    cancel();
    if (user.isEmpty() || password.isEmpty()) {
        emit failed(text("No account is signed in."));
        return;
    }
    mUser = user;
    mPassword = password;
    start(Purpose::Link);
}

void KVSocialSignIn::start(Purpose purpose)
{
    mPurpose = purpose;
    // Must come before the page is built: the port and the state in its address exist only once
    // listening has begun.
    if (!mRedirect->listen()) {
        fail(text("The social sign-in could not wait for the browser on this computer."));
        return;
    }
    if (!mOpenURL(signInPage(mRedirect->redirectAddress(), mRedirect->state())))
        fail(text("The browser could not be opened for the social sign-in."));
}

void KVSocialSignIn::cancel()
{
    mRedirect->stop();
    dropClient();
    mPurpose = Purpose::None;
    mUser.clear();
    mPassword.clear();
}

bool KVSocialSignIn::isRunning() const
{
    return mPurpose != Purpose::None;
}

void KVSocialSignIn::answered(const QHash<QString, QString> &fields)
{
    const QString request = fields.value(QStringLiteral("signed_request"));
    // The listener has already closed by now, so an unusable answer ends the attempt instead of
    // waiting for another.
    if (request.isEmpty()) {
        fail(fields.contains(QStringLiteral("error"))
                 ? text("The social sign-in was cancelled in the browser.")
                 : text("The social sign-in gave no answer that Kavora can use."));
        return;
    }
    dropClient();
    mClient = new ScriptController(this);
    mClient->setDelegate(this);
    if (mPurpose == Purpose::Link)
        mClient->linkFBAccount(request, mUser, mPassword);
    else
        mClient->loginFBClient(request);
}

void KVSocialSignIn::didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client)
{
    // An answer from a client dropped by cancel() or a newer attempt no longer matches mClient and
    // is ignored.
    if (client != mClient)
        return;
    const QVariantMap answer = reply.toMap();
    const QString user = answer.value(QStringLiteral("username")).toString();
    const bool success = answer.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
    if (!success || user.isEmpty()) {
        const QString desc = answer.value(QStringLiteral("desc")).toString().trimmed();
        const QString refusal = desc.isEmpty() ? text("The account service refused the request.") : desc;
        // A social sign-in no account knows yet is linked from the account.
        fail(mPurpose == Purpose::SignIn
                 ? TRLocalizedString(QStringLiteral("%1. Sign in with your password once and link your social account on the Account tab of Settings."))
                       .arg(refusal)
                 : refusal);
        return;
    }
    // Copied because cancel() resets mPurpose. Cancelling before the signals lets a receiver start
    // a new attempt at once without it being dropped here.
    const Purpose purpose = mPurpose;
    const QString password = answer.value(QStringLiteral("password")).toString();
    cancel();
    if (purpose == Purpose::Link) {
        emit linked(user);
    } else if (password.isEmpty()) {
        // Signing in needs the password from the reply; linking doesn't, so a missing one fails
        // just this case.
        emit failed(text("The account service refused the request."));
    } else {
        emit signedIn(user, password);
    }
}

void KVSocialSignIn::connectionError(const QString &message, ScriptController *client)
{
    if (client == mClient)
        fail(message);
}

void KVSocialSignIn::parsingFailedWithError(const QString &description, ScriptController *client)
{
    if (client == mClient)
        fail(description);
}

void KVSocialSignIn::fail(const QString &reason)
{
    // State is cleared first, so isRunning() is already false when receivers of failed() ask.
    cancel();
    emit failed(reason);
}

void KVSocialSignIn::dropClient()
{
    if (!mClient)
        return;
    mClient->setDelegate(nullptr);
    // This is reached from the client's own delegate calls, so deleting it at once would destroy
    // an object still at work.
    mClient->deleteLater();
    mClient = nullptr;
}
