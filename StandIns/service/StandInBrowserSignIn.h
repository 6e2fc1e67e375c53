#pragma once
#include "StandIns/service/StandInAccountReplies.h"
#include "StandIns/common/StandInConfig.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <optional>

// The two sign-in roads that finish in the user's browser, with the
// browser's side played by a plain GET of the page the client opens:
//   GET /sso/token?username=&from=desktop&auth= (auth: Base64 of the name
//     under AES-128-CBC with the single sign-on key and IV): JSON {"code",
//     "message", "result": {"token_url"}} for an account whose "sso" field
//     is true (its "ssoPageBase" field, when set, replaces the service's
//     own address in the page); code 404 with a message otherwise;
//   POST /kavora/login/social/client_token, JSON {"machineId", "auth"} (auth:
//     16 random bytes and the machine id under the account-API key): JSON
//     {"error": false, "result": {"token", "message"}};
//   GET <token page>: the identity provider's sign-in, done at once; the
//     social page signs in the account whose "social" field is true;
//   POST <token page>: {"code": 200, "message": "SUCCESS", "result":
//     {"secret"}} (single sign-on) or {"error": false, "result":
//     {"username", "password"}} (social, the password encrypted as the
//     client's fields are) once the page was visited, a pending answer
//     before; each token answers its credentials once, and a social POST
//     with "delete": "YES" drops it.
// Every other path: nothing.
class StandInBrowserSignIn
{
public:
    explicit StandInBrowserSignIn(const StandInConfig &config);

    void setBaseURL(const QString &base) { mBase = base; }
    std::optional<StandInReply> reply(const QString &path, const QByteArray &method, const QMap<QString, QString> &fields);

private:
    struct Pending
    {
        QString user;      // single sign-on: the name asked for
        bool social = false;
        bool visited = false;
    };

    StandInReply tokenFor(const QMap<QString, QString> &fields);
    StandInReply socialToken(const QMap<QString, QString> &fields);
    StandInReply visit(const QString &id);
    StandInReply poll(const QString &id, const QMap<QString, QString> &fields);
    const StandInAccount *socialAccount() const;

    const StandInConfig &mConfig;
    QString mBase;
    QHash<QString, Pending> mPending;
};
