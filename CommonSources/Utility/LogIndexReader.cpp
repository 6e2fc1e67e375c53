#include "CommonSources/Utility/LogIndexReader.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// The elements of one "<record>...</record>" text; none when it does not
// parse. Only the record's own children are its elements.
std::optional<LogRecordElements> readRecord(const QString &text)
{
    QXmlStreamReader reader(text);
    LogRecordElements elements;
    LogRecordElement element;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth == 2)
                element = LogRecordElement{reader.name().toString(), QString(), false};
            break;
        case QXmlStreamReader::Characters:
            if (depth == 2) {
                element.value += reader.text();
                element.cdata = element.cdata || reader.isCDATA();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth-- == 2)
                elements.append(element);
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return elements;
}

// A "record" tag found in the text: where it begins and ends (past its
// ">"), and whether it closes itself ("<record/>").
struct RecordTag
{
    qsizetype at = -1;
    qsizetype end = -1;
    bool selfClosing = false;
};

// The "record" start tag (or, with closing, end tag) at `at`, in any case,
// with or without attributes; none when the text there is no such tag.
std::optional<RecordTag> recordTagAt(const QString &text, qsizetype at, bool closing)
{
    const QLatin1String name = closing ? QLatin1String("</record") : QLatin1String("<record");
    if (!QStringView(text).mid(at).startsWith(name, Qt::CaseInsensitive) || at + name.size() >= text.size())
        return std::nullopt;
    const QChar after = text.at(at + name.size());
    if (after != QLatin1Char('>') && after != QLatin1Char('/') && !after.isSpace())
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char('>'), at + name.size());
    if (close < 0)
        return std::nullopt;
    return RecordTag{at, close + 1, !closing && text.at(close - 1) == QLatin1Char('/')};
}

// The next "record" tag from `from` on, as markup: the text of CDATA
// sections, comments and processing instructions (where a writer may have
// put any text) is passed over. None when there is none after, or only
// after a section that never ends.
RecordTag nextRecordTag(const QString &text, qsizetype from, bool closing)
{
    static const struct
    {
        QLatin1String open, close;
    } opaque[] = {{QLatin1String("<![CDATA["), QLatin1String("]]>")},
                  {QLatin1String("<!--"), QLatin1String("-->")},
                  {QLatin1String("<?"), QLatin1String("?>")}};
    qsizetype at = text.indexOf(QLatin1Char('<'), from);
    while (at >= 0) {
        if (const std::optional<RecordTag> tag = recordTagAt(text, at, closing))
            return *tag;
        qsizetype next = at + 1;
        const QStringView rest = QStringView(text).mid(at);
        for (const auto &section : opaque) {
            if (rest.startsWith(section.open)) {
                const qsizetype end = text.indexOf(section.close, at + section.open.size());
                if (end < 0)
                    return {};
                next = end + section.close.size();
                break;
            }
        }
        at = text.indexOf(QLatin1Char('<'), next);
    }
    return {};
}

bool parsesWhole(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

LogIndexReader::LogIndexReader(const QByteArray &data) : mWellFormed(parsesWhole(data))
{
    forEachRecord(QString::fromUtf8(data), [this](qsizetype, qsizetype, const std::optional<LogRecordElements> &record) {
        if (record)
            mRecords.append(*record);
        else
            ++mDamaged;
    });
}

void LogIndexReader::forEachRecord(const QString &text, const Visit &visit)
{
    RecordTag start = nextRecordTag(text, 0, false);
    while (start.at >= 0) {
        const RecordTag next = nextRecordTag(text, start.end, false);
        qsizetype length = start.end - start.at;
        if (!start.selfClosing) {
            const RecordTag end = nextRecordTag(text, start.end, true);
            // A record cut off before the next one begins is damaged as well.
            const bool closed = end.at >= 0 && (next.at < 0 || end.at < next.at);
            length = closed ? end.end - start.at : 0;
        }
        visit(start.at, length, length > 0 ? readRecord(text.mid(start.at, length)) : std::nullopt);
        start = next;
    }
}

QString LogIndexReader::traceLine(const QString &indexName, qsizetype read) const
{
    if (mDamaged == 0)
        return QString();
    return QStringLiteral("Log index %1: skipped %2 damaged record(s), read %3").arg(indexName).arg(mDamaged).arg(read);
}

// An index lies in its owner's home and names that owner's session logs:
// a path inside the home stays, any other is taken as relative to it. Where
// a file happens to exist does not count: root reads other users' indexes,
// and a planted "/etc/..." must neither stay a path outside the home nor
// tell the index's writer which of root's files exist.
QString LogIndexReader::resolvedLogFile(const QString &path, const QString &homeFolder)
{
    if (path.isEmpty() || homeFolder.isEmpty())
        return path;
    const QString home = QDir::cleanPath(homeFolder);
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == home || cleaned.startsWith(home + QLatin1Char('/')))
        return cleaned;
    return QDir::cleanPath(home + QLatin1Char('/') + QDir::cleanPath(QLatin1Char('/') + path));
}

QString LogIndexReader::valueOf(const LogRecordElement &element, const QString &homeFolder)
{
    return element.name.compare(QLatin1String("logfile"), Qt::CaseInsensitive) == 0
               ? resolvedLogFile(element.value, homeFolder)
               : element.value;
}
