// Console user, processes, system facts and reachability.
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/ConsoleSession.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/KavoraRoot.h"
#include "Platform/ProcessTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/URLConnection.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <limits>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kRequestTimeoutMs = 15000;

// ---- locale of a user, for the clock style

// The value of the first of the names in a "NAME=value" file (quotes removed).
QString shellVariable(const QString &path, const QStringList &names)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QHash<QString, QString> values;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        values.insert(line.left(equals).trimmed(), value);
    }
    for (const QString &name : names) {
        if (!values.value(name).isEmpty())
            return values.value(name);
    }
    return QString();
}

// The time locale of a user: the user's own locale.conf, else the system's.
QString timeLocaleOfUser(const QString &home)
{
    const QStringList names = {QStringLiteral("LC_ALL"), QStringLiteral("LC_TIME"), QStringLiteral("LANG")};
    const QStringList files = {home + QStringLiteral("/.config/locale.conf"),
                               KavoraRoot::existingPath(QStringLiteral("/etc/locale.conf")),
                               KavoraRoot::existingPath(QStringLiteral("/etc/default/locale"))};
    for (const QString &file : files) {
        const QString value = shellVariable(file, names);
        if (!value.isEmpty())
            return value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    }
    return QStringLiteral("C");
}

// ---- operating-system release

QList<int> releaseNumbers()
{
    const QString version = QSysInfo::productVersion();
    QList<int> numbers;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            return {};
        numbers.append(value);
    }
    while (!numbers.isEmpty() && numbers.size() < 3)
        numbers.append(0);
    return numbers;
}

// ---- processes

// ---- reachability

QVariantMap proxySettings()
{
    const QString path = KVStringExtensions::stringByStandardizingPath(TRLocalizedString(QStringLiteral("ProxySetting")));
    return PropertyList::readFile(path).toMap();
}

bool proxyEnabled(const QVariantMap &settings)
{
    const int enable = settings.value(QStringLiteral("ProxyEnable")).toInt();
    return enable == 1 || enable == 2;
}

QUrl reachabilityURL()
{
    const QString key = QStringLiteral("ReachabilityURL");
    const QString value = TRLocalizedString(key);
    return value == key ? QUrl() : QUrl(value);
}

bool connectsDirectly(const QUrl &url)
{
    if (url.host().isEmpty())
        return false;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    socket.connectToHost(url.host(), quint16(port));
    const bool connected = socket.waitForConnected(kConnectTimeoutMs);
    socket.abort();
    return connected;
}

// One GET through the proxy; true exactly for HTTP status 200.
bool answersThroughProxy(const QUrl &url, const QVariantMap &settings)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QNetworkAccessManager manager;
    KVWebRequest::followRedirectsOnOriginOnly(&manager);
    manager.setProxy(ProxyController(settings).networkProxy());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, TRUtility::getUserAgent());
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply *reply = manager.get(request);
    // Only the status counts, but the reply keeps its body until it ends.
    URLConnection::limitSize(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kRequestTimeoutMs + 1000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->isFinished()
                    && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->abort();
    reply->deleteLater();
    return ok;
}

} // namespace

// ---- console user

QString TRUtility::currentConsoleUserName()
{
    return ConsoleSession::consoleUserName();
}

QString TRUtility::lastConsoleUserName()
{
    const QString name = ConsoleSession::lastConsoleUserName();
    return name.isNull() ? QStringLiteral("") : name;
}

QString TRUtility::currentConsoleUserID()
{
    const QString name = currentConsoleUserName();
    uid_t uid = 0;
    gid_t gid = 0;
    if (name.isEmpty() || name == ConsoleSession::kLoginWindow || !UserDatabase::userIds(name, &uid, &gid))
        return QString();
    return QString::number(uid);
}

QString TRUtility::getConsoleUserName()
{
    const QString name = currentConsoleUserName();
    if (!name.isEmpty() && name != ConsoleSession::kLoginWindow
        && !UserDatabase::homeDirectoryForUser(name).isEmpty())
        return name;
    return lastConsoleUserName();
}

// ---- processes

QStringList TRUtility::getBSDProcessList()
{
    QStringList names;
    for (const ProcessInfo &process : ProcessTable::processes()) {
        if (process.zombie)
            continue;
        // A process that ended since the table was read has no name left.
        const QString name = infoForPID(process.pid).value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool TRUtility::is24HourFormatEnabledRoot()
{
    const QString user = getConsoleUserName();
    const QString home = user.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(user);
    if (home.isEmpty())
        return false;
    const QString format = QLocale(timeLocaleOfUser(home)).timeFormat(QLocale::ShortFormat);
    return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// ---- system release

QString TRUtility::MacOSVersion()
{
    const QList<int> numbers = releaseNumbers();
    return numbers.isEmpty() ? QString() : QStringLiteral("%1.%2").arg(numbers.at(0)).arg(numbers.at(1));
}

QString TRUtility::MacOSVersionWithBugfix()
{
    const QList<int> numbers = releaseNumbers();
    return numbers.isEmpty() ? QString()
                             : QStringLiteral("%1.%2.%3").arg(numbers.at(0)).arg(numbers.at(1)).arg(numbers.at(2));
}

bool TRUtility::isOSVersionGreaterThan(int major, int minor)
{
    const QList<int> numbers = releaseNumbers();
    if (numbers.isEmpty())
        return false;
    return numbers.at(0) != major ? numbers.at(0) > major : numbers.at(1) >= minor;
}

bool TRUtility::isMojaveOrLaterOS()
{
    return isOSVersionGreaterThan(10, 14);
}

QString TRUtility::getUserAgent()
{
    return QStringLiteral("%1:%2").arg(QStringLiteral("Kavora Mac"), QCoreApplication::applicationVersion());
}

// ---- network

QString TRUtility::getIPAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return QStringLiteral("error");
    QString address = QStringLiteral("error");
    for (ifaddrs *item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *inet = reinterpret_cast<const sockaddr_in *>(item->ifa_addr);
        if (inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return address;
}

bool TRUtility::isURLReachable(const QUrl &url, const QVariantMap &settings)
{
    return proxyEnabled(settings) ? answersThroughProxy(url, settings) : connectsDirectly(url);
}

bool TRUtility::isActiveInternetAvailable()
{
    return isURLReachable(reachabilityURL(), proxySettings());
}

bool TRUtility::isActiveInternetAvailableProxyCheck()
{
    return answersThroughProxy(reachabilityURL(), proxySettings());
}

// ---- processes, found in /proc and never signalled here

QVariantMap TRUtility::infoForPID(qint64 pid)
{
    if (pid < 1)
        return {};
    const std::optional<ProcessInfo> process = ProcessTable::process(pid_t(pid));
    if (!process || process->zombie)
        return {};
    // The program's own name, not the kernel's, which it cuts to 15 bytes
    // ("KavoraSyncDaemo"); the kernel's where the program's file cannot be
    // read (another user's process, without root).
    const QString name = process->executablePath.isEmpty() ? process->name : QFileInfo(process->executablePath).fileName();
    return {{QStringLiteral("pid"), qint64(process->pid)},
            {QStringLiteral("name"), name},
            {QStringLiteral("path"), process->executablePath},
            {QStringLiteral("uid"), qint64(process->uid)}};
}

qint64 TRUtility::getPIdOfProcess(const QString &name)
{
    if (name.isEmpty())
        return -1;
    const QString shortName = ProcessTable::shortName(name);
    for (const ProcessInfo &process : ProcessTable::processes())
        if (!process.zombie && process.name == shortName)
            return process.pid;
    return -1;
}

bool TRUtility::areKavoraRootAppsRunning()
{
    const QString daemon = TRLocalizedString(QStringLiteral("DaemonExecName"));
    const qint64 pid = getPIdOfProcess(daemon);
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("KavoraDaemon running state: %1 with pid: %2").arg(daemon).arg(pid), true);
    return pid > 0;
}

bool TRUtility::isMagicFileExists()
{
    return QFileInfo::exists(TRLocalizedString(QStringLiteral("MagicFile")));
}

int TRUtility::killProcess(qint64 pid)
{
    if (pid < 1)
        return 0;
    if (pid > std::numeric_limits<pid_t>::max()) {
        errno = ESRCH;
        return -1;
    }
    // The descriptor names the process itself, not its number: once it is
    // open, no other process can stand behind it.
    const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0)
        return -1;
    // Ours and not reaped: a child that has not been waited for (running,
    // stopped or ended) is all the check answers for, and it leaves the
    // child's state for its owner to collect.
    siginfo_t state{};
    int result = ::waitid(idtype_t(P_PIDFD), id_t(process), &state, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT);
    if (result == 0)
        result = int(::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0));
    const int error = errno;
    ::close(process);
    errno = error;
    return result == 0 ? 0 : -1;
}
