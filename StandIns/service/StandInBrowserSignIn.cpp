/*
 * Plays the service side of two sign-ins that finish in a browser, keeping those under way in
 * mPending under a random id. A token request must prove itself with an encrypted field; it then
 * adds an entry and answers with a page address ending in that id. A GET of the page marks the
 * entry as visited, and a later POST to it hands out the account's password and removes the entry.
 * A poll before the visit gets a pending answer and changes nothing. The base address has to be
 * set before tokens are asked for, since it is copied into them.
 */
#include "StandIns/service/StandInBrowserSignIn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>

namespace {

const QByteArray kSSOKey = QByteArrayLiteral("Wv3%tNq8Lp&5zR1!");
const QByteArray kSSOIV = QByteArrayLiteral("k;P=r4Ys^d*9e+Tu");
const QString kSessionPath = QStringLiteral("/browser-sign-in/");

// Cuts or zero-fills to the 16 bytes that AES-128 reads for a key and for an IV, whatever length
// the caller has: 5 bytes gain 11 zeros, and an empty array becomes 16 zeros.
QByteArray sixteen(const QByteArray &text)
{
    QByteArray bytes = text.left(16);
    bytes.append(16 - bytes.size(), '\0');
    return bytes;
}

// AES-128-CBC with PKCS#7 padding; empty on failure.
QByteArray cipher(bool encrypt, const QByteArray &data, const QByteArray &key, const QByteArray &iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const QByteArray keyBytes = sixteen(key);
    const QByteArray ivBytes = sixteen(iv);
    // Leaves room for the padding, which adds 1 to 16 bytes on encryption: 21 bytes come out as
    // 32, and 32 bytes as 48.
    QByteArray out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto *target = reinterpret_cast<unsigned char *>(out.data());
    const auto *source = reinterpret_cast<const unsigned char *>(data.constData());
    // The tests stop at the first failure, so the context is known to exist before it is used. The
    // final call must write behind what the update wrote. On decryption it fails when the length
    // is not a multiple of 16 or the padding does not fit.
    if (data.isEmpty() || !context
        || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(keyBytes.constData()),
                             reinterpret_cast<const unsigned char *>(ivBytes.constData()), encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(context.get(), target, &written, source, int(data.size())) != 1
        || EVP_CipherFinal_ex(context.get(), target + written, &last) != 1)
        return QByteArray();
    out.truncate(written + last);
    return out;
}

QString newId()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

StandInBrowserSignIn::StandInBrowserSignIn(const StandInConfig &config) : mConfig(config)
{
}

// Returns nullopt for a path that is not part of these sign-ins, but a 404 for a page id that is
// unknown or already used up. On a page, any method other than GET counts as a poll.
std::optional<StandInReply> StandInBrowserSignIn::reply(const QString &path, const QByteArray &method,
                                                        const QMap<QString, QString> &fields)
{
    if (path == QLatin1String("/sso/token") && method == "GET")
        return tokenFor(fields);
    if (path == QLatin1String("/kavora/login/social/client_token") && method == "POST")
        return socialToken(fields);
    if (!path.startsWith(kSessionPath))
        return std::nullopt;
    const QString id = path.mid(kSessionPath.size());
    if (!mPending.contains(id))
        return StandInReply{404, "text/plain", "no such sign-in"};
    return method == "GET" ? visit(id) : poll(id, fields);
}

StandInReply StandInBrowserSignIn::tokenFor(const QMap<QString, QString> &fields)
{
    const QString user = fields.value(QStringLiteral("username"));
    const QByteArray auth = cipher(false, QByteArray::fromBase64(fields.value(QStringLiteral("auth")).toLatin1()), kSSOKey, kSSOIV);
    const StandInAccount *account = mConfig.account(user.toStdString());
    // A failed decryption leaves auth empty, which cannot equal a non-empty name. This test comes
    // before the account is looked at, so a wrong auth gets 401 whether or not the name exists.
    if (QString::fromUtf8(auth) != user || fields.value(QStringLiteral("from")) != QLatin1String("desktop"))
        return jsonReply(QJsonObject{{QStringLiteral("code"), 401}, {QStringLiteral("message"), QStringLiteral("Invalid request")}});
    if (!account || !account->fields["sso"].toBool())
        return jsonReply(QJsonObject{{QStringLiteral("code"), 404}, {QStringLiteral("message"), QStringLiteral("SSO is not enabled for this account")}});
    const QString id = newId();
    mPending.insert(id, Pending{user, false, false});
    // "ssoPageBase" names another site for the page, as a tampered service would.
    const QString base = QString::fromStdString(account->fields["ssoPageBase"].toString());
    return jsonReply(QJsonObject{{QStringLiteral("code"), 200},
                 {QStringLiteral("message"), QStringLiteral("SUCCESS")},
                 {QStringLiteral("result"), QJsonObject{{QStringLiteral("token_url"), (base.isEmpty() ? mBase : base) + kSessionPath + id}}}});
}

StandInReply StandInBrowserSignIn::socialToken(const QMap<QString, QString> &fields)
{
    const QByteArray key = QByteArray::fromStdString(mConfig.section("service")["twoStepFieldKey"].toString("q7$Rm2!xT9@wK4#p"));
    // The IV only changes the random first block.
    const QByteArray auth = cipher(false, QByteArray::fromBase64(fields.value(QStringLiteral("auth")).toLatin1()), key, QByteArray());
    // At least one byte must follow the random block. With a 10-character machine id the plain
    // text is 26 bytes, and mid(16) leaves the 10 to compare.
    if (auth.size() <= 16 || QString::fromUtf8(auth.mid(16)) != fields.value(QStringLiteral("machineId")))
        return jsonReply(QJsonObject{{QStringLiteral("error"), true},
                     {QStringLiteral("result"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid request")}}}});
    const QString id = newId();
    mPending.insert(id, Pending{QString(), true, false});
    return jsonReply(QJsonObject{{QStringLiteral("error"), false},
                 {QStringLiteral("result"), QJsonObject{{QStringLiteral("token"), mBase + kSessionPath + id},
                                                        {QStringLiteral("message"), QString()}}}});
}

StandInReply StandInBrowserSignIn::visit(const QString &id)
{
    // reply has already found the id; without that check, operator[] would add an entry for it. A
    // second visit changes nothing.
    mPending[id].visited = true;
    return {200, "text/html; charset=utf-8", "<html><body>Signed in. You can return to the application.</body></html>"};
}

const StandInAccount *StandInBrowserSignIn::socialAccount() const
{
    // The first account with the flag wins, so the order in the configuration decides between
    // several. With none, poll keeps answering as if the sign-in were pending.
    for (const StandInAccount &account : mConfig.accounts()) {
        if (account.fields["social"].toBool())
            return &account;
    }
    return nullptr;
}

StandInReply StandInBrowserSignIn::poll(const QString &id, const QMap<QString, QString> &fields)
{
    // A copy, because the entry is removed below while its user is still needed.
    const Pending pending = mPending.value(id);
    if (!pending.social) {
        if (!pending.visited)
            return jsonReply(QJsonObject{{QStringLiteral("code"), 202}, {QStringLiteral("error_code"), 0},
                         {QStringLiteral("message"), QStringLiteral("Sign in through your identity provider has not finished")}});
        // Removing the entry makes the token good for one answer: the next POST gets the 404 from
        // reply.
        mPending.remove(id);
        const StandInAccount *account = mConfig.account(pending.user.toStdString());
        return jsonReply(QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("SUCCESS")},
                     {QStringLiteral("result"), QJsonObject{{QStringLiteral("secret"), QString::fromStdString(account->password)}}}});
    }
    // Comes before the visited test, so a sign-in can be dropped at any stage.
    if (fields.value(QStringLiteral("delete")) == QLatin1String("YES")) {
        mPending.remove(id);
        return jsonReply(QJsonObject{{QStringLiteral("error"), false}});
    }
    const StandInAccount *account = socialAccount();
    if (!pending.visited || !account)
        return jsonReply(QJsonObject{{QStringLiteral("error"), false}, {QStringLiteral("result"), QJsonValue::Null}});
    mPending.remove(id);
    const QByteArray key = QByteArray::fromStdString(mConfig.section("service")["twoStepFieldKey"].toString("q7$Rm2!xT9@wK4#p"));
    // Four 32-bit values fill the 16 bytes. The block takes up the first CBC block, so the reader
    // drops it after decryption, as socialToken does. An 8-character password makes 24 bytes, 32
    // once encrypted.
    QByteArray prefix(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(prefix.data()), 4);
    const QByteArray sealed = cipher(true, prefix + QByteArray::fromStdString(account->password), key, QByteArray());
    return jsonReply(QJsonObject{{QStringLiteral("error"), false},
                 {QStringLiteral("result"), QJsonObject{{QStringLiteral("username"), QString::fromStdString(account->name)},
                                                        {QStringLiteral("password"), QString::fromLatin1(sealed.toBase64())}}}});
}
