#pragma once
#include <QString>
#include <QVariantMap>

class KavoraUserData;

// The local TLS tunnel of the older account type: a stunnel client that
// listens on a loopback port and forwards to the storage server's TLS port
// (10900), or through an HTTP proxy's CONNECT to it. Backups, restores and
// the login check before a scheduled job each have their own copy (their
// own local port, configuration and pid file), so that stopping the one
// never touches the others.
//
// Only a copy this daemon started is ever stopped, by its pid; a new copy of
// a kind replaces the one the daemon started before. The configuration and
// pid files lie in a folder of the daemon's own (root-owned, 0700), the
// configuration file is root-owned 0600: a configuration the profile's
// user could edit would let that user run programs as root.
//
// The tunnel verifies the server's certificate chain and name, against the
// system's authorities or the CA file of the daemon preference
// "STunnelCAFile".
class KavoraStunnelClient
{
public:
    enum Kind { Backup, Restore, Login };

    static const QString kDirectPort;
    static QString localPort(Kind kind);

    // The SSL choice of the daemon preference file: "SKeyL", on when absent.
    static bool shouldEnableSSL();
    // Stores the choice as "SKeyL" (the file is made when missing).
    static void storeSSLChoice(bool ssl);

    static QString configurationPath(Kind kind);
    static QString pidPath(Kind kind);
    // The configuration text for a server; proxy is the proxy settings
    // dictionary (used when "ProxyEnable" is 1), caFile may be empty.
    static QString configurationText(Kind kind, const QString &server, const QVariantMap &proxy,
                                     const QString &caFile);

    // Stops the copy of this kind the daemon started earlier, writes the
    // configuration and starts a new copy; false with the reason when the
    // configuration cannot be written or stunnel cannot be started.
    static bool launch(Kind kind, const QString &server, QString *error = nullptr);
    // Stops the copy of this kind the daemon started, when it runs.
    static void stop(Kind kind);
    // The connection of an older-type account's operation: SSL as the
    // daemon preference chooses, the account's port option to match, the
    // earlier copy of this kind stopped and, with SSL, a new one started.
    static void chooseConnection(Kind kind, KavoraUserData &user);
    // Stores the account's current SSL state as the choice and stops the
    // copy of this kind (the engines go on without SSL).
    static void dropSSL(Kind kind, const KavoraUserData &user);

    // The pid of the running copy of this kind (0 when none).
    static qint64 runningPid(Kind kind);
};
