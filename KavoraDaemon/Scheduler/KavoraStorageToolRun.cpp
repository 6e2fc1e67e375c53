#include "KavoraDaemon/Scheduler/KavoraStorageToolRun.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"

QString KavoraStorageToolRun::toolPath(int accountType)
{
    return TRLocalizedPath(accountType == 1 || accountType == 2 ? QStringLiteral("ExecuterPathDedupStova")
                                                                : QStringLiteral("ExecuterPathStova"),
                           {});
}

QString KavoraStorageToolRun::portOption(const QVariantMap &login)
{
    const QString port = login.value(QStringLiteral("stovasrvrport")).toString();
    return QStringLiteral("--port=%1").arg(port.isEmpty() ? QStringLiteral("443") : port);
}

QString KavoraStorageToolRun::run(const QString &tool, QStringList arguments, const QString &argumentFile,
                                  const QString &profile, const QVariantMap &login, QString *error)
{
    // The servers come from her file and end up in the remote argument, the
    // port in "--port=".
    if (const QString refusal = KVPeerValues::refusalForToolRun(login, arguments); !refusal.isEmpty()) {
        *error = QStringLiteral("The storage tool is not run: %1").arg(refusal);
        return {};
    }
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(profile);
    if (!owner.error().isEmpty()) {
        *error = owner.error();
        return {};
    }
    const QStringList command = KavoraEngineCommandLine::createUTF8CommandArguments(arguments, tool, argumentFile, owner);
    QString output;
    if (KavoraEngineCommandLine::writeArgumentFile(arguments, argumentFile, owner)) {
        KVCommandExcecuter runner;
        runner.setCommandString(tool);
        runner.setCommandArguments(arguments + QStringList{argumentFile});
        KavoraEngineCommandLine::passSecretOptions(command, runner);
        runner.setIsUtf8Commnd(true);
        // A retry writes the argument file anew where the first one went,
        // with the same rights.
        runner.setArgumentFileWriter(KavoraEngineCommandLine::argumentFileWriter(owner));
        runner.setAccountPort(arguments.filter(QStringLiteral("--port=")).value(0));
        runner.setStovaServerIP(login.value(QStringLiteral("serverName")).toString());
        runner.setServerIP(login.value(QStringLiteral("serverIP")).toString());
        if (owner.switchesUser())
            runner.setCredentials(ChildProcess::Credentials{owner.uid(), owner.gid(), owner.groups()});
        qint64 processId = 0;
        output = runner.excecute(*error, processId);
    } else {
        *error = QStringLiteral("the argument file %1 could not be written").arg(argumentFile);
    }
    KavoraEngineCommandLine::removeSecretFiles(argumentFile, owner);
    return output;
}
