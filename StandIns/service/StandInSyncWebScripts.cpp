/*
 * Answers the HTTP requests of an emulated sync web host: reply() picks a handler by path, and the
 * handlers look accounts up by their credentials and build XML or JSON answers. A path that none
 * of them claims gives std::nullopt, so the caller can tell "not mine" from a refusal. The methods
 * are const, yet linked computers, social links and one-time codes sit in mutable members, so an
 * answer can depend on earlier requests. The social flow has an order: the dialog issues a code,
 * then the login or the link trades it once. The storage scripts act on real files below the
 * account's home folder.
 */
#include "StandIns/service/StandInSyncWebScripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {

// Callers take an empty result to mean that the account does not set the field, and then use a
// default or skip the account.
QString accountField(const StandInAccount &account, const char *name)
{
    return QString::fromStdString(account.fields[name].toString());
}

QString escapeForXml(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    // The apostrophe comes last because toHtmlEscaped() leaves it alone but escapes ampersands:
    // done first, the ampersand of its own entity would be escaped again.
    return escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

StandInReply loginDocument(const QList<QPair<QString, QString>> &attributes)
{
    QString login = QStringLiteral("<login");
    // Attributes appear in the order of the list. Only the values are escaped, so the names must
    // already be valid XML names.
    for (const auto &[name, value] : attributes)
        login += QLatin1Char(' ') + name + QLatin1String("=\"") + escapeForXml(value) + QLatin1Char('"');
    // The status is 200 for failures too; the client learns the outcome from the message
    // attribute.
    return {200, "text/xml; charset=utf-8",
            (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>") + login + QStringLiteral("></login></root>\n")).toUtf8()};
}

StandInReply loginFailure(const QString &desc)
{
    return loginDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")}, {QStringLiteral("desc"), desc}});
}

StandInReply jsonFailure(const QString &desc)
{
    return jsonReply({{QStringLiteral("message"), QStringLiteral("FAILURE")}, {QStringLiteral("desc"), desc}});
}

QString token()
{
    // 64 random bits written in base 36, which takes at most 13 digits or lower-case letters and
    // so needs no escaping in an address.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

QString StandInSyncWebScripts::base() const
{
    // The port is read through the pointer on each call, so a port assigned after construction
    // still shows up in the addresses. The pointed-to value must outlive this object.
    return QStringLiteral("https://127.0.0.1:%1").arg(*mPort);
}

std::optional<StandInReply> StandInSyncWebScripts::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    // Exact matches only. storageScript() relies on this list: whatever it does not recognize it
    // handles as an upload, so a path added here needs its own branch there.
    static const QStringList storage = {QStringLiteral("/stova/getServerAddress"), QStringLiteral("/stova/validateAccount"),
                                        QStringLiteral("/stova/getUsedQuota"),     QStringLiteral("/stova/validatePvtKey"),
                                        QStringLiteral("/stova/renameFileFolder"), QStringLiteral("/stova/downloadFile"),
                                        QStringLiteral("/stova/uploadFile")};
    if (storage.contains(path))
        return storageScript(path, fields);
    if (path == QLatin1String("/sc/cgi-bin/get_kvsync_stova_details_xml_ip.cgi"))
        return storageDetails(fields);
    // The two prefix matches below claim everything under them, so an unknown name there is
    // answered by the handler itself and does not reach the nullopt at the end.
    if (path.startsWith(QLatin1String("/devices/")))
        return device(path, fields);
    if (path == QLatin1String("/forgotpwd"))
        return forgotPassword(fields);
    if (path.startsWith(QLatin1String("/facebook/")))
        return social(path, fields);
    // Looked up before the path is known, so null is not yet a failure: the scripts that need an
    // account test it themselves, while the plain pages further down answer without credentials.
    const StandInAccount *account =
        mAccounts.authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
    if (path == QLatin1String("/login/appLogin")) {
        if (!account)
            return jsonFailure(QStringLiteral("Invalid username or password"));
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                          {QStringLiteral("web_url"), base() + QStringLiteral("/kavora/desktop/Auto")},
                          {QStringLiteral("share_url"), base() + QStringLiteral("/share/")}});
    }
    if (path == QLatin1String("/login")) {
        if (!account)
            return jsonFailure(QStringLiteral("Invalid username or password"));
        const QString page = accountField(*account, "changePasswordPage");
        // A configured page replaces the whole address, and no token is appended to it.
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                          {QStringLiteral("url"), page.isEmpty() ? base() + QStringLiteral("/kavora/changePassword?token=") + token() : page}});
    }
    if (path == QLatin1String("/share/getPublicLink")) {
        if (!account)
            return jsonFailure(QStringLiteral("Invalid username or password"));
        if (fields.value(QStringLiteral("path")).isEmpty())
            return jsonFailure(QStringLiteral("Path not Found"));
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                          {QStringLiteral("public_link"), base() + QStringLiteral("/share/") + token()}});
    }
    if (path == QLatin1String("/kavora/changePassword"))
        return StandInReply{200, "text/html; charset=utf-8", "<html><body><h1>Change your password</h1></body></html>\n"};
    // The web application's pages the sign-in reply names: each asks its
    // visitor to sign in.
    if (path == QLatin1String("/kavora/desktop/Auto"))
        return StandInReply{200, "text/html; charset=utf-8", "<html><body><h1>Sign in to your web account</h1></body></html>\n"};
    if (path == QLatin1String("/share/"))
        return StandInReply{200, "text/html; charset=utf-8", "<html><body><h1>Sign in to see your shared items</h1></body></html>\n"};
    return std::nullopt;
}

QString StandInSyncWebScripts::homeFolder(const StandInAccount &account) const
{
    // The account name is lower-cased, so the folder does not depend on how the name is
    // capitalized in the configuration: root "/data" and account "Ann" give "/data/ann/home".
    const QString root = QString::fromStdString(mConfig.storageRoot(account.server));
    // Without this check an empty root would turn into a path relative to the working directory.
    // Callers read the empty result as "no storage".
    if (root.isEmpty())
        return QString();
    return QDir(root).filePath(QString::fromStdString(account.name).toLower() + QStringLiteral("/home"));
}

QString StandInSyncWebScripts::inside(const QString &folder, const QString &path)
{
    // The added slash makes every request path count from the folder, whether or not it came with
    // one: "a/../b.txt" and "/b.txt" both become "/b.txt". Any ".." that cleanPath() leaves over
    // is refused below. Whole segments are compared, so a name such as "a..b" remains usable.
    const QString cleaned = QDir::cleanPath(QStringLiteral("/") + path);
    if (folder.isEmpty() || path.isEmpty() || cleaned.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    // The cleaned path starts with a slash, so no separator is needed between the two parts.
    return folder + cleaned;
}

StandInReply StandInSyncWebScripts::storageScript(const QString &path, const QMap<QString, QString> &fields) const
{
    // These scripts send their credentials as "uid" and "pwd", unlike the "username" and
    // "password" of the others. The check comes before any branch, so the code below can use the
    // account freely.
    const StandInAccount *account = mAccounts.authenticate(fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd")));
    if (!account)
        return loginFailure(QStringLiteral("Invalid username or password"));
    const QString success = QStringLiteral("SUCCESS");
    if (path == QLatin1String("/stova/getServerAddress"))
        return loginDocument({{QStringLiteral("message"), success},
                              {QStringLiteral("server"), QString::fromStdString(account->server)},
                              {QStringLiteral("serverip"), accountField(*account, "serverIP")},
                              {QStringLiteral("cmdUtilityServer"), QString::fromStdString(account->server)},
                              {QStringLiteral("cmdUtilityServerIP"), accountField(*account, "serverIP")}});
    if (path == QLatin1String("/stova/validateAccount")) {
        // A service that turns the question away with words of its own.
        if (const QString refusal = accountField(*account, "validateRefusal"); !refusal.isEmpty())
            return loginFailure(refusal);
        // The encryption type is not stored but derived: an account with a private key reports
        // PRIVATE, one without reports DEFAULT.
        return loginDocument({{QStringLiteral("message"), success},
                              {QStringLiteral("accstat"), QString::fromStdString(account->status)},
                              {QStringLiteral("enctype"), account->privateKey.empty() ? QStringLiteral("DEFAULT") : QStringLiteral("PRIVATE")}});
    }
    if (path == QLatin1String("/stova/getUsedQuota"))
        return loginDocument({{QStringLiteral("message"), success},
                              {QStringLiteral("totalquota"), QString::number(account->quotaBytes)},
                              {QStringLiteral("usedquota"), QString::number(mAccounts.usedBytes(*account))}});
    if (path == QLatin1String("/stova/validatePvtKey")) {
        // The test for an empty stored key must stay: without it, a request that sends no key
        // would compare equal to an account that has none and be confirmed.
        if (account->privateKey.empty() || fields.value(QStringLiteral("pvtkey")).toStdString() != account->privateKey)
            return loginFailure(QStringLiteral("encryption verification failed"));
        return loginDocument({{QStringLiteral("message"), success}});
    }
    const QString home = homeFolder(*account);
    if (path == QLatin1String("/stova/renameFileFolder")) {
        const QString from = inside(home, fields.value(QStringLiteral("oldpath")));
        const QString to = inside(home, fields.value(QStringLiteral("newpath")));
        // The order matters: the rename, the only step with an effect, runs once both paths are
        // known to be inside the home folder, the source exists and the target does not. An
        // existing target is thus never replaced, and missing parent folders of the target are not
        // created.
        if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from) || QFileInfo::exists(to) || !QDir().rename(from, to))
            return loginFailure(QStringLiteral("Path not Found"));
        return loginDocument({{QStringLiteral("message"), success}});
    }
    if (path == QLatin1String("/stova/downloadFile")) {
        // A refused path arrives here as an empty string, which isFile() rejects together with
        // folders and missing entries. The file is opened only after that, and is read into memory
        // whole.
        const QFileInfo file(inside(home, fields.value(QStringLiteral("p"))));
        QFile stored(file.filePath());
        if (!file.isFile() || !stored.open(QIODevice::ReadOnly))
            return loginFailure(QStringLiteral("Path not Found"));
        return StandInReply{200, "application/octet-stream", stored.readAll()};
    }
    // The upload: the multipart file arrives in Base64 with its name.
    const QString name = QFileInfo(fields.value(QStringLiteral("uploadFile.filename"))).fileName();
    // An absent "p" means the home folder itself. It needs its own case because inside() returns
    // empty for an empty path, which would count as a refusal.
    const QString folder = fields.value(QStringLiteral("p")).isEmpty() ? home : inside(home, fields.value(QStringLiteral("p")));
    // mkpath() is last, so a request refused for its name or folder creates nothing on disk. It
    // also succeeds when the folder already exists.
    if (home.isEmpty() || folder.isEmpty() || name.isEmpty() || name == QLatin1String("..") || !QDir().mkpath(folder))
        return loginFailure(QStringLiteral("Path not Found"));
    QFile stored(QDir(folder).filePath(name));
    // WriteOnly truncates, so a second upload of the same name replaces the first. write() reports
    // an error as -1; 0 is a valid result for an empty file, hence the comparison with "< 0".
    if (!stored.open(QIODevice::WriteOnly)
        || stored.write(QByteArray::fromBase64(fields.value(QStringLiteral("uploadFile.base64")).toLatin1())) < 0)
        return loginFailure(QStringLiteral("The file could not be stored"));
    return loginDocument({{QStringLiteral("message"), success}});
}

// The account service's XML details, read by the stand-in itself, as the
// JSON object this script answers with.
StandInReply StandInSyncWebScripts::storageDetails(const QMap<QString, QString> &fields) const
{
    // The same fields are passed on unchanged, under the path without the leading "/sc". The
    // credentials are judged there, and success is read from the XML, not from the status.
    const StandInReply xml = mAccounts.reply(QStringLiteral("/cgi-bin/get_kvsync_stova_details_xml_ip.cgi"), fields);
    QXmlStreamReader reader(xml.body);
    QJsonObject details;
    // Stops at the first "item" element that has attributes. atEnd() also becomes true on a parse
    // error, so malformed XML ends the loop with no details and is answered as a failure.
    while (!reader.atEnd() && details.isEmpty()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("item"))
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                details.insert(attribute.name().toString(), attribute.value().toString());
    }
    if (details.isEmpty())
        return jsonFailure(QStringLiteral("Invalid username or password"));
    return jsonReply(details);
}

StandInReply StandInSyncWebScripts::device(const QString &path, const QMap<QString, QString> &fields) const
{
    const StandInAccount *account =
        mAccounts.authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
    const QString id = fields.value(QStringLiteral("id"));
    if (!account || id.isEmpty())
        return jsonFailure(QStringLiteral("invalid username, password or device"));
    // The lower-cased name keeps one entry per computer and account: "Ann" with id "42" gives
    // "ann/42". Two accounts can link the same id independently.
    const QString key = QString::fromStdString(account->name).toLower() + QLatin1Char('/') + id;
    if (path == QLatin1String("/devices/link")) {
        if (fields.value(QStringLiteral("name")).isEmpty())
            return jsonFailure(QStringLiteral("the computer has no name"));
        // Linking a linked computer again leaves the set as it is and still succeeds.
        mLinked.insert(key);
    } else if (path == QLatin1String("/devices/unlink")) {
        // remove() tells whether the key was there, so unlinking twice fails the second time.
        if (!mLinked.remove(key))
            return jsonFailure(QStringLiteral("the computer is not linked"));
    } else if (path != QLatin1String("/devices/getStatus")) {
        // getStatus passes this chain without changing anything; other names end here, though only
        // once the credentials and the id were accepted.
        return textReply(QStringLiteral("Not Found"), 404);
    }
    // The set is read after the change, so a link answers "Y", an unlink "N", and getStatus
    // whatever holds at the moment.
    return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                      {QStringLiteral("device_status"), mLinked.contains(key) ? QStringLiteral("Y") : QStringLiteral("N")}});
}

StandInReply StandInSyncWebScripts::forgotPassword(const QMap<QString, QString> &fields) const
{
    const QString email = fields.value(QStringLiteral("email")).trimmed();
    for (const StandInAccount &account : mConfig.accounts()) {
        // Stops an empty request from matching an account whose e-mail field is empty as well.
        if (email.isEmpty())
            break;
        if (accountField(account, "email").compare(email, Qt::CaseInsensitive) == 0
            || QString::fromStdString(account.name).compare(email, Qt::CaseInsensitive) == 0)
            return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                              {QStringLiteral("desc"), QStringLiteral("A link to reset your password has been sent to your e-mail address.")}});
    }
    return jsonFailure(QStringLiteral("No account is registered with this e-mail address."));
}

// The social network's sign-in page, done at once as the browser opens
// it: it sends the browser back to the return address with the signed
// request of the one social identity of this service (the "signedRequest"
// of the account whose "social" field is true, else a fixed one) and the
// state it was given. Only a loopback http address is a return address.
StandInReply StandInSyncWebScripts::socialDialog(const QMap<QString, QString> &fields) const
{
    const QUrl back(fields.value(QStringLiteral("redirect_uri")), QUrl::StrictMode);
    const QString state = fields.value(QStringLiteral("state"));
    if (!back.isValid() || back.scheme() != QLatin1String("http") || back.host() != QLatin1String("127.0.0.1") || state.isEmpty())
        return textReply(QStringLiteral("This return address is not allowed"), 400);
    // There is no break in the loop, so when several accounts qualify the last one wins. The
    // identity is never empty, which social() depends on: an empty entry marks a used code.
    QString identity = QStringLiteral("standin-social-identity");
    for (const StandInAccount &account : mConfig.accounts())
        if (account.fields["social"].toBool() && !accountField(account, "signedRequest").isEmpty())
            identity = accountField(account, "signedRequest");
    // The buffer starts with undefined content and is filled completely by the next line. 24 bytes
    // give 32 Base64 characters, in the variant that has no "+" or "/".
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QString code = QStringLiteral("code-")
        + QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    mSocialCodes.insert(code, identity);
    QUrl target = back;
    QUrlQuery query;
    // The values are encoded beforehand because QUrlQuery would leave a "+" as it is: a state of
    // "a+b" must travel as "a%2Bb", or the receiver may read a space.
    query.addQueryItem(QStringLiteral("signed_request"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
    // This replaces any query the return address already had.
    target.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    StandInReply reply{302, "text/html; charset=utf-8", "<html><body>Signed in</body></html>\n"};
    reply.location = target.toEncoded();
    return reply;
}

StandInReply StandInSyncWebScripts::social(const QString &path, const QMap<QString, QString> &fields) const
{
    if (path == QLatin1String("/facebook/dialog"))
        return socialDialog(fields);
    QString request = fields.value(QStringLiteral("signed_request"));
    // A value that is a known code is exchanged for its identity; anything else is taken as a
    // signed request itself.
    if (const auto code = mSocialCodes.find(request); code != mSocialCodes.end()) {
        if (code->isEmpty())
            return jsonFailure(QStringLiteral("This sign-in was already used"));
        request = *code;
        // The identity is copied out first, and the entry is emptied, not removed; a removed code
        // would pass for a signed request next time. The code is spent before the path and the
        // credentials are checked, so a link refused below needs a new code.
        code->clear();
    }
    if (request.isEmpty())
        return jsonFailure(QStringLiteral("invalid signed request"));
    if (path == QLatin1String("/facebook/linkFBAccount")) {
        const StandInAccount *account =
            mAccounts.authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
        if (!account)
            return jsonFailure(QStringLiteral("Invalid username or password"));
        // A later link of the same request overwrites the earlier one, so the account linked last
        // is the one signed in.
        mSocialLinks.insert(request, QString::fromStdString(account->name));
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                          {QStringLiteral("username"), QString::fromStdString(account->name)}});
    }
    if (path != QLatin1String("/facebook/login"))
        return textReply(QStringLiteral("Not Found"), 404);
    // A link made at run time takes precedence. Only when there is none does the first account
    // configured with this signed request count.
    QString name = mSocialLinks.value(request);
    for (const StandInAccount &account : mConfig.accounts())
        if (name.isEmpty() && accountField(account, "signedRequest") == request)
            name = QString::fromStdString(account.name);
    if (name.isEmpty())
        return jsonFailure(QStringLiteral("No account is linked to this sign-in"));
    // The sign-in hands the application the account's password, as the
    // browser sign-in's poll does.
    QString password;
    // A link stores just the name, so the password is looked up now, ignoring case.
    for (const StandInAccount &account : mConfig.accounts())
        if (QString::fromStdString(account.name).compare(name, Qt::CaseInsensitive) == 0)
            password = QString::fromStdString(account.password);
    return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                      {QStringLiteral("username"), name},
                      {QStringLiteral("password"), password}});
}
