#include "Platform/DesktopNotice.h"

#include "Platform/ChildProcess.h"
#include "Platform/KavoraRoot.h"
#include "Platform/ProcessTable.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusError>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNotifierTimeoutMs = 15000;
constexpr int kBusCallTimeoutMs = 10000;

} // namespace

namespace {

// A socket of the user's, not reached through a link.
bool isUsersSocket(const QString &path, uid_t uid)
{
    struct stat status {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode)
           && status.st_uid == uid;
}

// The first address of a bus address list, when it can be the user's: a
// socket path must be a socket of the user's; an abstract socket is taken
// as the user's session gives it, since the notifier reaches it with the
// user's rights only; other transports are not taken.
QString usableAddress(const QByteArray &value, uid_t uid)
{
    const QString first = QString::fromUtf8(value).section(QLatin1Char(';'), 0, 0).trimmed();
    if (first.isEmpty() || first.contains(QLatin1Char('\n')))
        return QString();
    if (!first.startsWith(QLatin1String("unix:")))
        return QString();
    for (const QString &part : first.mid(5).split(QLatin1Char(','))) {
        if (part.startsWith(QLatin1String("path=")))
            return isUsersSocket(QUrl::fromPercentEncoding(part.mid(5).toUtf8()), uid) ? first : QString();
    }
    return first;
}

} // namespace

QString DesktopNotice::sessionBusAddress(uid_t uid)
{
    QList<ProcessInfo> programs;
    for (const ProcessInfo &process : ProcessTable::processes()) {
        if (process.realUid == uid && process.uid == uid && !process.zombie)
            programs.append(process);
    }
    std::sort(programs.begin(), programs.end(), [](const ProcessInfo &a, const ProcessInfo &b) { return a.pid > b.pid; });
    // Only the programs of this installation (the same root prefix): a
    // user's programs of another one belong to another session of theirs.
    for (const ProcessInfo &program : std::as_const(programs)) {
        if (!ProcessTable::sharesRootPrefix(program.pid))
            continue;
        const QString address =
            usableAddress(ProcessTable::environment(program.pid, {"DBUS_SESSION_BUS_ADDRESS"}).value("DBUS_SESSION_BUS_ADDRESS"), uid);
        if (!address.isEmpty())
            return address;
    }
    const QString runtime = KavoraRoot::path(QStringLiteral("/run/user/%1/bus").arg(uid));
    return isUsersSocket(runtime, uid) ? QStringLiteral("unix:path=") + runtime : QString();
}

bool DesktopNotice::show(const QString &userName, const QString &applicationName, const QString &title,
                         const QString &body, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    uid_t uid = 0;
    gid_t gid = 0;
    if (userName.isEmpty() || !UserDatabase::userIds(userName, &uid, &gid))
        return fail(QStringLiteral("no user %1").arg(userName));
    const QString bus = sessionBusAddress(uid);
    if (bus.isEmpty())
        return fail(QStringLiteral("no session bus for user %1").arg(userName));
    ChildProcess notifier;
    notifier.setArguments({QCoreApplication::applicationFilePath(), QLatin1String(kNotifierArgument), bus, applicationName, title, body});
    notifier.setCredentials(uid, gid, UserDatabase::groupIds(userName));
    notifier.setWorkingDirectory(QStringLiteral("/"));
    notifier.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    notifier.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    QString startError;
    if (!notifier.start(&startError))
        return fail(startError);
    if (!notifier.waitForFinished(kNotifierTimeoutMs)) {
        notifier.kill();
        notifier.waitForFinished();
        return fail(QStringLiteral("the notice was not taken in time"));
    }
    if (notifier.exitCode() != 0)
        return fail(QString::fromUtf8(notifier.readAllStandardError()).trimmed());
    return true;
}

int DesktopNotice::notifierMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6 || arguments.at(1) != QLatin1String(kNotifierArgument) || ::getuid() == 0) {
        std::fprintf(stderr, "notifier mode takes a bus, a name, a title and a body, and never runs as root\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(arguments.at(2), QStringLiteral("notices"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QString error;
    const bool taken = notify(bus, arguments.at(3), arguments.at(4), arguments.at(5), &error);
    QDBusConnection::disconnectFromBus(bus.name());
    if (!taken) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

bool DesktopNotice::notify(const QDBusConnection &bus, const QString &applicationName, const QString &title, const QString &body,
                           QString *error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << applicationName << 0u << QString() << title << body << QStringList() << QVariantMap() << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = bus.isConnected() ? reply.errorMessage() : bus.lastError().message();
    return false;
}
