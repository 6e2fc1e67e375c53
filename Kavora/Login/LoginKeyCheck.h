#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Asks the account's storage web server whether a private encryption key
// typed at sign-in is the account's ("validatePvtKey", through the account
// web-service client), so that a mistyped key is refused on the key form at
// once instead of at the first listing. A server that gives no answer
// decides nothing: the key is then proved by the first listing, as before.
// One check at a time; a new one drops the one under way. Window's thread.
class LoginKeyCheck : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    enum class Outcome { Valid, Refused, Unanswered };
    using Answer = std::function<void(Outcome outcome)>;

    explicit LoginKeyCheck(QObject *parent = nullptr) : QObject(parent) {}
    ~LoginKeyCheck() override;

    // server: "host" or "host:port" of the account's storage web server.
    void check(const QString &server, const QString &user, const QString &password, const QString &key, Answer answer);
    bool isChecking() const { return !mClient.isNull(); }
    void cancel();

private:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    void finish(kavora::app::ScriptController *client, Outcome outcome);

    QPointer<kavora::app::ScriptController> mClient;
    Answer mAnswer;
};
