#include "StandInIndexQueries.h"

#include "StandInContentId.h"
#include "StandInLines.h"

#include <QElapsedTimer>
#include <QFile>

StandInIndexQueries::StandInIndexQueries(StandInSession &session) : mSession(session)
{
}

int StandInIndexQueries::connect(const QString &operation)
{
    return mSession.connect(mSession.arguments().positionals().constLast(), operation);
}

QString StandInIndexQueries::recreateTime()
{
    return mSession.store().catalog().meta(QStringLiteral("last_recreate_time"));
}

int StandInIndexQueries::indexSearch()
{
    const int connected = connect(QStringLiteral("index-search"));
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    const qint64 from = mSession.arguments().number(QStringLiteral("--file-index64"), 0);
    const qint64 last = catalog.lastIndexRow();
    if (from > last) {
        mSession.report().output(StandInLines::xmlItem(
            {{QStringLiteral("index"), QStringLiteral("-1")}, {QStringLiteral("last_recreate_time"), recreateTime()}}));
        return StandInSession::Ok;
    }
    int found = 0;
    for (const StandInIndexRow &row : catalog.indexRowsAfter(from)) {
        if ((!row.device.isEmpty() && row.device == mSession.deviceId()) || !mSession.isInsideDevice(row.path))
            continue;
        const QString name = mSession.devicePath(row.path);
        ++found;
        mSession.report().output(StandInLines::xmlItem({
            {QStringLiteral("restype"), row.restype},
            {QStringLiteral("fname"), name},
            {QStringLiteral("fullpath_seekid"), StandInContentId::seekIds(row.path).fullPath},
            {QStringLiteral("index"), QString::number(row.rowId)},
            {QStringLiteral("op"), row.op},
        }));
    }
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("index"), QString::number(last)},
                                                    {QStringLiteral("last_recreate_time"), recreateTime()},
                                                    {QStringLiteral("files_found"), QString::number(found)}}));
    return StandInSession::Ok;
}

int StandInIndexQueries::lastIndex()
{
    const int connected = connect(QStringLiteral("fileindex-last"));
    if (connected != StandInSession::Ok)
        return connected;
    mSession.report().output(StandInLines::xmlItem(
        {{QStringLiteral("index"), QString::number(mSession.store().catalog().lastIndexRow())},
         {QStringLiteral("last_recreate_time"), recreateTime()}}));
    return StandInSession::Ok;
}

int StandInIndexQueries::dedupSearch()
{
    // The repository search is an operation of its own for the fault plan.
    const int connected = connect(mSession.arguments().has(QStringLiteral("--dedup-search2")) ? QStringLiteral("dedup-search2")
                                                                                             : QStringLiteral("dedup-search"));
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    // A catalogue that cannot be read is an error, never an account without files.
    const std::optional<QList<StandInDedupRecord>> found = catalog.dedupRecordsAfter(
        mSession.arguments().number(QStringLiteral("--rowid"), 0),
        int(mSession.arguments().number(QStringLiteral("--limit"), 4000)));
    if (!found)
        return mSession.fail(QStringLiteral("kvstova error: the catalogue could not be read: %1").arg(catalog.lastError()),
                             StandInSession::Partial);
    const QList<StandInDedupRecord> &records = *found;
    if (records.isEmpty())
        mSession.report().output(StandInLines::xmlItem({{QStringLiteral("items_found"), QStringLiteral("0")}}));
    for (const StandInDedupRecord &record : records) {
        mSession.report().output(StandInLines::xmlItem({
            {QStringLiteral("fname"), mSession.devicePath(record.path)},
            {QStringLiteral("checksum"), record.checksum},
            {QStringLiteral("version"), QString::number(record.version)},
            {QStringLiteral("repo_number"), record.repoNumber},
            {QStringLiteral("soft_link"), record.softLink ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("ref_id"), QString::number(record.refId)},
            {QStringLiteral("fullpath_seekid"), record.fullPathSeekId},
            {QStringLiteral("size"), QString::number(record.size)},
        }));
    }
    return StandInSession::Ok;
}

int StandInIndexQueries::uploadRate()
{
    const int connected = connect(QStringLiteral("uprate"));
    if (connected != StandInSession::Ok)
        return connected;
    const QString probe = mSession.store().newPartialPath();
    const QByteArray block(1024 * 1024, 'k');
    QElapsedTimer timer;
    timer.start();
    {
        QFile file(probe);
        if (file.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < 4; ++i)
                file.write(block);
            file.flush();
        }
    }
    QFile::remove(probe);
    double bytesPerSecond = 4.0 * block.size() / qMax<qint64>(1, timer.nsecsElapsed()) * 1e9;
    if (mSession.config().maxRateBytesPerSecond() > 0)
        bytesPerSecond = qMin(bytesPerSecond, double(mSession.config().maxRateBytesPerSecond()));
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("trf_type"), QStringLiteral("upload")},
                                                    {QStringLiteral("bwrate"), QString::number(qint64(bytesPerSecond / 1024))}}));
    return StandInSession::Ok;
}
