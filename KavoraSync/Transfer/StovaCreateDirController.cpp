#include "KavoraSync/Transfer/StovaCreateDirController.h"

#include "KavoraSync/Transfer/CreateDirHandler.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QFileInfo>

bool StovaCreateDirController::parseCreateDirLines(const QStringList &lines, const QString &name, QString *error)
{
    bool created = false;
    CreateDirHandler record;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.contains(QLatin1String("@ERROR:")) || line.contains(QLatin1String("kvstova error:"))) {
            if (error)
                *error += line + QLatin1Char('\n');
            continue;
        }
        if (TRSYNCParser::ParseLineStr(line, &record, 4) != TRSYNCParser::Parsed)
            continue;
        if (line.contains(QLatin1String("create directory")) && record.operationStatus() && record.directoryName() == name)
            created = true;
    }
    return created;
}

bool StovaCreateDirController::startCraeteDir(const QString &relativePath, QString *error)
{
    const QFileInfo info(relativePath);
    QString parent = info.path();
    if (parent.isEmpty() || parent == QLatin1String("."))
        parent = QStringLiteral("/");
    const QStringList account = SyncToolInvocation::accountArguments(mUser);
    const SyncToolInvocation::Result run = SyncToolInvocation::run(
        mExecutorPath, {QStringLiteral("--encode"), QStringLiteral("--timeout=900"), QStringLiteral("--xml-output"),
                        QStringLiteral("--create-dir=") + info.fileName(), account.at(0), account.at(1), account.at(2),
                        account.at(3), SyncToolInvocation::remoteSpec(mUser, parent)});
    QString errors;
    const bool created = parseCreateDirLines(run.output.split(QLatin1Char('\n')) + run.error.split(QLatin1Char('\n')),
                                             info.fileName(), &errors);
    if (error)
        *error = created ? QString() : (errors.isEmpty() ? run.error.trimmed() : errors.trimmed());
    return created;
}
