#include "KavoraDaemon/CoreOperation/KavoraOlderAccountLogin.h"

#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountRefresh.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int kClientTimeoutMsecs = 120000;

void traceLogin(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

} // namespace

QString KavoraOlderAccountLogin::outputPath()
{
    return TRLocalizedString(QStringLiteral("SchedulerLoginInfo"));
}

bool KavoraOlderAccountLogin::isLoginSuccess(const QString &path)
{
    traceLogin(QStringLiteral("Start of isLoginSuccess  "));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QString prefix = QStringLiteral("_exit_cleanup(code=");
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("_exit_cleanup")))
            continue;
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            continue;
        // The number the code starts with.
        static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)"));
        const QRegularExpressionMatch match = number.match(line.mid(at + prefix.size()).section(QLatin1Char(','), 0, 0));
        return match.hasMatch() && match.captured(1).toInt() == 0;
    }
    return false;
}

bool KavoraOlderAccountLogin::runClient(const QString &moduleUser, const QString &password, const QString &server,
                                        bool ssl, const QString &profile)
{
    const QString port = ssl ? KavoraStunnelClient::localPort(KavoraStunnelClient::Login) : KavoraStunnelClient::kDirectPort;
    const QString module = QStringLiteral("%1@%2::travine").arg(moduleUser, ssl ? QStringLiteral("localhost") : server);
    const QStringList arguments = {TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")),
                                   QStringLiteral("-n"),
                                   QStringLiteral("-vvv"),
                                   QStringLiteral("-t"),
                                   QStringLiteral("-z"),
                                   QStringLiteral("--timeout=60"),
                                   QStringLiteral("--port=") + port,
                                   module};
    traceLogin(arguments.join(QLatin1Char(' ')) + QStringLiteral(" > ") + outputPath());
    QFile::remove(outputPath());
    // This check's use of the login tunnel; another check on another server
    // ends within the client's time limit.
    const char tunnelHolder = 0;
    if (ssl) {
        const QDeadlineTimer othersEnd(kClientTimeoutMsecs);
        QString error;
        if (!KavoraStunnelClient::launch(KavoraStunnelClient::Login, server, &tunnelHolder,
                                         [&othersEnd] { return !othersEnd.hasExpired(); }, &error))
            traceLogin(QStringLiteral("stunnel could not be started: %1").arg(error));
    }
    ChildProcess client;
    client.setArguments(arguments);
    client.addEnvironmentVariable(QStringLiteral("RSYNC_PASSWORD"), password);
    client.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::File, outputPath());
    client.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::MergeWithOutput);
    const KavoraEngineCredentials credentials = KavoraEngineCredentials::forProfile(profile);
    if (credentials.switchesUser())
        client.setCredentials(credentials.uid(), credentials.gid(), credentials.groups());
    QString error;
    const bool ran = credentials.error().isEmpty() && client.start(&error) && client.waitForFinished(kClientTimeoutMsecs);
    if (!ran) {
        client.kill();
        traceLogin(QStringLiteral("The login check could not run the client: %1").arg(error + credentials.error()));
    }
    KavoraStunnelClient::stop(KavoraStunnelClient::Login, &tunnelHolder);
    return ran && isLoginSuccess(outputPath());
}

bool KavoraOlderAccountLogin::isValidUser(const QString &user, const QString &profile)
{
    // Every attempt takes the connection the user chose: a tunnel that
    // fails (or that someone blocks) fails the check, and never sends the
    // login around it in clear or turns SSL off for later operations.
    const bool ssl = KavoraStunnelClient::shouldEnableSSL();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Read at each attempt: a refresh may have moved the account.
        const QVariantMap login =
            PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"),
                                                   {UserDatabase::homeDirectoryForUser(profile), user}))
                .toMap();
        const QString moduleUser = login.value(QStringLiteral("Username")).toString();
        const QString server = login.value(QStringLiteral("serverName")).toString();
        if (moduleUser.isEmpty() || server.isEmpty()) {
            traceLogin(QStringLiteral("The login check found no login details for %1").arg(user));
            return false;
        }
        // Both go into the client's arguments and the tunnel's configuration.
        if (const QString refusal = KVPeerValues::refusalForAccount(moduleUser, server); !refusal.isEmpty()) {
            traceLogin(QStringLiteral("The login check of %1 is refused: %2").arg(user, refusal));
            return false;
        }
        const QString password = KVStringExtensions::decryptedString(login.value(QStringLiteral("Password")).toString());
        if (runClient(moduleUser, password, server, ssl, profile))
            return true;
        KavoraOlderAccountRefresh::refreshAfterFailedLogin(user, profile);
    }
    return false;
}
