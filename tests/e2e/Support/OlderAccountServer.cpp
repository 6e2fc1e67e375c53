/*
 * Runs an rsync daemon and a stunnel server as child processes, with their configuration, secrets,
 * certificate and logs in one folder. start() draws a loopback address, and startServers() writes
 * the files for it, makes the certificate and launches both; if a step fails, both are stopped and
 * another address is tried. Passwords, snapshot modules and refusals are changed later by editing
 * the files under the running daemon, without a restart. mError keeps the reason of the latest
 * failed step of a start.
 */
#include "tests/e2e/Support/OlderAccountServer.h"

#include "tests/e2e/Support/LoopbackServer.h"
#include "tests/e2e/Support/Polling.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeText(const QString &path, const QString &text, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    file.close();
    // The mode is set explicitly because that of a newly created file depends on the process's
    // umask.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

OlderAccountServer::OlderAccountServer(const QString &folder, const QString &user, const QString &password)
    : mFolder(folder)
    , mUser(user)
    , mPassword(password)
{
}

OlderAccountServer::~OlderAccountServer()
{
    stop();
}

QString OlderAccountServer::moduleFolder() const
{
    // Has to match the module path in rsyncd.conf, where the daemon puts the name of the logged-in
    // user for %RSYNC_USER_NAME%: for the user "acc" both give <folder>/modules/acc.
    return mFolder + QStringLiteral("/modules/") + mUser;
}

QString OlderAccountServer::certificate() const
{
    return mFolder + QStringLiteral("/server.pem");
}

bool OlderAccountServer::makeCertificate()
{
    // The certificate is self-signed, so the same file serves as the authority the client trusts.
    // It names the drawn address as a subject alternative name and is therefore made anew for each
    // attempt. "-nodes" leaves the key without a passphrase, which nobody could type when stunnel
    // starts.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), mFolder + QStringLiteral("/server.key"), QStringLiteral("-out"),
                   certificate(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:%1,DNS:localhost").arg(mAddress)});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        mError = QStringLiteral("openssl: ") + QString::fromUtf8(openssl.readAll());
        return false;
    }
    return true;
}

bool OlderAccountServer::startServer(QProcess &process, const QStringList &arguments, quint16 port)
{
    process.setStandardOutputFile(QProcess::nullDevice());
    // Named after the port, as 65368.log and 10900.log, so that logs() finds them by their ending.
    process.setStandardErrorFile(mFolder + QStringLiteral("/%1.log").arg(port));
    process.start(arguments.first(), arguments.mid(1));
    if (!process.waitForStarted() || !waitFor([&] { return listensOnLoopback(port, mAddress) || process.state() == QProcess::NotRunning; }, 10000)
        || process.state() == QProcess::NotRunning) {
        mError = QStringLiteral("%1 does not listen on %2:%3").arg(arguments.first(), mAddress).arg(port);
        return false;
    }
    return true;
}

// Another test's servers may hold the address drawn: a few are tried.
bool OlderAccountServer::start()
{
    // Creates the parents as well, so mFolder exists when its mode is set on the next line.
    QDir().mkpath(moduleFolder());
    ::chmod(QFile::encodeName(mFolder).constData(), 0700);
    for (int attempt = 0; attempt < 5; ++attempt) {
        QRandomGenerator *random = QRandomGenerator::global();
        mAddress = QStringLiteral("127.%1.%2.%3").arg(random->bounded(1, 255)).arg(random->bounded(0, 256)).arg(random->bounded(1, 255));
        if (startServers())
            return true;
        // The rsync daemon may be up although the tunnel failed. Its process object has to be free
        // before the next attempt starts it again.
        stop();
    }
    return false;
}

bool OlderAccountServer::startServers()
{
    const QString rsyncConfig = rsyncConfigurationPath();
    const QString tunnelConfig = mFolder + QStringLiteral("/stunnel-server.conf");
    // The files are written again for each attempt because they contain the address; this also
    // drops modules or refusals added to an earlier configuration. The ports stand as plain
    // numbers in the texts and must agree with kRsyncPort and kTunnelPort, which startServer()
    // waits for. The multi-argument arg() fills its places in one pass and leaves
    // %RSYNC_USER_NAME% alone, as no digit follows the percent sign.
    const bool written =
        setPassword(mPassword)
        && writeText(rsyncConfig,
                     QStringLiteral("use chroot = no\nport = 65368\naddress = %3\npid file = %1/rsyncd.pid\n"
                                    "log file = %1/rsyncd.log\n[travine]\npath = %1/modules/%RSYNC_USER_NAME%\n"
                                    "read only = no\nuid = root\ngid = root\nauth users = %2\nsecrets file = %1/secrets\n")
                         .arg(mFolder, mUser, mAddress),
                     0600)
        && writeText(tunnelConfig,
                     QStringLiteral("pid = %1/stunnel-server.pid\nforeground = yes\n[travine-tls]\n"
                                    "accept = %2:10900\nconnect = %2:65368\ncert = %1/server.pem\n"
                                    "key = %1/server.key\n")
                         .arg(mFolder, mAddress),
                     0600);
    if (!written) {
        mError = QStringLiteral("cannot write the server files in ") + mFolder;
        return false;
    }
    // The certificate comes first because stunnel loads it as it starts. "--no-detach" here and
    // "foreground = yes" above keep the servers as direct children, so that ending the process
    // object ends the server.
    return makeCertificate()
           && startServer(mRsync,
                          {QStringLiteral("rsync"), QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                           QStringLiteral("--config=") + rsyncConfig},
                          kRsyncPort)
           && startServer(mTunnel, {QStringLiteral("stunnel4"), tunnelConfig}, kTunnelPort);
}

bool OlderAccountServer::setPassword(const QString &password)
{
    mPassword = password;
    // By default rsync refuses a secrets file that other users can read, hence the mode 0600.
    return writeText(mFolder + QStringLiteral("/secrets"), QStringLiteral("%1:%2\n").arg(mUser, mPassword), 0600);
}

QString OlderAccountServer::rsyncConfigurationPath() const
{
    return mFolder + QStringLiteral("/rsyncd.conf");
}

// The daemon reads its configuration again for each connection.
bool OlderAccountServer::addSnapshotModule(int version, const QString &folder)
{
    QFile file(rsyncConfigurationPath());
    if (!file.open(QIODevice::Append))
        return false;
    // Appending leaves the modules above untouched. Version 3 with the folder "snap" adds
    // [travine3] with the path <folder>/modules/<user>/snap.
    file.write(QStringLiteral("[travine%1]\npath = %2/modules/%RSYNC_USER_NAME%/%3\nread only = yes\nuid = root\ngid = root\n"
                              "auth users = %4\nsecrets file = %2/secrets\n")
                   .arg(version)
                   .arg(mFolder, folder, mUser)
                   .toUtf8());
    return true;
}

// The daemon shows the client what a failing pre-transfer command wrote.
bool OlderAccountServer::refuseTransfersWith(const QString &line)
{
    // The line is placed between single quotes in the shell script, so it must not contain one
    // itself.
    const QString script = mFolder + QStringLiteral("/refuse.sh");
    if (!writeText(script, QStringLiteral("#!/bin/sh\necho '%1'\nexit 1\n").arg(line), 0700))
        return false;
    QFile file(rsyncConfigurationPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString config = QString::fromUtf8(file.readAll());
    file.close();
    // A second call finds the script's path already there and changes only the script, so the new
    // line takes effect without a doubled entry. The pattern ends in "]" and a newline, so a
    // snapshot module such as [travine3] does not match and is still served.
    if (!config.contains(script))
        config.replace(QStringLiteral("[travine]\n"), QStringLiteral("[travine]\npre-xfer exec = %1\n").arg(script));
    return writeText(rsyncConfigurationPath(), config, 0600);
}

void OlderAccountServer::stopTunnel()
{
    endServerProcess(mTunnel);
}

void OlderAccountServer::stop()
{
    // Called after a failed attempt, by the fixture and again by the destructor, so it also meets
    // processes that have already ended.
    endServerProcess(mTunnel);
    endServerProcess(mRsync);
}

QStringList OlderAccountServer::moduleRequests() const
{
    QFile file(mFolder + QStringLiteral("/rsyncd.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "... rsync to travine/ from acc@localhost (127.0.0.1)"
    static const QRegularExpression request(QStringLiteral(" rsync (?:to|on) (\\S+) from "));
    QStringList paths;
    // The daemon logs "to" when it receives files and "on" when it sends them, and both count.
    // Repeated requests stay in the list, as do those for snapshot modules.
    for (auto it = request.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        paths << it.next().captured(1);
    return paths;
}

QString OlderAccountServer::logs() const
{
    QString text;
    const QDir folder(mFolder);
    // Takes in the servers' own output as well as rsyncd.log, in order of name, and only the last
    // 20000 bytes of each.
    for (const QString &name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("----- %1\n%2\n").arg(name, QString::fromUtf8(file.readAll().right(20000)));
    }
    return text;
}
