#include "DesktopNotice.h"

#include "ChildProcess.h"
#include "KavoraRoot.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusError>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kNotifierTimeoutMs = 15000;
constexpr int kBusCallTimeoutMs = 10000;

} // namespace

QString DesktopNotice::sessionBusPath(uid_t uid)
{
    return KavoraRoot::path(QStringLiteral("/run/user/%1/bus").arg(uid));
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
    const QString bus = sessionBusPath(uid);
    if (!QFileInfo::exists(bus))
        return fail(QStringLiteral("no session bus for user %1").arg(userName));
    ChildProcess notifier;
    notifier.setArguments({QCoreApplication::applicationFilePath(), QLatin1String(kNotifierArgument),
                           QStringLiteral("unix:path=") + bus, applicationName, title, body});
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
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << arguments.at(3) << 0u << QString() << arguments.at(4) << arguments.at(5) << QStringList() << QVariantMap()
         << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusCallTimeoutMs);
    QDBusConnection::disconnectFromBus(bus.name());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "%s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    return 0;
}
