#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Transfer/DedupSearchData.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

quint64 StovaSyncDedupListingController::readRowId(const QString &indexFile)
{
    QFile file(indexFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 value = QString::fromUtf8(file.readAll()).trimmed().toLongLong();
    return value > 0 ? quint64(value) : 0;
}

quint64 StovaSyncDedupListingController::startDedupListingWithRowId(quint64 rowId)
{
    mRunning = true;
    SyncTrace::daemon(QStringLiteral("startDedupListingWithRowId:%1").arg(rowId));
    QStringList arguments{QStringLiteral("--acl"), QStringLiteral("--search"), QStringLiteral("--dedup-search2"),
                          QStringLiteral("--xml-output"), QStringLiteral("--limit=1000000"), QStringLiteral("--encode"),
                          QStringLiteral("--rowid=%1").arg(rowId)};
    arguments += SyncToolInvocation::accountArguments(mUser);
    arguments += {QStringLiteral("--o=") + mFiles.output, QStringLiteral("--e=") + mFiles.error,
                  SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/"))};
    SyncTrace::daemon(QStringLiteral("startDedupListingWithRowId wait until gett all the data"));
    const SyncToolInvocation::Result run = SyncToolInvocation::run(mExecutorPath, arguments);
    SyncTrace::daemon(QStringLiteral("startDedupListingWithRowId got from stova full data,now start processing dedup listing data"));
    quint64 highest = rowId;
    if (QFileInfo::exists(mFiles.output))
        highest = readOutput(mFiles.output, rowId);
    if (!run.error.isEmpty())
        SyncTrace::daemon(QStringLiteral("%1\nstartDedupListingWithRowId error count:%2")
                              .arg(run.error)
                              .arg(run.error.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()));
    SyncTrace::daemon(QStringLiteral("rowIDString:%1 writint into file").arg(highest));
    SyncTrace::daemon(QStringLiteral("writeDedupListingIndexFile called"));
    SyncTrace::daemon(QString::number(highest));
    QDir().mkpath(QFileInfo(mFiles.indexFile).path());
    if (!AtomicFile::write(mFiles.indexFile, QByteArray::number(highest)))
        SyncTrace::daemon(QStringLiteral("writeDedupListingIndexFile failed: %1").arg(mFiles.indexFile));
    QFile::remove(mFiles.output);
    mRunning = false;
    SyncTrace::daemon(QStringLiteral("startDedupListingWithRowId Finished isRunning:0"));
    return highest;
}

quint64 StovaSyncDedupListingController::readOutput(const QString &path, quint64 rowId)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rowId;
    SyncTrace::daemon(file.size() > kPieceBytes ? QStringLiteral("startDedupListingWithRowId Stova output is more than 30kb")
                                                : QStringLiteral("startDedupListingWithRowId Stova output is Less than 30kb"));
    quint64 highest = rowId;
    QByteArray rest;
    bool going = true;
    while (going && !file.atEnd()) {
        rest += file.read(kPieceBytes);
        const qsizetype end = rest.lastIndexOf('\n');
        if (end < 0)
            continue;
        const QString text = decodePiece(rest.left(end));
        rest.remove(0, end + 1);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; going && i < lines.size(); ++i)
            going = processData(lines.at(i), &highest);
    }
    // An output without a final newline still ends with a whole line.
    if (going && !rest.isEmpty())
        processData(decodePiece(rest), &highest);
    return highest;
}

QString StovaSyncDedupListingController::decodePiece(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder roman("macintosh");
    if (roman.isValid())
        return roman.decode(bytes);
    return QString::fromLatin1(bytes);
}

bool StovaSyncDedupListingController::processData(const QString &line, quint64 *rowId)
{
    if (line.isEmpty())
        return true;
    if (line.contains(QLatin1String("connection established"))) {
        SyncTrace::daemon(line);
        return true;
    }
    if (line.contains(QLatin1String("items_found="))) {
        SyncTrace::daemon(line);
        SyncTrace::daemon(QStringLiteral("all items finished"));
        return false;
    }
    DedupSearchData record;
    if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 1) != TRSYNCParser::Parsed || record.FilePath().isEmpty())
        return true;
    bool ok = false;
    const quint64 refId = record.RefId().toULongLong(&ok);
    if (ok && refId > *rowId)
        *rowId = refId;
    if (record.CheckSum() == QLatin1String("NA") || record.CheckSum().isEmpty() || !mSink)
        return true;
    mSink({{QStringLiteral("file"), record.FilePath()},
           {QStringLiteral("checksum"), record.CheckSum()},
           {QStringLiteral("version"), record.FileVersion()},
           {QStringLiteral("repoStoreNum"), record.RepoNum()},
           {QStringLiteral("repoStoreFileVer"), record.FileVersion()},
           {QStringLiteral("blinkRepostore"), record.SoftLink()}});
    return true;
}
