#include "KavoraSync/Transfer/StovaSyncDedupGetStatus.h"

#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFile>

bool StovaSyncDedupGetStatus::allowsDedup(const QString &answer)
{
    return answer.size() >= 2 && answer.contains(QLatin1String("ENABLED"));
}

bool StovaSyncDedupGetStatus::CheckDedupBackupAllowedorNot()
{
    SyncTrace::daemon(QStringLiteral("CheckDedupBackupAllowedorNot called"));
    mRunning = true;
    QStringList arguments{QStringLiteral("--get-dedup-status"), QStringLiteral("--encode"), QStringLiteral("--xml-output")};
    arguments += SyncToolInvocation::accountArguments(mUser);
    arguments += {QStringLiteral("--o=") + mFiles.output, QStringLiteral("--e=") + mFiles.error,
                  SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/"))};
    const SyncToolInvocation::Result run = SyncToolInvocation::run(mExecutorPath, arguments);
    QString answer;
    QFile output(mFiles.output);
    if (output.open(QIODevice::ReadOnly))
        answer = QString::fromUtf8(output.readAll());
    output.close();
    QFile::remove(mFiles.output);
    SyncTrace::daemon(QStringLiteral("CheckDedupBackupAllowedorNot dataString:%1").arg(answer));
    if (!run.error.isEmpty())
        SyncTrace::daemon(QStringLiteral("CheckDedupBackupAllowedorNot errorString:%1").arg(run.error));
    const bool allowed = allowsDedup(answer);
    if (!allowed && answer.size() >= 2)
        SyncTrace::daemon(QStringLiteral("Dedub backup still disabled on server"));
    SyncTrace::daemon(QStringLiteral("CheckDedupBackupAllowedorNot END"));
    mRunning = false;
    return allowed;
}
