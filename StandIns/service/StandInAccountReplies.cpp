#include "StandIns/service/StandInAccountReplies.h"

#include "StandIns/common/StandInCatalog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

QString field(const StandInAccount &account, const char *name, const QString &fallback = QString())
{
    const QString value = QString::fromStdString(account.fields[name].toString());
    return value.isEmpty() ? fallback : value;
}

// The name of the account as the replies keep it apart from others.
QString lowerName(const StandInAccount &account)
{
    return QString::fromStdString(account.name).toLower();
}

QString xmlEscape(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    return escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

// The client's two-step fields: Base64 (any line breaks) of AES-128-CBC over
// 16 random bytes followed by the text. The IV only changes the first block,
// which is the random prefix, so any IV recovers the text.
QString twoStepField(const QString &value, const QByteArray &key)
{
    const QByteArray cipher = QByteArray::fromBase64(value.toLatin1());
    QByteArray keyBytes = key.left(16);
    keyBytes.append(16 - keyBytes.size(), '\0');
    const QByteArray iv(16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray plain(cipher.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    if (cipher.isEmpty() || !context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(keyBytes.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData())) != 1
        || EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(cipher.constData()),
                             int(cipher.size())) != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1
        || written + last < 16)
        return QString();
    return QString::fromUtf8(plain.mid(16, written + last - 16));
}

} // namespace

namespace {

QString attributeText(const QList<QPair<QString, QString>> &attributes)
{
    QString text;
    for (const auto &[name, value] : attributes)
        text += QLatin1Char(' ') + name + QLatin1String("=\"") + xmlEscape(value) + QLatin1Char('"');
    return text;
}

} // namespace

QByteArray StandInAccountReplies::itemDocument(const QList<QPair<QString, QString>> &attributes)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tree>\n<item") + attributeText(attributes)
            + QStringLiteral(" />\n</tree>\n"))
        .toUtf8();
}

QByteArray StandInAccountReplies::treeDocument(const QList<QPair<QString, QString>> &attributes)
{
    const QString text = attributeText(attributes);
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tree") + text + QStringLiteral(">\n<item") + text
            + QStringLiteral(" />\n</tree>\n"))
        .toUtf8();
}

const StandInAccount *StandInAccountReplies::authenticate(const QString &user, const QString &password) const
{
    return authenticate(mConfig, user, password);
}

const StandInAccount *StandInAccountReplies::authenticate(const StandInConfig &config, const QString &user, const QString &password)
{
    const StandInAccount *account = config.account(user.toStdString());
    if (!account || password.isEmpty())
        return nullptr;
    const std::string given = password.toStdString();
    return (given == account->password || (!account->encodedPassword.empty() && given == account->encodedPassword))
        ? account
        : nullptr;
}

StandInReply StandInAccountReplies::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    // The sync engine asks for its account's storage details with the same form.
    if (path == QLatin1String("/cgi-bin/v1/user-details.cgi") || path == QLatin1String("/cgi-bin/get_kvsync_stova_details_xml_ip.cgi"))
        return userDetails(fields);
    if (path == QLatin1String("/cgi-bin/get_account_status"))
        return accountStatus(fields);
    if (path == QLatin1String("/cgi-bin/recalculate_mac.cgi"))
        return recalculate(fields);
    if (path == QLatin1String("/cgi-bin/kavoraweb_get_travine_and_kavora_new"))
        return linkedAccount(fields);
    if (path == QLatin1String("/kavora/desktop/getToken") || path == QLatin1String("/kavora/desktop/getToken/json"))
        return token(fields);
    if (path == QLatin1String("/cgi-bin/v1/user-list.cgi"))
        return userList(fields);
    if (path == QLatin1String("/kavora/twofa/v1/sendOTP"))
        return sendCode(fields);
    if (path == QLatin1String("/kavora/twofa/v1/verifyOTP"))
        return verifyCode(fields);
    if (path == QLatin1String("/sc/stova/configureAccount"))
        return configureAccount(fields);
    if (path == QLatin1String("/kavoraweb/appjsp/KVWebSyncAccountConfigure.jsp"))
        return configureSyncAccount(fields);
    if (path == QLatin1String("/sc/cgi-bin/get_kvstova_user_details_client.pl"))
        return privateCloudDetails(fields);
    if (path == QLatin1String("/sc/stova/browseFolder"))
        return browseFolder(fields);
    if (path.startsWith(QLatin1String("/kavora/login/trusted/")))
        return trustedDevice(path, fields);
    if (path == QLatin1String("/kavora/o/addNewComp"))
        return twoStepAccount(fields) ? jsonReply({{QStringLiteral("status"), QStringLiteral("SUCCESS")}})
                                      : jsonReply({{QStringLiteral("status"), QStringLiteral("FAILURE")},
                                              {QStringLiteral("message"), QStringLiteral("Invalid username or password")}});
    if (path.startsWith(QLatin1String("/kavoraweb/appjsp/kavora")))
        return deviceLink(path, fields);
    if (path == QLatin1String("/cgi-bin/kavora_backup_summary.cgi") || path == QLatin1String("/cgi-bin/Notify_email_kavora")
        || path == QLatin1String("/cgi-bin/Notify_unicode") || path == QLatin1String("/cgi-bin/update_local_backup_info.cgi"))
        return textReply(QStringLiteral("SUCCESS"));
    if (path == QLatin1String("/"))
        return textReply(QStringLiteral("OK"));
    if (path == QLatin1String("/cgi-bin/convert.cgi"))
        return textReply(authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")))
                           ? QStringLiteral("SUCCESS")
                           : QStringLiteral("FAILURE"));
    if (path == QLatin1String("/cgi-bin/get_desktop_notification.cgi"))
        return desktopNotice(fields);
    if (path == QLatin1String("/kavora/app/getAppVersionAndSetup"))
        return appVersion();
    if (path.startsWith(QLatin1String("/downloads/")))
        return download(path.mid(int(qstrlen("/downloads/"))));
    if (path == QLatin1String("/kavora/desktop/Auto"))
        return {200, "text/html; charset=utf-8", "<html><body><h1>Upgrade your account</h1></body></html>\n"};
    return textReply(QStringLiteral("Not Found"), 404);
}

StandInReply StandInAccountReplies::userDetails(const QMap<QString, QString> &fields) const
{
    const QString user = fields.value(QStringLiteral("username"));
    if (!mConfig.account(user.toStdString()))
        return {200, "text/xml; charset=utf-8",
                treeDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("invalid username")}})};
    const StandInAccount *account = authenticate(user, fields.value(QStringLiteral("password")));
    if (!account)
        return {200, "text/xml; charset=utf-8",
                treeDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("passwords do not match")}})};
    // An account the service wants a new password for signs in no more.
    if (account->fields["resetPassword"].toBool())
        return {200, "text/xml; charset=utf-8",
                treeDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("Client_message - As a security measure we are requesting all our "
                                                                      "Travine users to reset their password.")}})};
    const QString server = QString::fromStdString(account->server);
    const QString webServer = field(*account, "webServer", server);
    QList<QPair<QString, QString>> attributes = {
        {QStringLiteral("message"), QStringLiteral("SUCCESS")},
        {QStringLiteral("accstat"), QString::fromStdString(account->status)},
        {QStringLiteral("acctype"), field(*account, "accountType", QStringLiteral("KAVORA"))},
        {QStringLiteral("block_flag"), account->blocked ? QStringLiteral("Y") : QStringLiteral("N")},
        {QStringLiteral("stovasrvr"), server},
        {QStringLiteral("stovasrvrip"), field(*account, "serverIP", server)},
        {QStringLiteral("stovawebsrvr"), webServer},
        {QStringLiteral("stovawebsrvrip"), field(*account, "webServerIP", webServer)},
        {QStringLiteral("server2"), server},
        {QStringLiteral("server5"), webServer},
        {QStringLiteral("dedup_enabled"), account->dedup ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("dedup"), account->dedup ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("plan"), field(*account, "plan", QStringLiteral("Personal"))},
        {QStringLiteral("plan_type"), field(*account, "planType", QStringLiteral("Limited"))},
    };
    if (isPrivateCloud(*account)) {
        // The private cloud keeps the account's quota and encryption; its
        // web server, this service too, hands them out.
        attributes.append({QStringLiteral("datacenter"), QStringLiteral("PRIVATECLOUD")});
        attributes.append({QStringLiteral("stovasrvrport"), field(*account, "serverPort", QStringLiteral("443"))});
        attributes.append({QStringLiteral("stovawebsrvrport"), field(*account, "webServerPort", QString::number(mListeningPort))});
    } else {
        attributes.append(keptByTheCloud(*account));
    }
    // An attribute the reply has already takes the configured value: an
    // element names each attribute once.
    for (const auto &[name, value] : account->fields["userDetails"].members()) {
        const QPair<QString, QString> attribute{QString::fromStdString(name), QString::fromStdString(value.toString())};
        const auto given = std::find_if(attributes.begin(), attributes.end(), [&](const auto &a) { return a.first == attribute.first; });
        if (given == attributes.end())
            attributes.append(attribute);
        else
            *given = attribute;
    }
    if (const StandInAccount *sync = syncAccount(*account)) {
        attributes.append({QStringLiteral("username_sync"), QString::fromStdString(sync->name)});
        attributes.append({QStringLiteral("password_sync"), QString::fromStdString(sync->password)});
        attributes.append({QStringLiteral("pns_sync"), QStringLiteral("127.0.0.1")});
    }
    return {200, "text/xml; charset=utf-8", treeDocument(attributes)};
}

bool StandInAccountReplies::isPrivateCloud(const StandInAccount &account)
{
    return account.fields["privateCloud"].toString() == "true";
}

QList<QPair<QString, QString>> StandInAccountReplies::keptByTheCloud(const StandInAccount &account) const
{
    const QString configured = mConfiguredEncryption.value(lowerName(account));
    return {{QStringLiteral("quota"), QString::number(account.quotaBytes)},
            {QStringLiteral("quota_used"), QString::number(usedBytes(account))},
            {QStringLiteral("cnfgstat"), configured.isEmpty() ? field(account, "configured", QStringLiteral("SET")) : QStringLiteral("SET")},
            {QStringLiteral("enctype"), !configured.isEmpty()            ? configured
                                        : account.privateKey.empty() ? QStringLiteral("DEFAULT")
                                                                     : QStringLiteral("PRIVATE")}};
}

StandInReply StandInAccountReplies::privateCloudDetails(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
    if (!account || !isPrivateCloud(*account))
        return {200, "text/xml; charset=utf-8",
                itemDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("passwords do not match")}})};
    QList<QPair<QString, QString>> attributes = {{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                                 {QStringLiteral("acctype"), field(*account, "accountType", QStringLiteral("KAVORA"))},
                                                 {QStringLiteral("accstat"), QString::fromStdString(account->status)}};
    attributes.append(keptByTheCloud(*account));
    return {200, "text/xml; charset=utf-8", itemDocument(attributes)};
}

const StandInAccount *StandInAccountReplies::syncAccount(const StandInAccount &account) const
{
    const QString user = field(account, "syncUser");
    const bool created = account.fields["syncCreated"].toString() == "true" || mSyncCreated.contains(lowerName(account));
    return user.isEmpty() || !created ? nullptr : mConfig.account(user.toStdString());
}

StandInReply StandInAccountReplies::configureSyncAccount(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
    // The result is the reply element's own attributes.
    const auto reply = [](const QString &res, const QString &message, const QString &desc) {
        return StandInReply{200, "text/xml; charset=utf-8",
                            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<accountconfigure res=\"%1\" message=\"%2\" desc=\"%3\"/>\n")
                                .arg(xmlEscape(res), xmlEscape(message), xmlEscape(desc))
                                .toUtf8()};
    };
    if (!account)
        return reply(QStringLiteral("FAILURE"), QStringLiteral("ERROR"), QStringLiteral("INVALID PASSWORD"));
    if (field(*account, "syncUser").isEmpty())
        return reply(QStringLiteral("FAILURE"), QStringLiteral("ERROR"), QStringLiteral("SYNC NOT AVAILABLE FOR THIS ACCOUNT"));
    if (syncAccount(*account))
        return reply(QStringLiteral("FAILURE"), QStringLiteral("ERROR"), QStringLiteral("SYNC ACCOUNT ALREADY CONFIGURED"));
    mSyncCreated.insert(lowerName(*account));
    return reply(QStringLiteral("SUCCESS"), QStringLiteral("SUCCESS"), QStringLiteral("SYNC ACCOUNT CONFIGURED SUCCESSFULLY"));
}

StandInReply StandInAccountReplies::configureAccount(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd")));
    if (!account)
        return textReply(QStringLiteral("INVALID USERNAME OR PASSWORD"));
    const QString name = lowerName(*account);
    if (field(*account, "configured", QStringLiteral("SET")) != QLatin1String("NOT SET") || mConfiguredEncryption.contains(name))
        return textReply(QStringLiteral("YOUR ACCOUNT IS ALREADY CONFIGURED"));
    const bool privateKey = fields.value(QStringLiteral("enctype")) == QLatin1String("private");
    if (privateKey && fields.value(QStringLiteral("pvtkey")).isEmpty())
        return textReply(QStringLiteral("PRIVATE KEY MISSING"));
    mConfiguredEncryption.insert(name, privateKey ? QStringLiteral("PRIVATE") : QStringLiteral("DEFAULT"));
    return textReply(QStringLiteral("YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY"));
}

StandInReply StandInAccountReplies::accountStatus(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("password")));
    if (!account)
        return textReply(QStringLiteral("Invalid username or password"));
    if (account->status == "E")
        return textReply(QStringLiteral("Expired"));
    if (account->status == "C")
        return textReply(QStringLiteral("Cancelled"));
    return textReply(QStringLiteral("Active"));
}

StandInReply StandInAccountReplies::recalculate(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("USER")), fields.value(QStringLiteral("PASSWD")));
    if (!account)
        return textReply(QStringLiteral("Invalid username or password"));
    return textReply(QStringLiteral("%1:%2").arg(account->quotaBytes / 1024).arg(usedBytes(*account) / 1024));
}

StandInReply StandInAccountReplies::linkedAccount(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("pass")));
    if (!account)
        return textReply(QStringLiteral("invalid username or password"));
    if (account->fields["windowsUser"].toBool())
        return textReply(QStringLiteral("windows_user"));
    return textReply(QStringLiteral("travine:%1:%2:%3:%4")
                       .arg(field(*account, "travineUser", QString::fromStdString(account->name)),
                            field(*account, "travinePassword", QString::fromStdString(account->password)))
                       .arg(account->quotaBytes)
                       .arg(field(*account, "plan", QStringLiteral("Personal"))));
}

StandInReply StandInAccountReplies::desktopNotice(const QMap<QString, QString> &fields) const
{
    const StandInJson &notice = mConfig.section("desktopNotice");
    if (notice.isNull() || !authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password"))))
        return {200, "text/xml; charset=utf-8", "<notification></notification>\n"};
    const auto element = [&](const char *name, const char *key) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), QString::fromStdString(notice[key].toString()).toHtmlEscaped());
    };
    // The offer's pictures, when the test gives their addresses.
    QString pictures;
    if (notice.contains("picture"))
        pictures += element("LHS_IMG", "picture");
    if (notice.contains("buttonPicture"))
        pictures += element("Button_IMG", "buttonPicture");
    const QString body = QStringLiteral("<notification>%1%2%3%4</notification>\n")
                             .arg(element("TITLE", "title"), element("desc", "desc"), element("Button_LINK", "link"), pictures);
    return {200, "text/xml; charset=utf-8", body.toUtf8()};
}

StandInReply StandInAccountReplies::appVersion() const
{
    const StandInJson &update = mConfig.section("update");
    if (update.isNull())
        return textReply(QStringLiteral("Not Found"), 404);
    return jsonReply({{QStringLiteral("version"), QString::fromStdString(update["version"].toString())},
                 {QStringLiteral("setupname"), QString::fromStdString(update["setupname"].toString())}});
}

StandInReply StandInAccountReplies::download(const QString &name) const
{
    const QString folder = QString::fromStdString(mConfig.section("update")["folder"].toString());
    QFile file(QDir(folder).filePath(name));
    if (folder.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')) || !file.open(QIODevice::ReadOnly))
        return textReply(QStringLiteral("Not Found"), 404);
    return {200, "application/octet-stream", file.readAll()};
}

StandInReply StandInAccountReplies::token(const QMap<QString, QString> &fields) const
{
    if (!authenticate(fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd"))))
        return textReply(QStringLiteral("FAILURE:Invalid credentials"));
    return textReply(QStringLiteral("SUCCESS:%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
}

qint64 StandInAccountReplies::usedBytes(const StandInAccount &account) const
{
    // Accounts without a catalog (the older type) say what they use.
    if (account.fields.contains("usedBytes"))
        return account.fields["usedBytes"].toInt();
    const QString root = QString::fromStdString(mConfig.storageRoot(account.server));
    const QString folder = QDir(root).filePath(lowerName(account));
    if (root.isEmpty() || !QFile::exists(QDir(folder).filePath(QStringLiteral("catalog.db"))))
        return 0;
    StandInCatalog catalog;
    std::string error;
    return catalog.open(folder.toStdString(), StandInCatalog::Place::ServiceAccount, &error) ? catalog.usedBytes() : 0;
}

StandInReply StandInAccountReplies::browseFolder(const QMap<QString, QString> &fields) const
{
    const StandInReply failure{200, "text/xml; charset=utf-8",
                               itemDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                             {QStringLiteral("desc"), QStringLiteral("no such folder")}})};
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd")));
    const QString asked = QDir::cleanPath(QStringLiteral("/") + fields.value(QStringLiteral("p")));
    if (!account || asked.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return failure;
    const QString root = QString::fromStdString(mConfig.storageRoot(account->server));
    const QDir folder(QDir(root).filePath(lowerName(*account) + QStringLiteral("/home") + asked));
    if (root.isEmpty() || !folder.exists())
        return failure;
    QString items;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        items += QStringLiteral("<item resname=\"%1\" ver=\"1\" size=\"%2\" restype=\"%3\" lmd=\"%4\" thumb=\"N\" />\n")
                     .arg(xmlEscape(entry.fileName()))
                     .arg(entry.isDir() ? 0 : entry.size())
                     .arg(entry.isDir() ? 0 : 1)
                     .arg(entry.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    }
    return {200, "text/xml; charset=utf-8",
            (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tree>\n") + items + QStringLiteral("</tree>\n")).toUtf8()};
}

StandInReply StandInAccountReplies::userList(const QMap<QString, QString> &fields) const
{
    const QString email = fields.value(QStringLiteral("email"));
    QStringList words;
    for (const StandInAccount &account : mConfig.accounts()) {
        if (email.isEmpty() || field(account, "email").compare(email, Qt::CaseInsensitive) != 0)
            continue;
        words << QString::fromStdString(account.name) + (account.status == "C" ? QStringLiteral(":Cancel") : QStringLiteral(":Active"));
    }
    return textReply(words.isEmpty() ? QStringLiteral("Not found") : words.join(QLatin1Char(' ')) + QLatin1Char('\n'));
}

QString StandInAccountReplies::readTwoStepField(const QString &value) const
{
    return twoStepField(value, QByteArray::fromStdString(mConfig.section("service")["twoStepFieldKey"].toString("q7$Rm2!xT9@wK4#p")));
}

const StandInAccount *StandInAccountReplies::twoStepAccount(const QMap<QString, QString> &fields) const
{
    return authenticate(readTwoStepField(fields.value(QStringLiteral("username"))), readTwoStepField(fields.value(QStringLiteral("password"))));
}

StandInReply StandInAccountReplies::trustedDevice(const QString &path, const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = twoStepAccount(fields);
    if (!account)
        return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), QStringLiteral("INVALID_USER")}});
    const QString name = lowerName(*account);
    if (path.endsWith(QLatin1String("/check/ip"))) {
        // "refused": the service answers, but neither trusts the computer
        // nor offers a code.
        if (field(*account, "trustedDevice") == QLatin1String("refused"))
            return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                         {QStringLiteral("desc"), QJsonObject{{QStringLiteral("is_trusted"), false}}}});
        const bool trusted = field(*account, "trustedDevice") != QLatin1String("false") || mTrustedAccounts.contains(name);
        return jsonReply({{QStringLiteral("message"), trusted ? QStringLiteral("SUCCESS") : QStringLiteral("ERROR")},
                     {QStringLiteral("desc"), QJsonObject{{QStringLiteral("is_trusted"), trusted}}}});
    }
    if (path.endsWith(QLatin1String("/send/otp")))
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                     {QStringLiteral("email"), field(*account, "email", QStringLiteral("owner@example.test"))}});
    if (path.endsWith(QLatin1String("/verify/otp"))) {
        if (fields.value(QStringLiteral("otp")) != field(*account, "otp", QStringLiteral("123456")))
            return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), QStringLiteral("INVALID_OTP")}});
        mTrustedAccounts.insert(name);
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")}});
    }
    return textReply(QStringLiteral("Not Found"), 404);
}

StandInReply StandInAccountReplies::sendCode(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = twoStepAccount(fields);
    if (!account)
        return jsonReply({{QStringLiteral("error"), 3}, {QStringLiteral("message"), QStringLiteral("Invalid username or password")}});
    const QString kind = field(*account, "twoFactor");
    if (kind.isEmpty())
        return jsonReply({{QStringLiteral("error"), 0}, {QStringLiteral("enabled"), false}});
    int status = kind == QLatin1String("admin") ? 0 : kind == QLatin1String("email") ? 1 : kind == QLatin1String("onetime") ? 2 : 3;
    // A mobile account may have its code sent to its e-mail address.
    const bool byEmail = status == 3 && fields.value(QStringLiteral("twofatype")) == QLatin1String("email");
    if (byEmail)
        status = 1;
    if (byEmail)
        mCodeByEmail.insert(lowerName(*account));
    else
        mCodeByEmail.remove(lowerName(*account));
    return jsonReply({{QStringLiteral("error"), 0}, {QStringLiteral("enabled"), true}, {QStringLiteral("status"), status},
                 {QStringLiteral("email"), field(*account, "email")}, {QStringLiteral("phono"), field(*account, "phone")}});
}

StandInReply StandInAccountReplies::verifyCode(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = twoStepAccount(fields);
    if (!account)
        return jsonReply({{QStringLiteral("error"), 3}, {QStringLiteral("message"), QStringLiteral("Invalid username or password")}});
    const QString kind = field(*account, "twoFactor");
    const QString expectedType = kind == QLatin1String("email") || mCodeByEmail.contains(lowerName(*account)) ? QStringLiteral("1")
                                 : kind == QLatin1String("onetime")                                       ? QStringLiteral("2")
                                                                                                          : QStringLiteral("3");
    if (fields.value(QStringLiteral("twofatype")) != expectedType)
        return jsonReply({{QStringLiteral("error"), 2}, {QStringLiteral("message"), QStringLiteral("Invalid verification type")}});
    int &failures = mCodeFailures[lowerName(*account)];
    const QString exceeded = QStringLiteral("You have exceeded the number of attempts. Retry after 5 minutes");
    if (failures >= 3)
        return jsonReply({{QStringLiteral("error"), 1}, {QStringLiteral("message"), exceeded}});
    if (fields.value(QStringLiteral("otp")) != field(*account, "otp", QStringLiteral("123456"))) {
        ++failures;
        return jsonReply({{QStringLiteral("error"), 1},
                     {QStringLiteral("message"), failures >= 3 ? exceeded : QStringLiteral("Invalid verification code")}});
    }
    failures = 0;
    return jsonReply({{QStringLiteral("error"), 0}, {QStringLiteral("message"), QStringLiteral("SUCCESS")}});
}

StandInReply StandInAccountReplies::deviceLink(const QString &path, const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("username")), fields.value(QStringLiteral("password")));
    const QString device = fields.value(QStringLiteral("device_id"));
    if (!account || device.isEmpty())
        return jsonReply({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                     {QStringLiteral("desc"), QStringLiteral("invalid username, password or device")}});
    const QString key = lowerName(*account) + QLatin1Char('/') + device;
    if (path == QLatin1String("/kavoraweb/appjsp/kavoraLink.jsp"))
        mUnlinkedDevices.remove(key);
    else if (path == QLatin1String("/kavoraweb/appjsp/kavoraUnlink.jsp"))
        mUnlinkedDevices.insert(key);
    else if (path != QLatin1String("/kavoraweb/appjsp/kavoraLinkStatus.jsp"))
        return textReply(QStringLiteral("Not Found"), 404);
    return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                 {QStringLiteral("device_status"), mUnlinkedDevices.contains(key) ? QStringLiteral("N") : QStringLiteral("Y")}});
}

StandInReply textReply(const QString &body, int status)
{
    return {status, "text/plain; charset=utf-8", body.toUtf8()};
}

StandInReply jsonReply(const QJsonObject &object)
{
    return {200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}
