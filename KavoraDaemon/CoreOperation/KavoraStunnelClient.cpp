#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"

#include "Platform/AtomicFile.h"
#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "Platform/SocketDiagnostics.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <optional>

#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KavoraStunnelClient::kDirectPort = QStringLiteral("65368");

namespace {

const QString kSSLChoiceKey = QStringLiteral("SKeyL");
const QString kRefusedConfiguration = QStringLiteral("the tunnel's configuration was refused: ");
constexpr int kListenDeadlineMsecs = 5000;
constexpr int kListenCheckMsecs = 5;
constexpr int kHolderWaitSliceMsecs = 1000;

struct RunningCopy
{
    QMutex lock;
    QWaitCondition released;
    std::unique_ptr<ChildProcess> process;
    // The configuration the copy runs with, and who uses it.
    QString configuration;
    QSet<const void *> holders;

    bool runs() const { return process && process->isRunning(); }
    // Ends the process; the caller holds the lock.
    void end()
    {
        std::unique_ptr<ChildProcess> ending = std::move(process);
        if (ending && ending->isRunning()) {
            ending->terminate();
            if (!ending->waitForFinished(3000)) {
                ending->kill();
                ending->waitForFinished(3000);
            }
        }
        released.wakeAll();
    }
};

RunningCopy &runningCopy(KavoraStunnelClient::Kind kind)
{
    static RunningCopy copies[3];
    return copies[kind];
}

QString preferencePath()
{
    return TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
}

// The restore copy's files are the registry's; the others' lie in folders
// of their own beside them.
QString tunnelFile(KavoraStunnelClient::Kind kind, const QString &key)
{
    const QFileInfo restoreFile(TRLocalizedString(key));
    if (kind == KavoraStunnelClient::Restore)
        return restoreFile.filePath();
    const QString folder = kind == KavoraStunnelClient::Backup ? QStringLiteral("/backup/") : QStringLiteral("/login/");
    return restoreFile.path() + folder + restoreFile.fileName();
}

// The tunnel folder of the registry and, for backups, the folder in it:
// root-owned, that the profile's users can neither read nor replace.
bool makePrivateFolder(const QString &folder, QString *error)
{
    const QString base = QFileInfo(TRLocalizedString(QStringLiteral("SchedulerSTunnelConfName"))).path();
    for (const QString &path : {base, folder}) {
        if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
            if (error)
                *error = QStringLiteral("the folder %1 cannot be made private").arg(path);
            return false;
        }
    }
    return true;
}

bool writePrivateFile(const QString &path, const QByteArray &data, QString *error)
{
    if (!makePrivateFolder(QFileInfo(path).path(), error))
        return false;
    // A new file made with 0600 keeps that mode when it is replaced. The
    // tunnel reads it once at its start, and every launch writes it anew: it
    // need not wait for the disk.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    return AtomicFile::writeWorkingFile(path, data, error);
}

// The inodes of the process's sockets.
QSet<quint64> socketsOf(qint64 pid)
{
    QSet<quint64> sockets;
    QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        if (target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(QLatin1Char('['), 1).chopped(1).toULongLong());
    }
    return sockets;
}

// The listening sockets on the port as the kernel's socket tables print
// them, for a kernel that cannot be asked directly.
QSet<quint64> listeningInodesInTables(const QString &port)
{
    QSet<quint64> inodes;
    const QString hexPort = QStringLiteral(":%1").arg(port.toUInt(), 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            // Column 1 is the local address, column 3 the state (0A
            // listens), column 9 the socket's inode.
            if (columns.size() > 9 && columns.at(1).endsWith(hexPort.toLatin1()) && columns.at(3) == "0A")
                inodes.insert(columns.at(9).toULongLong());
        }
    }
    return inodes;
}

// Whether the process listens on the port itself: another program that
// holds the port (a second daemon's tunnel, any local service) would get
// the engines' connections while this tunnel could not bind and ends.
// Asked while the tunnel starts, as often as the engines' first connection
// waits for it: the kernel is asked for the listening sockets alone.
bool listensOn(const QString &port, qint64 pid)
{
    const QSet<quint64> sockets = socketsOf(pid);
    if (sockets.isEmpty())
        return false;
    const std::optional<QSet<quint64>> listening = SocketDiagnostics::listeningInodes(port.toUShort());
    return (listening ? *listening : listeningInodesInTables(port)).intersects(sockets);
}

void traceTunnel(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

} // namespace

std::optional<QPair<uid_t, gid_t>> KavoraStunnelClient::unprivilegedUser()
{
    const struct passwd *entry = ::getpwnam("nobody");
    if (!entry || entry->pw_uid == 0 || entry->pw_gid == 0)
        return std::nullopt;
    return QPair<uid_t, gid_t>{entry->pw_uid, entry->pw_gid};
}

// Each kind listens on a port of its own; the daemon settings
// "STunnelRestorePort", "STunnelBackupPort" and "STunnelLoginPort" move them
// (so that daemons side by side do not share them), else 43720 to 43722.
QString KavoraStunnelClient::localPort(Kind kind)
{
    static const struct { const char *key; qint64 port; } defaults[] = {
        {"STunnelBackupPort", 43721}, {"STunnelRestorePort", 43720}, {"STunnelLoginPort", 43722}};
    const auto &entry = defaults[kind];
    const qint64 port = KavoraBandwidthThrottle::daemonPreferenceNumber(QLatin1String(entry.key), 1, entry.port);
    return QString::number(port <= 65535 ? port : entry.port);
}

bool KavoraStunnelClient::shouldEnableSSL()
{
    const QVariantMap preferences = PropertyList::readFile(preferencePath()).toMap();
    return !preferences.contains(kSSLChoiceKey) || preferences.value(kSSLChoiceKey).toBool();
}

QString KavoraStunnelClient::configurationPath(Kind kind)
{
    return tunnelFile(kind, QStringLiteral("SchedulerSTunnelConfName"));
}

QString KavoraStunnelClient::configurationText(Kind kind, const QString &server, const QVariantMap &proxy,
                                               const QString &caFile)
{
    // No pid file: the daemon knows the pid of the copy it started, and a
    // pid file is written after the tunnel has left root's rights.
    QStringList lines = {QStringLiteral("pid ="), QStringLiteral("foreground=yes"), QStringLiteral("client=yes"),
                         QStringLiteral("socket = r:TCP_NODELAY=1")};
    // Started by root, it reads its configuration and certificates and then
    // goes on without root's rights.
    if (::geteuid() == 0) {
        if (const auto user = unprivilegedUser())
            lines << QStringLiteral("setuid = %1").arg(user->first) << QStringLiteral("setgid = %1").arg(user->second);
    }
    lines << QStringLiteral("[Kavora]") << QStringLiteral("accept  = ") + localPort(kind);
    // The server's certificate is checked: its chain and its name.
    lines << QStringLiteral("verifyChain = yes")
          << (caFile.isEmpty() ? QStringLiteral("CApath = /etc/ssl/certs") : QStringLiteral("CAfile = ") + caFile)
          << (QHostAddress(server).isNull() ? QStringLiteral("checkHost = ") : QStringLiteral("checkIP = ")) + server;
    const bool proxyOn = !proxy.isEmpty() && proxy.value(QStringLiteral("ProxyEnable")).toInt() == 1;
    if (!proxyOn) {
        lines << QStringLiteral("connect = %1:10900").arg(server);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    lines << QStringLiteral("connect = %1:%2")
                 .arg(proxy.value(QStringLiteral("ProxyAddress")).toString(), proxy.value(QStringLiteral("ProxyPort")).toString())
          << QStringLiteral("protocol=connect");
    if (proxy.contains(QStringLiteral("ProxyPassword")) && proxy.value(QStringLiteral("ProxyAuthEnable")).toInt() == 1) {
        lines << QStringLiteral("protocolPassword = ")
                     + KVStringExtensions::decryptedString(proxy.value(QStringLiteral("ProxyPassword")).toString())
              << QStringLiteral("protocolUsername = ") + proxy.value(QStringLiteral("ProxyUserName")).toString();
    }
    lines << QStringLiteral("protocolHost = %1:10900").arg(server);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString KavoraStunnelClient::refusal(const QString &server, const QVariantMap &proxy, const QString &caFile)
{
    if (!KVPeerValues::isHostName(server))
        return QStringLiteral("the server name is not a host name or address");
    if (!caFile.isEmpty() && (!caFile.startsWith(QLatin1Char('/')) || !KVPeerValues::isConfigurationText(caFile)))
        return QStringLiteral("the CA file is not an absolute path on one line");
    if (::geteuid() == 0 && !unprivilegedUser())
        return QStringLiteral("there is no unprivileged user (nobody) to run the tunnel as");
    if (proxy.isEmpty() || proxy.value(QStringLiteral("ProxyEnable")).toInt() != 1)
        return {};
    if (!KVPeerValues::isHostName(proxy.value(QStringLiteral("ProxyAddress")).toString()))
        return QStringLiteral("the proxy address is not a host name or address");
    if (!KVPeerValues::isPort(proxy.value(QStringLiteral("ProxyPort")).toString()))
        return QStringLiteral("the proxy port is not a port number");
    if (proxy.contains(QStringLiteral("ProxyPassword")) && proxy.value(QStringLiteral("ProxyAuthEnable")).toInt() == 1) {
        if (!KVPeerValues::isConfigurationText(proxy.value(QStringLiteral("ProxyUserName")).toString()))
            return QStringLiteral("the proxy user name is empty or holds control characters");
        const QString password = KVStringExtensions::decryptedString(proxy.value(QStringLiteral("ProxyPassword")).toString());
        if (!KVPeerValues::isConfigurationText(password))
            return QStringLiteral("the proxy password is empty or holds control characters");
    }
    return {};
}

QString KavoraStunnelClient::refusal(const QString &server)
{
    const QVariantMap preferences = PropertyList::readFile(preferencePath()).toMap();
    return refusal(server, PropertyList::readFile(TRLocalizedString(QStringLiteral("ProxySetting"))).toMap(),
                   preferences.value(QStringLiteral("STunnelCAFile")).toString());
}

bool KavoraStunnelClient::launch(Kind kind, const QString &server, const void *holder, const KeepWaiting &keepWaiting,
                                 QString *error)
{
    const QVariantMap preferences = PropertyList::readFile(preferencePath()).toMap();
    const QVariantMap proxy = PropertyList::readFile(TRLocalizedString(QStringLiteral("ProxySetting"))).toMap();
    const QString caFile = preferences.value(QStringLiteral("STunnelCAFile")).toString();
    // Checked before anything is written or started: the configuration is
    // read by a program root starts.
    if (const QString reason = refusal(server, proxy, caFile); !reason.isEmpty()) {
        if (error)
            *error = kRefusedConfiguration + reason;
        return false;
    }
    const QString text = configurationText(kind, server, proxy, caFile);
    RunningCopy &copy = runningCopy(kind);
    QMutexLocker locker(&copy.lock);
    copy.holders.remove(holder);
    // Replacing a copy others still use would cut their transfers, and
    // their next connections would reach this server instead of theirs.
    bool told = false;
    while (copy.runs() && !copy.holders.isEmpty() && copy.configuration != text) {
        if (!told) {
            traceTunnel(QStringLiteral("The tunnel on port %1 serves another server's operation; waiting for it to end before connecting to %2")
                            .arg(localPort(kind), server));
            told = true;
        }
        if (!keepWaiting || !keepWaiting()) {
            if (error)
                *error = QStringLiteral("the tunnel on port %1 serves another server's operation").arg(localPort(kind));
            return false;
        }
        copy.released.wait(&copy.lock, kHolderWaitSliceMsecs);
    }
    if (copy.runs() && copy.configuration == text) {
        copy.holders.insert(holder);
        return true;
    }
    // A copy that ended by itself is started again for those who shared it.
    if (copy.configuration != text)
        copy.holders.clear();
    copy.end();
    copy.configuration = text;
    const QString path = configurationPath(kind);
    if (!writePrivateFile(path, text.toUtf8(), error))
        return false;
    auto process = std::make_unique<ChildProcess>();
    const QString program =
        TRLocalizedString(kind == Restore ? QStringLiteral("SchedulerSTunnelPath") : QStringLiteral("STunnelPath"));
    process->setArguments({program, path});
    process->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    process->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    QString startError;
    if (!process->start(&startError)) {
        if (error)
            *error = startError;
        return false;
    }
    // The engines connect at once: the tunnel must listen first.
    const QDeadlineTimer deadline(kListenDeadlineMsecs);
    bool listening = false;
    while (!(listening = listensOn(localPort(kind), process->pid())) && process->isRunning() && !deadline.hasExpired())
        QThread::msleep(kListenCheckMsecs);
    if (!process->isRunning()) {
        if (error)
            *error = QStringLiteral("stunnel ended at its start (status %1); is port %2 in use?").arg(process->exitCode()).arg(localPort(kind));
        return false;
    }
    if (!listening)
        traceTunnel(QStringLiteral("stunnel does not listen on port %1 yet").arg(localPort(kind)));
    traceTunnel(QStringLiteral("stunnel started for %1 on port %2 (pid %3)").arg(server, localPort(kind)).arg(process->pid()));
    copy.process = std::move(process);
    copy.holders.insert(holder);
    return true;
}

void KavoraStunnelClient::stop(Kind kind, const void *holder)
{
    RunningCopy &copy = runningCopy(kind);
    QMutexLocker locker(&copy.lock);
    if (!copy.holders.remove(holder) || !copy.holders.isEmpty())
        return;
    copy.end();
    copy.configuration.clear();
}

qint64 KavoraStunnelClient::runningPid(Kind kind)
{
    RunningCopy &copy = runningCopy(kind);
    QMutexLocker locker(&copy.lock);
    return copy.runs() ? copy.process->pid() : 0;
}

bool KavoraStunnelClient::chooseConnection(Kind kind, KavoraUserData &user, const void *holder,
                                           const KeepWaiting &keepWaiting, QString *refused, bool *tunnelDown)
{
    // The account's names go into the tunnel's configuration and the
    // engines' arguments, over SSL or not.
    const QString loggedName = user.loggedUserName().isEmpty() ? user.userName() : user.loggedUserName();
    QString reason = KVPeerValues::refusalForAccount(user.userName(), user.stovaServerIP());
    if (reason.isEmpty())
        reason = KVPeerValues::refusalForAccount(loggedName, user.stovaServerIP());
    const bool ssl = shouldEnableSSL();
    // A refused configuration is no network fault to retry or go around
    // (without the tunnel the engines would go direct, past the proxy).
    if (reason.isEmpty() && ssl)
        reason = refusal(user.stovaServerIP());
    if (!reason.isEmpty()) {
        traceTunnel(QStringLiteral("The tunnel was not started and the operation is refused: %1").arg(reason));
        if (refused)
            *refused = reason;
        return false;
    }
    user.setIsSSL(ssl);
    user.setPort(QStringLiteral("--port=") + (ssl ? localPort(kind) : kDirectPort));
    stop(kind, holder);
    if (!ssl)
        return true;
    QString error;
    // Without this daemon's own tunnel the engines would hand the account's
    // files to whatever listens on the tunnel's port, another local user's
    // program included; a wait given up means the operation is ending.
    if (!launch(kind, user.stovaServerIP(), holder, keepWaiting, &error)) {
        traceTunnel(QStringLiteral("stunnel could not be started: %1").arg(error));
        if (refused)
            *refused = QStringLiteral("the tunnel to the server cannot be started");
        if (tunnelDown)
            *tunnelDown = true;
        return false;
    }
    return true;
}

