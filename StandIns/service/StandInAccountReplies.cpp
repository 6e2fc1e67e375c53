#include "StandInAccountReplies.h"

#include "StandInCatalog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

QString field(const StandInAccount &account, const char *name, const QString &fallback = QString())
{
    const QString value = account.fields.value(QLatin1String(name)).toString();
    return value.isEmpty() ? fallback : value;
}

QString xmlEscape(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    return escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

QByteArray itemDocument(const QList<QPair<QString, QString>> &attributes)
{
    QString item = QStringLiteral("<item");
    for (const auto &[name, value] : attributes)
        item += QLatin1Char(' ') + name + QLatin1String("=\"") + xmlEscape(value) + QLatin1Char('"');
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tree>\n") + item
            + QStringLiteral(" />\n</tree>\n"))
        .toUtf8();
}

StandInReply text(const QString &body, int status = 200)
{
    return {status, "text/plain; charset=utf-8", body.toUtf8()};
}

} // namespace

const StandInAccount *StandInAccountReplies::authenticate(const QString &user, const QString &password) const
{
    const StandInAccount *account = mConfig.account(user);
    if (!account || password.isEmpty())
        return nullptr;
    return (password == account->password || (!account->encodedPassword.isEmpty() && password == account->encodedPassword))
        ? account
        : nullptr;
}

StandInReply StandInAccountReplies::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    if (path == QLatin1String("/cgi-bin/v1/user-details.cgi"))
        return userDetails(fields);
    if (path == QLatin1String("/cgi-bin/get_account_status"))
        return accountStatus(fields);
    if (path == QLatin1String("/cgi-bin/recalculate_mac.cgi"))
        return recalculate(fields);
    if (path == QLatin1String("/cgi-bin/kavoraweb_get_travine_and_kavora_new"))
        return linkedAccount(fields);
    if (path == QLatin1String("/kavora/desktop/getToken"))
        return token(fields);
    if (path == QLatin1String("/cgi-bin/kavora_backup_summary.cgi") || path == QLatin1String("/cgi-bin/Notify_email_kavora")
        || path == QLatin1String("/cgi-bin/Notify_unicode"))
        return text(QStringLiteral("SUCCESS"));
    if (path == QLatin1String("/kavora/desktop/Auto"))
        return {200, "text/html; charset=utf-8", "<html><body><h1>Upgrade your account</h1></body></html>\n"};
    return text(QStringLiteral("Not Found"), 404);
}

StandInReply StandInAccountReplies::userDetails(const QMap<QString, QString> &fields) const
{
    const QString user = fields.value(QStringLiteral("username"));
    if (!mConfig.account(user))
        return {200, "text/xml; charset=utf-8",
                itemDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("invalid username")}})};
    const StandInAccount *account = authenticate(user, fields.value(QStringLiteral("password")));
    if (!account)
        return {200, "text/xml; charset=utf-8",
                itemDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                              {QStringLiteral("desc"), QStringLiteral("passwords do not match")}})};
    const QString server = account->server;
    const QString webServer = field(*account, "webServer", server);
    QList<QPair<QString, QString>> attributes = {
        {QStringLiteral("message"), QStringLiteral("SUCCESS")},
        {QStringLiteral("accstat"), account->status},
        {QStringLiteral("acctype"), field(*account, "accountType", QStringLiteral("KAVORA"))},
        {QStringLiteral("block_flag"), account->blocked ? QStringLiteral("Y") : QStringLiteral("N")},
        {QStringLiteral("stovasrvr"), server},
        {QStringLiteral("stovasrvrip"), field(*account, "serverIP", server)},
        {QStringLiteral("stovawebsrvr"), webServer},
        {QStringLiteral("stovawebsrvrip"), field(*account, "webServerIP", webServer)},
        {QStringLiteral("server2"), server},
        {QStringLiteral("server5"), webServer},
        {QStringLiteral("dedup_enabled"), account->dedup ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("quota"), QString::number(account->quotaBytes)},
        {QStringLiteral("quota_used"), QString::number(usedBytes(*account))},
    };
    const QVariantMap extra = account->fields.value(QStringLiteral("userDetails")).toMap();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        attributes.append({it.key(), it.value().toString()});
    return {200, "text/xml; charset=utf-8", itemDocument(attributes)};
}

StandInReply StandInAccountReplies::accountStatus(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("password")));
    if (!account)
        return text(QStringLiteral("Invalid username or password"));
    if (account->status == QLatin1String("E"))
        return text(QStringLiteral("Expired"));
    if (account->status == QLatin1String("C"))
        return text(QStringLiteral("Cancelled"));
    return text(QStringLiteral("Active"));
}

StandInReply StandInAccountReplies::recalculate(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("USER")), fields.value(QStringLiteral("PASSWD")));
    if (!account)
        return text(QStringLiteral("Invalid username or password"));
    return text(QStringLiteral("%1:%2").arg(account->quotaBytes / 1024).arg(usedBytes(*account) / 1024));
}

StandInReply StandInAccountReplies::linkedAccount(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = authenticate(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("pass")));
    if (!account)
        return text(QStringLiteral("invalid username or password"));
    if (account->fields.value(QStringLiteral("windowsUser")).toBool())
        return text(QStringLiteral("windows_user"));
    return text(QStringLiteral("travine:%1:%2:%3:%4")
                    .arg(field(*account, "travineUser", account->name), field(*account, "travinePassword", account->password))
                    .arg(account->quotaBytes)
                    .arg(field(*account, "plan", QStringLiteral("Personal"))));
}

StandInReply StandInAccountReplies::token(const QMap<QString, QString> &fields) const
{
    if (!authenticate(fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd"))))
        return text(QStringLiteral("FAILURE:Invalid credentials"));
    return text(QStringLiteral("SUCCESS:%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
}

qint64 StandInAccountReplies::usedBytes(const StandInAccount &account) const
{
    const QString root = mConfig.storageRoot(account.server);
    const QString folder = QDir(root).filePath(account.name.toLower());
    if (root.isEmpty() || !QFile::exists(QDir(folder).filePath(QStringLiteral("catalog.db"))))
        return 0;
    StandInCatalog catalog;
    QString error;
    return catalog.open(folder, &error) ? catalog.usedBytes() : 0;
}
