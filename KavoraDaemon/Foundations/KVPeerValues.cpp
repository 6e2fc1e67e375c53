#include "KavoraDaemon/Foundations/KVPeerValues.h"

#include "CommonSources/Utility/ProxySettingRules.h"

namespace {

constexpr int kMaxAccountNameLength = 256;
const QLatin1String kPortOption("--port=");

QString notAPort()
{
    return QStringLiteral("the server port of the login details is not a port");
}

} // namespace

bool KVPeerValues::isHostName(const QString &value)
{
    return ProxySettingRules::isValidHost(value);
}

bool KVPeerValues::isPort(const QString &value)
{
    return ProxySettingRules::isValidPort(value);
}

bool KVPeerValues::isAccountName(const QString &value)
{
    if (value.isEmpty() || value.size() > kMaxAccountNameLength || value.startsWith(u'-') || !ProxySettingRules::isLineText(value))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c == u':' || c == u'/')
            return false;
    }
    return true;
}

bool KVPeerValues::isConfigurationText(const QString &value)
{
    return !value.isEmpty() && !!ProxySettingRules::isLineText(value);
}

QString KVPeerValues::refusalForAccount(const QString &accountName, const QString &server)
{
    if (!isAccountName(accountName))
        return QStringLiteral("the account name of the login details is not a valid account name");
    return refusalForServer(server);
}

QString KVPeerValues::refusalForServer(const QString &server)
{
    if (!isHostName(server))
        return QStringLiteral("the server name of the login details is not a host name or address");
    return {};
}

QString KVPeerValues::refusalForLoginServers(const QVariantMap &login)
{
    if (const QString refusal = refusalForServer(login.value(QStringLiteral("serverName")).toString()); !refusal.isEmpty())
        return refusal;
    const QString retryServer = login.value(QStringLiteral("serverIP")).toString();
    if (!retryServer.isEmpty())
        if (const QString refusal = refusalForServer(retryServer); !refusal.isEmpty())
            return refusal;
    return refusalForServerPort(login.value(QStringLiteral("stovasrvrport")).toString());
}

QString KVPeerValues::refusalForServerPort(const QString &port)
{
    // No port stands for the service's own one.
    if (!port.isEmpty() && !isPort(port))
        return notAPort();
    return {};
}

QString KVPeerValues::refusalForPortArgument(const QString &argument)
{
    if (argument.isEmpty())
        return {};
    if (!argument.startsWith(kPortOption))
        return notAPort();
    return refusalForServerPort(argument.mid(kPortOption.size()));
}

QString KVPeerValues::refusalForToolRun(const QVariantMap &login, const QStringList &arguments)
{
    QVariantMap servers = login;
    QStringList portArguments;
    for (const QString &argument : arguments)
        if (argument.startsWith(kPortOption))
            portArguments << argument;
    if (!portArguments.isEmpty())
        servers.remove(QStringLiteral("stovasrvrport"));
    if (const QString refusal = refusalForLoginServers(servers); !refusal.isEmpty())
        return refusal;
    for (const QString &argument : std::as_const(portArguments))
        if (const QString refusal = refusalForPortArgument(argument); !refusal.isEmpty())
            return refusal;
    return {};
}
