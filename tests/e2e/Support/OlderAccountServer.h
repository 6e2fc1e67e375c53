#pragma once
// The server side of an account of the older type, on loopback: a real
// rsync daemon serving the "travine" module (one folder per account user,
// passwords in its secrets file) on the direct port 65368, behind a real
// stunnel server with a test certificate on the TLS port 10900. The ports
// are the ones the daemon connects to, so each server listens on a loopback
// address of its own (127.x.y.z): servers side by side never share them.
#include <QProcess>
#include <QString>
#include <QStringList>

class OlderAccountServer
{
public:
    // The direct port of the rsync daemon and the TLS port of the tunnel.
    static constexpr quint16 kRsyncPort = 65368;
    static constexpr quint16 kTunnelPort = 10900;

    // Everything goes below folder (made root-only).
    OlderAccountServer(const QString &folder, const QString &user, const QString &password);
    ~OlderAccountServer();

    // Starts both servers and waits until they listen; false (with the
    // reason in error()) otherwise.
    bool start();
    void stopTunnel();
    // Changes the account's password on the server (read at each login).
    bool setPassword(const QString &password);
    // Serves the account's snapshot folder (a folder of its module) as the
    // module "travine<version>", as the older server serves its snapshots.
    bool addSnapshotModule(int version, const QString &folder);
    // Every later transfer of the account's module is refused with this
    // line, as the older server refuses an account it no longer serves.
    bool refuseTransfersWith(const QString &line);
    void stop();

    // The loopback address the servers listen on: the account's server.
    QString address() const { return mAddress; }
    // The module folder of the account user.
    QString moduleFolder() const;
    // The certificate the daemon's stunnel client is to trust.
    QString certificate() const;
    QString error() const { return mError; }
    // What the rsync daemon and the stunnel server logged, for a failed test.
    QString logs() const;
    // The module paths the rsync daemon was asked for, in order ("travine/",
    // "travine/backup_restore_logs_do_not_delete/..."), whichever way the
    // client came: with the tunnel stopped, every one came to the plain
    // port.
    QStringList moduleRequests() const;

private:
    bool makeCertificate();
    QString rsyncConfigurationPath() const;
    bool startServer(QProcess &process, const QStringList &arguments, quint16 port);
    bool startServers();

    QString mAddress;
    QString mFolder;
    QString mUser;
    QString mPassword;
    QString mError;
    QProcess mRsync;
    QProcess mTunnel;
};
