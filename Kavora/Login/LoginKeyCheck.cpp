#include "Kavora/Login/LoginKeyCheck.h"

#include "CommonSources/AppModels/KVAppTrace.h"

#include <utility>

using kavora::app::ScriptController;

LoginKeyCheck::~LoginKeyCheck()
{
    cancel();
}

void LoginKeyCheck::cancel()
{
    mAnswer = nullptr;
    if (ScriptController *client = mClient.data()) {
        client->setDelegate(nullptr);
        client->deleteLater();
    }
    mClient = nullptr;
}

void LoginKeyCheck::check(const QString &server, const QString &user, const QString &password, const QString &key,
                          Answer answer)
{
    cancel();
    auto *client = new ScriptController(this);
    client->setDelegate(this);
    mClient = client;
    mAnswer = std::move(answer);
    client->validateEncryptionKey(server, user, password, key);
}

void LoginKeyCheck::finish(ScriptController *client, Outcome outcome)
{
    // The first report decides: a "root" reply is reported twice.
    if (client != mClient || !mAnswer)
        return;
    Answer answer = std::exchange(mAnswer, nullptr);
    cancel();
    answer(outcome);
}

void LoginKeyCheck::didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client)
{
    const QString message = reply.toMap().value(QStringLiteral("message")).toString();
    if (message.compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0)
        finish(client, Outcome::Valid);
    else if (message.compare(QLatin1String("FAILURE"), Qt::CaseInsensitive) == 0)
        finish(client, Outcome::Refused);
    else
        finish(client, Outcome::Unanswered);
}

void LoginKeyCheck::connectionError(const QString &message, ScriptController *client)
{
    if (client == mClient)
        KVAppTrace::log(QStringLiteral("The encryption key could not be checked: %1").arg(message));
    finish(client, Outcome::Unanswered);
}

void LoginKeyCheck::parsingFailedWithError(const QString &description, ScriptController *client)
{
    connectionError(description, client);
}
