#include "KavoraSync/Transfer/StovaRenameDeleteController.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Transfer/DeleteHandlerData.h"
#include "KavoraSync/Transfer/RenameHandlerData.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDir>

QString StovaRenameDeleteController::WriteFilesFromArray(const QStringList &lines, const QString &name) const
{
    QDir().mkpath(mWorkFolder);
    const QString path = QDir(mWorkFolder).filePath(name);
    // Handed to one tool run and removed after it: not waited for on disk.
    return AtomicFile::writeWorkingFile(path, lines.join(QLatin1Char('\n')).toUtf8()) ? path : QString();
}

void StovaRenameDeleteController::parseRenameLines(const QStringList &lines, RenameResult *result, QList<Pair> *retry)
{
    RenameHandlerData record;
    for (const QString &line : lines) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 10) != TRSYNCParser::Parsed || record.oldName().isEmpty())
            continue;
        const Pair pair(record.oldName(), record.newName());
        if (record.operationStatus().toLower() == QLatin1String("success"))
            result->renamed.append(pair);
        else if (record.errDesc() == QLatin1String("new path already exists"))
            result->taken.append(pair);
        else
            retry->append(pair);
    }
}

StovaRenameDeleteController::RenameResult StovaRenameDeleteController::rename(const QList<Pair> &pairs)
{
    RenameResult result;
    QList<Pair> pending = pairs;
    for (int attempt = 0; attempt < 2 && !pending.isEmpty(); ++attempt) {
        QStringList lines;
        for (const Pair &pair : std::as_const(pending))
            lines << QStringLiteral("--O=") + pair.first << QStringLiteral("--N=") + pair.second;
        const QString list = WriteFilesFromArray(lines, QStringLiteral("RenameFiles.txt"));
        const QStringList account = SyncToolInvocation::accountArguments(mUser);
        const SyncToolInvocation::Result run = SyncToolInvocation::run(
            mExecutorPath, {QStringLiteral("--encode"), QStringLiteral("-v"), QStringLiteral("--rename2"),
                            QStringLiteral("--timeout=90"), account.at(0), QStringLiteral("--xml-output"), account.at(1),
                            account.at(2), account.at(3), QStringLiteral("--files-from=") + list,
                            SyncToolInvocation::remoteSpec(mUser, QString())});
        QFile::remove(list);
        QList<Pair> retry;
        const qsizetype before = result.renamed.size() + result.taken.size();
        if (run.started && !run.error.contains(QLatin1String("kvstova error:")))
            parseRenameLines(run.output.split(QLatin1Char('\n')) + run.error.split(QLatin1Char('\n')), &result, &retry);
        if (retry.isEmpty() && result.renamed.size() + result.taken.size() == before) {
            // Nothing was read: the run itself failed (connection, account).
            result.error = run.error.trimmed().isEmpty() ? QStringLiteral("kvstova error: no result") : run.error.trimmed();
            SyncTrace::daemon(QStringLiteral("Rename got stova error so failed calling query main db"));
            return result;
        }
        pending = retry;
    }
    result.failed = pending;
    return result;
}

void StovaRenameDeleteController::parseDeleteLines(const QStringList &lines, DeleteResult *result)
{
    DeleteHandlerData record;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (TRSYNCParser::ParseLineStr(line, &record, 4) != TRSYNCParser::Parsed) {
            if (line.startsWith(QLatin1String("IOERROR"))) {
                const QString head = line.section(QStringLiteral("Reason:"), 0, 0);
                const qsizetype open = head.indexOf(QLatin1Char('['));
                const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
                if (open >= 0 && close > open)
                    result->missing.append(head.mid(open + 1, close - open - 1));
            }
            continue;
        }
        if (line.contains(QLatin1String("deleted")) && !line.contains(QLatin1String("tot_items_deleted"))
            && record.operationStatus() == QLatin1String("deleted"))
            result->deleted.append(record.fileName());
    }
}

SyncToolInvocation::Result StovaRenameDeleteController::runOnPaths(const QString &option, const QStringList &paths,
                                                                   const QString &listName, const QStringList &more)
{
    const QString list = WriteFilesFromArray(paths, listName);
    const QStringList account = SyncToolInvocation::accountArguments(mUser);
    QStringList arguments{QStringLiteral("--encode"), option, QStringLiteral("--no-relative"), QStringLiteral("--timeout=900"),
                          QStringLiteral("--xml-output"), account.at(0), account.at(1), account.at(2), account.at(3),
                          QStringLiteral("--files-from=") + list};
    arguments << more << SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/"));
    const SyncToolInvocation::Result run = SyncToolInvocation::run(mExecutorPath, arguments);
    QFile::remove(list);
    return run;
}

StovaRenameDeleteController::DeleteResult StovaRenameDeleteController::remove(const QStringList &paths)
{
    DeleteResult result;
    const SyncToolInvocation::Result run =
        runOnPaths(QStringLiteral("--delete-items"), paths, QStringLiteral("DeleteFiles.txt"),
                   {QStringLiteral("--chk-cancel=") + QDir(mWorkFolder).filePath(QStringLiteral("syncCancel"))});
    parseDeleteLines(run.output.split(QLatin1Char('\n')) + run.error.split(QLatin1Char('\n')), &result);
    if (!run.started || (run.exitCode != 0 && result.deleted.isEmpty() && result.missing.isEmpty()))
        result.error = run.error.trimmed();
    return result;
}

StovaRenameDeleteController::DeleteResult StovaRenameDeleteController::putBack(const QStringList &paths)
{
    DeleteResult result;
    const SyncToolInvocation::Result run =
        runOnPaths(QStringLiteral("--moveto-original"), paths, QStringLiteral("PutBackFiles.txt"), {});
    DeleteHandlerData record;
    for (const QString &raw : run.output.split(QLatin1Char('\n'))) {
        if (TRSYNCParser::ParseLineStr(raw.trimmed(), &record, 4) == TRSYNCParser::Parsed
            && record.operationStatus() == QLatin1String("moved"))
            result.deleted.append(record.fileName());
    }
    if (!run.started || (run.exitCode != 0 && result.deleted.isEmpty()))
        result.error = run.error.trimmed().isEmpty() ? QStringLiteral("kvstova error: exit %1").arg(run.exitCode) : run.error.trimmed();
    return result;
}
