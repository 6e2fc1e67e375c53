#include "CommonSources/LogPage/LogParseOperation.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/LogIndexReader.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace LogParseOperation = kavora::app::LogParseOperation;

namespace {

// The page's record of an index record, its session log read in the
// user's home.
LogRecord pageRecord(const LogRecordElements &elements)
{
    const QString home = KVAppUser::homeFolder();
    LogRecord record;
    for (const LogRecordElement &element : elements)
        record.setField(element.name.toLower(), LogIndexReader::valueOf(element, home));
    return record;
}

// Holds the exclusive lock on an index folder for as long as it lives.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder) : mFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (mFd >= 0 && ::flock(mFd, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return mFd >= 0; }

private:
    int mFd;
};

} // namespace

bool LogParseOperation::sameRecord(const LogRecord &a, const LogRecord &b)
{
    return a.optype == b.optype && a.datetime == b.datetime && a.logfile == b.logfile;
}

bool LogParseOperation::removeRecord(const QString &folder, const QString &fileName, const LogRecord &record)
{
    const FolderLock lock(folder);
    if (!lock.held())
        return false;
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    qsizetype cutAt = -1, cutLength = 0;
    int kept = 0;
    LogIndexReader::forEachRecord(text, [&](qsizetype start, qsizetype length, const std::optional<LogRecordElements> &read) {
        if (cutAt < 0 && read && sameRecord(pageRecord(*read), record)) {
            cutAt = start;
            cutLength = length;
        } else {
            ++kept;
        }
    });
    if (cutAt < 0)
        return false;
    if (kept == 0)
        return QFile::remove(path);
    // The line the record stood on goes with it.
    while (cutAt + cutLength < text.size() && text.at(cutAt + cutLength).isSpace())
        ++cutLength;
    text.remove(cutAt, cutLength);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0 && out.commit();
}

namespace {

QString escapedText(const QString &value)
{
    return value.toHtmlEscaped();
}

QString recordText(const LogRecord &record)
{
    const std::pair<const char *, const QString *> fields[] = {
        {"datetime", &record.datetime}, {"uname", &record.uname},       {"files", &record.files},
        {"filesinsync", &record.filesinsync}, {"status", &record.status}, {"duration", &record.duration},
        {"optype", &record.optype},     {"content", &record.content},   {"lpath", &record.lpath},
        {"logfile", &record.logfile},   {"logname", &record.logname}};
    QString text = QStringLiteral("<record>\n");
    for (const auto &[name, value] : fields)
        text += QStringLiteral("<%1>%2</%1>\n").arg(QLatin1String(name), escapedText(*value));
    return text + QStringLiteral("</record>\n");
}

} // namespace

bool LogParseOperation::appendRecords(const QString &folder, const QString &fileName, const QList<LogRecord> &records)
{
    QDir().mkpath(folder);
    const FolderLock lock(folder);
    if (!lock.held())
        return false;
    const QString path = folder + QLatin1Char('/') + fileName;
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n</records>\n");
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        text = QString::fromUtf8(existing.readAll());
    }
    const qsizetype end = text.lastIndexOf(QLatin1String("</records>"));
    if (end < 0)
        return false;
    QString added;
    for (const LogRecord &record : records)
        added += recordText(record);
    text.insert(end, added);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0 && out.commit();
}

QString LogParseOperation::resolvedLogFile(const QString &path)
{
    return LogIndexReader::resolvedLogFile(path, KVAppUser::homeFolder());
}

QList<LogRecord> LogParseOperation::parse(const QByteArray &data, const QString &fileName)
{
    const LogIndexReader reader(data);
    QList<LogRecord> records;
    QSet<QString> seen;
    for (const LogRecordElements &elements : reader.records()) {
        const LogRecord record = pageRecord(elements);
        if (const QString key = record.optype + QLatin1Char(':') + record.datetime; !seen.contains(key)) {
            seen.insert(key);
            records.append(record);
        }
    }
    if (const QString line = reader.traceLine(fileName, records.size()); !line.isEmpty())
        KVAppTrace::log(line);
    return records;
}
