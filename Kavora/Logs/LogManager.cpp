/*
 * Finds the XML log indexes of a day in the dump folder, has them parsed on a worker thread and
 * emits xmlParsed once for each index found. A day can have up to three: the plain one and those
 * ending in _cdp and _sync. Parsed lists enter mCache only when addToLogCache is called with them;
 * later requests for a past day are then answered from memory. The worker uses its own copies of
 * path and key and hands its result back to the manager's thread, so the cache needs no lock.
 */
#include "LogManager.h"

#include "KVAppUser.h"
#include "LogParseOperation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Index files are named by this pattern, so changing it loses the existing ones. The month comes
// first: sorted by name, 01-05-2025 stands before 12-30-2024.
const QLatin1String kDayPattern("MM-dd-yyyy");

} // namespace

QString LogManager::currentLogsPath()
{
    return KVAppUser::homePath(QStringLiteral("LogsDumpPath"));
}

LogManager::LogManager(const QString &logDumpPath, QObject *parent) : QObject(parent), mLogDumpPath(logDumpPath)
{
    qRegisterMetaType<QList<LogRecord>>();
    // With one thread the files are parsed in the order they were asked for. Lists from the cache
    // are emitted at once and can overtake them.
    mQueue.setMaxThreadCount(1);
}

LogManager::~LogManager()
{
    // Drops the work not yet started, then waits for the running one, which still uses this
    // object.
    mQueue.clear();
    mQueue.waitForDone();
}

void LogManager::fetchLogsFrom(const QDateTime &start, const QDateTime &end)
{
    // The end is exclusive: from midnight on 03-01 to midnight on 03-03 the days 03-01 and 03-02
    // are read.
    for (QDateTime day = start; day < end; day = day.addDays(1))
        parseXmlFile(day.toString(kDayPattern));
}

void LogManager::fetchAllLogs()
{
    const QStringList names = QDir(mLogDumpPath).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QStringList days;
    for (const QString &name : names) {
        QString day = QFileInfo(name).completeBaseName();
        // 03-05-2024.xml, 03-05-2024_cdp.xml and 03-05-2024_sync.xml all reduce to 03-05-2024.
        // parseXmlFile looks for all three itself, so a day listed twice would be delivered twice.
        for (const QLatin1String suffix : {QLatin1String("_cdp"), QLatin1String("_sync")}) {
            if (const qsizetype at = day.indexOf(suffix); at >= 0)
                day.truncate(at);
        }
        if (!days.contains(day))
            days << day;
    }
    for (const QString &day : std::as_const(days))
        parseXmlFile(day);
}

void LogManager::parseXmlFile(const QString &day)
{
    const QString today = QDate::currentDate().toString(kDayPattern);
    for (const QLatin1String suffix : {QLatin1String("_cdp"), QLatin1String("_sync"), QLatin1String("")}) {
        const QString key = day + suffix;
        const QString path = mLogDumpPath + QLatin1Char('/') + key + QStringLiteral(".xml");
        if (!QFileInfo(path).isFile())
            continue;
        mCurrentLog = key;
        // Today's index may still grow, so it is read from disk each time. A cached list is
        // emitted before this method returns, and the cleared flag keeps addToLogCache from
        // storing it again.
        if (day != today && mCache.contains(key)) {
            mIsParsed = false;
            emit xmlParsed(mCache.value(key));
            continue;
        }
        mIsParsed = true;
        // A file that cannot be opened still yields a signal, with an empty list.
        mQueue.start([this, path, key] {
            QFile file(path);
            const QList<LogRecord> records =
                file.open(QIODevice::ReadOnly) ? LogParseOperation::parse(file.readAll(), key) : QList<LogRecord>();
            // The manager waits for this work before it goes, so it is alive
            // here; the delivery is dropped with it if it goes first.
            QMetaObject::invokeMethod(this, [this, records] { emit xmlParsed(records); }, Qt::QueuedConnection);
        });
    }
}

void LogManager::addToLogCache(const QString &key, const QList<LogRecord> &records)
{
    if (mIsParsed)
        mCache.insert(key, records);
}

void LogManager::deleteNode(const LogRecord &record, const QString &key)
{
    if (!mCache.contains(key))
        return;
    // Only session files of this generation of logs: the index names them,
    // and a damaged or foreign index must not make this remove anything else.
    const QString sessions = QFileInfo(mLogDumpPath).absolutePath() + QLatin1Char('/');
    // With a dump path of /a/logs/xml the prefix is /a/logs/, the folder that holds the dump
    // folder.
    if (record.logfile.startsWith(sessions) && !record.logfile.contains(QLatin1String("/../"))) {
        // The empty suffix stands for the session file itself. Removing a file that does not exist
        // merely returns false.
        for (const char *suffix : {".sync-up", ".sync-down", ".delete", ".rename", "", ".summary", "_info"})
            QFile::remove(record.logfile + QLatin1String(suffix));
    }
    QList<LogRecord> &records = mCache[key];
    records.removeIf([&](const LogRecord &cached) { return LogParseOperation::sameRecord(cached, record); });
    // The reference above dangles once the entry is removed, so nothing may use it after this.
    // Without an entry, the next request reads the file again.
    if (records.isEmpty())
        mCache.remove(key);
    // The record has to leave the index file as well, or the next parse would bring it back.
    LogParseOperation::removeRecord(mLogDumpPath, key + QStringLiteral(".xml"), record);
    emit postLogRecordDeleted();
}

QString LogManager::getOptypeForOperationName(const QString &name)
{
    // This name matches in any letter case; the names in the table must match exactly. A name not
    // found there gets 12, the code of Sync.
    if (name.compare(QLatin1String("Local Restore"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("15");
    static const QHash<QString, int> codes = {
        {QStringLiteral("Backup"), 1},           {QStringLiteral("Network drive backup"), 1},
        {QStringLiteral("Schedule"), 2},         {QStringLiteral("Restore"), 3},
        {QStringLiteral("Delete"), 5},           {QStringLiteral("Rename"), 6},
        {QStringLiteral("PutBack"), 9},          {QStringLiteral("Local Backup"), 13},
        {QStringLiteral("Schedule Backup"), 2},  {QStringLiteral("Scheduled Backup"), 2},
        {QStringLiteral("Schedule Restore"), 11}, {QStringLiteral("Schedule Local Backup"), 14},
        {QStringLiteral("Local Scheduled Backup"), 14}, {QStringLiteral("Continuous Data Protection"), 7},
        {QStringLiteral("Archive Cleanup"), 8},  {QStringLiteral("Local Delete"), 16},
        {QStringLiteral("Sync"), 12}};
    return QString::number(codes.value(name, 12));
}
