#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace kavora::app {

// Keeps this computer linked to the signed-in account on the account web
// service: at a sign-in it asks for the computer's status and links it when
// the service does not list it as linked; at the user's sign-out it unlinks
// it. The computer is named by its computer name and machine id. The
// account's password is held in memory from the sign-in to the sign-out
// only. Window's thread; nothing here waits on the network.
class KVComputerLink : public QObject, private ScriptControllerDelegate
{
    Q_OBJECT
public:
    enum class State { Unknown, Linked, Unlinked, Failed };

    explicit KVComputerLink(QObject *parent = nullptr);

    // userDetails: the sign-in's details ("KavoraUsername" and the
    // scrambled password).
    void signedIn(const QVariantMap &userDetails);
    // Unlinks the computer of the account signed in; nothing without one.
    void signedOut();

    State state() const { return mState; }
    QString lastMessage() const { return mLastMessage; }
    static QString systemName();
    static QString systemID();

signals:
    void stateChanged(kavora::app::KVComputerLink::State state);

private:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client) override;
    void connectionError(const QString &message, ScriptController *client) override;
    void parsingFailedWithError(const QString &description, ScriptController *client) override;
    ScriptController *newClient();
    void setState(State state, const QString &message);

    QString mUser;
    QString mPassword;
    State mState = State::Unknown;
    QString mLastMessage;
    // The client whose answer is awaited, and whether it links.
    QPointer<ScriptController> mPending;
    bool mPendingLinks = false;
    // Bumped at every sign-in and sign-out, so that a late status answer
    // of an earlier sign-in links nothing.
    quint64 mGeneration = 0;
};

} // namespace kavora::app
