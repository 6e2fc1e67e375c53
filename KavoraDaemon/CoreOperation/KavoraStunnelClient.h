#pragma once
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <sys/types.h>

class KavoraUserData;

// The local TLS tunnel of the older account type: a stunnel client that
// listens on a loopback port and forwards to the storage server's TLS port
// (10900), or through an HTTP proxy's CONNECT to it. Backups, restores and
// the login check before a scheduled job each have their own copy (their
// own local port, configuration and pid file), so that stopping the one
// never touches the others.
//
// A kind has one local port (a setting), so operations of that kind share its
// copy: each holder (an operation) takes it and lets it go, and the copy
// runs while anyone holds it. An operation whose server (or proxy) differs
// from that of the running copy waits until the copy's holders are done
// instead of replacing it under them; a copy nobody holds any more is
// replaced. Only a copy this daemon started is ever stopped, by its pid.
// The configuration
// lies in a folder of the daemon's own (root-owned, 0700) and is
// root-owned 0600: a configuration the profile's user could edit would let
// that user run programs as root. Every value in it is checked first, and
// the tunnel drops root's rights (to nobody) once it has read it.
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
    // It is a setting alone: no failure of the daemon's turns SSL off.
    static bool shouldEnableSSL();

    static QString configurationPath(Kind kind);
    // The configuration text for a server; proxy is the proxy settings
    // dictionary (used when "ProxyEnable" is 1), caFile may be empty.
    static QString configurationText(Kind kind, const QString &server, const QVariantMap &proxy,
                                     const QString &caFile);
    // Why that configuration must not be written, empty when it may: a
    // server or proxy that is no host name or address, a proxy port that is
    // no port, proxy credentials or a CA path with control characters (a
    // line break would add lines of the user's choosing), or, for root, no
    // unprivileged user to run the tunnel as.
    static QString refusal(const QString &server, const QVariantMap &proxy, const QString &caFile);
    // The same with the machine's proxy settings and the daemon's CA file.
    static QString refusal(const QString &server);

    // Called while waiting for another server's copy; false ends the wait.
    using KeepWaiting = std::function<bool()>;

    // Takes the copy of this kind for the holder: shares the running copy
    // when its configuration is the same, waits (while keepWaiting answers
    // true) when the copy serves another configuration for other holders,
    // else writes the configuration and starts a new copy. False with the
    // reason when the wait was given up, the configuration is refused or
    // cannot be written, or stunnel cannot be started.
    static bool launch(Kind kind, const QString &server, const void *holder, const KeepWaiting &keepWaiting,
                       QString *error = nullptr);
    // Lets the holder's use go; the copy stops when nobody holds it. A
    // holder that does not hold the copy changes nothing.
    static void stop(Kind kind, const void *holder);
    // The connection of an older-type account's operation: SSL as the
    // daemon preference chooses, the account's port option to match and,
    // with SSL, the copy of this kind taken for the holder. False, with the
    // reason traced and in refused, when the account's name or server is
    // not what it must be, or, with SSL, the tunnel's configuration would
    // be refused: the operation is then refused. Also false when, with SSL,
    // the tunnel could not be started (tunnelDown set): the engines never
    // connect to a tunnel port this daemon does not hold.
    static bool chooseConnection(Kind kind, KavoraUserData &user, const void *holder, const KeepWaiting &keepWaiting,
                                 QString *refused = nullptr, bool *tunnelDown = nullptr);

    // The user the tunnel runs as once its configuration is read, and the
    // listing fetch runs as: it serves every profile, so it is none of them.
    static std::optional<QPair<uid_t, gid_t>> unprivilegedUser();

    // The pid of the running copy of this kind (0 when none).
    static qint64 runningPid(Kind kind);
};
