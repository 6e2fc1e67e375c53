/*
 * Turns the text of a log index into records. parse() cuts the text at the record tags and gives
 * each piece its own XML reader, so damage costs only the record it is in and not the rest of the
 * index. Damaged records are counted and traced, and repeated ones are dropped silently.
 */
#include "LogParseOperation.h"

#include "KVAppTrace.h"
#include "KVAppUser.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <optional>

namespace {

const QLatin1String kRecordStart("<record>");
const QLatin1String kRecordEnd("</record>");

// The record of one "<record>...</record>" text; none when it does not parse.
std::optional<LogRecord> readRecord(const QString &text)
{
    QXmlStreamReader reader(text);
    LogRecord record;
    QString buffer;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            buffer.clear();
            break;
        case QXmlStreamReader::Characters:
            // The reader may deliver one element's text in several pieces, so they are joined
            // until the end tag.
            buffer += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // Tag names are lower-cased, so LogFile and logfile fill the same field. The enclosing
            // record element carries no value of its own.
            const QString name = reader.name().toString().toLower();
            if (name != QLatin1String("record"))
                record.setField(name, name == QLatin1String("logfile")
                                          ? LogParseOperation::resolvedLogFile(buffer) : buffer);
            buffer.clear();
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return record;
}

} // namespace

// An empty path, an existing one and one already under the home folder stay as they are. Others
// are taken as relative to home: with home /home/u, a missing /x/a becomes /home/u/x/a.
QString LogParseOperation::resolvedLogFile(const QString &path)
{
    const QString home = KVAppUser::homeFolder();
    if (path.isEmpty() || QFile::exists(path) || (!home.isEmpty() && path.startsWith(home + QLatin1Char('/'))))
        return path;
    return QDir::cleanPath(home + QLatin1Char('/') + path);
}

QList<LogRecord> LogParseOperation::parse(const QByteArray &data, const QString &fileName)
{
    const QString text = QString::fromUtf8(data);
    QList<LogRecord> records;
    QSet<QString> seen;
    int damaged = 0;
    qsizetype start = text.indexOf(kRecordStart);
    while (start >= 0) {
        const qsizetype next = text.indexOf(kRecordStart, start + kRecordStart.size());
        // In "<record>A<record>B</record>" the first record starts at 0, the next at 9 and the end
        // tag at 18: the first counts as damaged, the second is read.
        const qsizetype end = text.indexOf(kRecordEnd, start);
        // A record cut off before the next one begins is damaged as well.
        const bool closed = end >= 0 && (next < 0 || end < next);
        const auto record = closed ? readRecord(text.mid(start, end + kRecordEnd.size() - start)) : std::nullopt;
        if (!record)
            ++damaged;
        else if (const QString key = record->optype + QLatin1Char(':') + record->datetime; !seen.contains(key)) {
            // Operation type and time together identify a record; the first one in the file wins.
            seen.insert(key);
            records.append(*record);
        }
        // Becomes -1 after the last record, which ends the loop.
        start = next;
    }
    if (damaged > 0)
        KVAppTrace::log(QStringLiteral("Log index %1: skipped %2 damaged record(s), read %3")
                            .arg(fileName).arg(damaged).arg(records.size()));
    return records;
}
