/*
 * Turns index bytes into records once, in the constructor; afterwards the object only hands out
 * the stored list and the reader's verdict on the whole text. Paths inside records are resolved by
 * the shared reader, against the caller's home folder or the daemon's.
 */
#include "KavoraDaemon/Logging/LogParseOperation.h"

#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/LogIndexReader.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QDir>

namespace {

QString daemonHome()
{
    return KavoraRoot::path(QDir::homePath());
}

} // namespace

using kavora::daemon::LogParseOperation;

LogParseOperation::LogParseOperation(const QByteArray &data, QObject *master, const QString &homeFolder,
                                     const QString &indexName)
    : mMaster(master), mXmlData(data)
{
    const LogIndexReader reader(mXmlData);
    const QString home = homeFolder.isEmpty() ? daemonHome() : homeFolder;
    for (const LogRecordElements &elements : reader.records()) {
        LogNode node;
        // setValue refuses a name the record does not know and sets nothing, so an unfamiliar
        // element is passed over and the rest of its record is kept.
        for (const LogRecordElement &element : elements)
            node.setValue(element.name.toLower(), LogIndexReader::valueOf(element, home));
        mRecords.append(node);
    }
    mWellFormed = reader.isWellFormed();
    if (const QString line = reader.traceLine(indexName.isEmpty() ? QStringLiteral("(unnamed)") : indexName, mRecords.size()); !line.isEmpty())
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

std::optional<QList<LogNode>> LogParseOperation::parsedData() const
{
    // A well-formed index without records gives an empty list, which callers can tell from
    // nullopt.
    if (!mWellFormed)
        return std::nullopt;
    return mRecords;
}

QString LogParseOperation::resolvedLogFilePath(const QString &path)
{
    return LogIndexReader::resolvedLogFile(path, daemonHome());
}
