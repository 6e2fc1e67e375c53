/*
 * Links the computer to the account at sign-in and unlinks it at sign-out, through one
 * ScriptController per request. signedIn() first asks for the status, and its callback either
 * reports Linked or sends the link request; answers to link and unlink requests arrive through the
 * delegate methods. Two guards drop late answers: mGeneration for the status callback, mPending
 * for the delegate calls. Outcomes are published through setState().
 */
#include "Kavora/Models/KVComputerLink.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/Utility/TRUtility.h"

namespace kavora::app {

KVComputerLink::KVComputerLink(QObject *parent) : QObject(parent)
{
}

QString KVComputerLink::systemName()
{
    return TRUtility::currentMachineName();
}

QString KVComputerLink::systemID()
{
    return TRUtility::machineID();
}

ScriptController *KVComputerLink::newClient()
{
    // The status callback calls this while the client that answered may still be on the call
    // stack, so the old client is deleted later, not at once.
    if (mPending)
        mPending->deleteLater();
    auto *client = new ScriptController(this);
    client->setDelegate(this);
    mPending = client;
    return client;
}

void KVComputerLink::signedIn(const QVariantMap &userDetails)
{
    const auto [user, password] = LoginValidator::accountLogin(userDetails);
    // Raised before the check below, so even a sign-in that cannot be used makes earlier status
    // answers stale.
    ++mGeneration;
    mUser = user;
    mPassword = password;
    if (mUser.isEmpty() || mPassword.isEmpty() || systemID().isEmpty()) {
        setState(State::Failed, QStringLiteral("no account or no machine id to link"));
        return;
    }
    ScriptController *client = newClient();
    // The callback keeps the generation of its own sign-in: if that was 1 and a sign-out has
    // raised the counter to 2, the answer is ignored.
    client->getComputerStatus(mUser, mPassword, systemID(), [this, generation = mGeneration](const QVariantMap &status) {
        if (generation != mGeneration)
            return;
        // Both conditions must hold. A missing key reads as an empty string, so an incomplete or
        // failed status leads to a link request.
        const bool linked = status.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0
                            && status.value(QStringLiteral("device_status")).toString() == QLatin1String("Y");
        if (linked) {
            setState(State::Linked, QStringLiteral("already linked"));
            return;
        }
        // The answer handler reads this flag to tell a link from an unlink, so it is set before
        // the request goes out.
        mPendingLinks = true;
        newClient()->linkComputer(mUser, mPassword, systemName(), systemID());
    });
}

void KVComputerLink::signedOut()
{
    ++mGeneration;
    if (mUser.isEmpty() || mPassword.isEmpty())
        return;
    mPendingLinks = false;
    newClient()->unlinkComputer(mUser, mPassword, systemName(), systemID());
    // Cleared only after the unlink request, which needs both values. A second sign-out then finds
    // them empty and sends nothing.
    mPassword.clear();
    mUser.clear();
}

void KVComputerLink::didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client)
{
    if (client != mPending)
        return;
    // A reply that is not a map becomes an empty one and so counts as a failure.
    const QVariantMap answer = reply.toMap();
    const bool success = answer.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
    const QString desc = answer.value(QStringLiteral("desc")).toString();
    if (!success) {
        KVAppTrace::log(QStringLiteral("The computer could not be %1: %2").arg(mPendingLinks ? QStringLiteral("linked") : QStringLiteral("unlinked"), desc));
        setState(State::Failed, desc);
        return;
    }
    setState(mPendingLinks ? State::Linked : State::Unlinked, desc);
}

void KVComputerLink::connectionError(const QString &message, ScriptController *client)
{
    if (client == mPending)
        setState(State::Failed, message);
}

void KVComputerLink::parsingFailedWithError(const QString &description, ScriptController *client)
{
    if (client == mPending)
        setState(State::Failed, description);
}

void KVComputerLink::setState(State state, const QString &message)
{
    // State and message are stored before the signal, so slots that read them see the new values.
    // The signal is sent even when the state stays the same.
    mState = state;
    mLastMessage = message;
    emit stateChanged(state);
}

} // namespace kavora::app
