#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Checks of the values the daemon writes into a configuration file or an
// argument vector of a program it starts as root (the TLS tunnel, the
// rsync-style client, the storage tool). Such values come from files a user
// can write (the login details); a line break in one would add a line of
// the user's choosing to the tunnel's configuration, a leading dash would
// turn it into an option of the client. Each check says what the value
// must be, and a value that is not that is refused, never cleaned up.
namespace KVPeerValues {

// A host name or address and a TCP port, as the proxy settings take them
// (ProxySettingRules).
bool isHostName(const QString &value);
bool isPort(const QString &value);
// An account name as the storage servers know it: no control characters,
// no white space, no leading dash (an option), and neither ':' nor '/',
// which would end the host part of a "user@host::module" address early.
// An '@' may stand in it (a mail address): the host is what follows the
// last one.
bool isAccountName(const QString &value);
// A free text for one line of a configuration file (a proxy user name or
// password): not empty and without control characters.
bool isConfigurationText(const QString &value);

// The reason an account's login details cannot reach a program root
// starts, empty when they can: the account name and the storage server.
QString refusalForAccount(const QString &accountName, const QString &server);
// The reason the storage server of the login details cannot go into the
// tool's remote argument ("user@server::module"), empty when it can: a
// ':' or '/' there would name another module or path, a dash an option.
QString refusalForServer(const QString &server);
// The same for both servers of a login ("serverName", and "serverIP" when
// it is given): a retry after a failed name look-up puts the second one in
// place of the first. The login's storage port ("stovasrvrport", when it is
// given) goes into the tool's "--port=" and must be a port (1 to 65535, in
// decimal digits alone).
QString refusalForLoginServers(const QVariantMap &login);
// The reason the storage port of the login details cannot go into the
// tool's "--port=", empty when it can (an empty one is the service's own).
QString refusalForServerPort(const QString &port);
// The same for the tool's whole port argument as a record holds it
// ("--port=" and the port): the port it carries is checked. An empty one
// names no port (the service's own); one without "--port=" is refused,
// since what follows the prefix's length would not be the port the tool
// is given.
QString refusalForPortArgument(const QString &argument);
// The same for a run of the storage tool with these arguments: the port of
// each "--port=" argument, read from her file where the arguments were made
// (maybe another read than the login's), is the one checked; the login's
// own only when the run is given none.
QString refusalForToolRun(const QVariantMap &login, const QStringList &arguments);

} // namespace KVPeerValues
