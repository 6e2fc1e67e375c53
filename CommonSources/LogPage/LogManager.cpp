#include "CommonSources/LogPage/LogManager.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/LogPage/LogParseOperation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace LogParseOperation = kavora::app::LogParseOperation;

namespace {

const QLatin1String kDayPattern("MM-dd-yyyy");
constexpr int kConvertedDays = 30;
constexpr int kConvertedRecordLimit = 50;

// How many lines of the file hold the text, and whether one holds the other.
struct LineCounts
{
    int work = 0;
    int successful = 0;
    bool scheduled = false;
};

LineCounts countLines(const QString &path, const QString &workText, Qt::CaseSensitivity workCase)
{
    LineCounts counts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return counts;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        counts.work += line.contains(workText, workCase) ? 1 : 0;
        counts.successful += line.contains(QLatin1String("successfully"), Qt::CaseInsensitive) ? 1 : 0;
        counts.scheduled = counts.scheduled || line.contains(QLatin1String("Mode : Scheduled Backup"), Qt::CaseInsensitive);
    }
    return counts;
}

} // namespace

QString LogManager::currentLogsPath()
{
    return KVAppUser::homePath(QStringLiteral("LogsDumpPath"));
}

QString LogManager::oldLogsPath()
{
    return KVAppUser::homePath(QStringLiteral("LogsDumpOldPath"));
}

LogManager::LogManager(const QString &logDumpPath, QObject *parent) : QObject(parent), mLogDumpPath(logDumpPath)
{
    qRegisterMetaType<QList<LogRecord>>();
    mQueue.setMaxThreadCount(1);
}

LogManager::~LogManager()
{
    mQueue.clear();
    mQueue.waitForDone();
}

void LogManager::fetchLogsFrom(const QDateTime &start, const QDateTime &end)
{
    for (QDateTime day = start; day < end; day = day.addDays(1))
        parseXmlFile(day.toString(kDayPattern));
}

void LogManager::fetchAllLogs()
{
    const QStringList names = QDir(mLogDumpPath).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QStringList days;
    for (const QString &name : names) {
        QString day = QFileInfo(name).completeBaseName();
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
        if (day != today && mCache.contains(key)) {
            mIsParsed = false;
            emit xmlParsed(mCache.value(key));
            continue;
        }
        mIsParsed = true;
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
    if (record.logfile.startsWith(sessions) && !record.logfile.contains(QLatin1String("/../"))) {
        for (const char *suffix : {".sync-up", ".sync-down", ".delete", ".rename", "", ".summary", "_info"})
            QFile::remove(record.logfile + QLatin1String(suffix));
    }
    QList<LogRecord> &records = mCache[key];
    records.removeIf([&](const LogRecord &cached) { return LogParseOperation::sameRecord(cached, record); });
    if (records.isEmpty())
        mCache.remove(key);
    LogParseOperation::removeRecord(mLogDumpPath, key + QStringLiteral(".xml"), record);
    emit postLogRecordDeleted();
}

void LogManager::createOldLogs()
{
    const QString folder = mLogDumpPath;
    mQueue.start([this, folder] {
        const QString sessions = QFileInfo(folder).absolutePath();
        const QDate today = QDate::currentDate();
        int converted = 0;
        for (int back = 0; back <= kConvertedDays && converted <= kConvertedRecordLimit; ++back) {
            const QString day = today.addDays(-back).toString(kDayPattern);
            QList<LogRecord> records;
            for (const char *operation : {"Backup", "Restore", "Delete", "Rename", "PutBack"})
                records += getNodesForOperation(sessions, QLatin1String(operation), day);
            if (records.isEmpty())
                continue;
            converted += int(records.size());
            LogParseOperation::appendRecords(folder, records.first().logname + QStringLiteral(".xml"), records);
        }
        QMetaObject::invokeMethod(this, [this] { emit oldLogsConverted(); }, Qt::QueuedConnection);
    });
}

QList<LogRecord> LogManager::getNodesForOperation(const QString &sessionsFolder, const QString &operation, const QString &day)
{
    // The logs of that day only: their names begin with the day and the hour follows.
    const QDir folder(sessionsFolder + QLatin1Char('/') + operation);
    const QStringList names = folder.entryList({day + QStringLiteral("-*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    const QString workText = operation == QLatin1String("Delete")    ? QStringLiteral("Deleted file")
                             : operation == QLatin1String("Rename")  ? QStringLiteral("Renamed file")
                             : operation == QLatin1String("PutBack") ? QStringLiteral("Moved file")
                                                                     : QStringLiteral("file size:");
    QList<LogRecord> records;
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        const QString time = getLogDate(name);
        if (time.isEmpty() || QFileInfo::exists(path + QStringLiteral(".summary")))
            continue;
        const LineCounts counts =
            countLines(path, workText, operation == QLatin1String("Delete") ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (counts.work == 0)
            continue;
        LogRecord record;
        record.logfile = path;
        record.optype = getOptypeForOperationName(operation == QLatin1String("Backup") && counts.scheduled ? QStringLiteral("Schedule")
                                                                                                         : operation);
        record.datetime = time;
        record.files = QString::number(counts.work);
        record.status = counts.successful > 0 ? QStringLiteral("Success") : QStringLiteral("-----");
        record.duration = QStringLiteral("--:--:--");
        record.logname = day;
        records.append(record);
    }
    return records;
}

QString LogManager::getLogDate(const QString &name)
{
    const QDateTime time = QDateTime::fromString(name, QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
    return time.isValid() ? time.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")) : QString();
}

QString LogManager::getOptypeForOperationName(const QString &name)
{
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
        {QStringLiteral("Sync"), 12},            {QStringLiteral("Continuous Backup"), 7},
        {QStringLiteral("Periodic Cleanup"), 10}};
    return QString::number(codes.value(name, 12));
}
