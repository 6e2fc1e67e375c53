/*
 * Splits one output line into key and value pairs and passes them to a DataHandler. ParseLineStr
 * clears the record and picks the path by the line's shape: flat lines are cut at "]" and matched
 * by position with a column list, while XML-form lines are walked token by token through
 * nextDataLocation and splitAttribute. Entities are decoded only after an attribute has been cut
 * out. The functions share no changing state, so the results of a line live in the handler alone.
 */
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include "CommonSources/StovaLib/DataHandler.h"

namespace {

// The order is the order of the columns in the line. "cum_size" must stay at index 4, where
// FlatParseStringData inserts the missing column.
const QLatin1String kProgressColumns[] = {
    QLatin1String("offset"),   QLatin1String("size"),     QLatin1String("tottrf_sz"), QLatin1String("tot_sz"),
    QLatin1String("cum_size"), QLatin1String("per"),      QLatin1String("rate_trf"),  QLatin1String("remain_time"),
    QLatin1String("trf_type"), QLatin1String("fname")};

QStringList progressColumns()
{
    QStringList columns;
    for (const auto &column : kProgressColumns)
        columns << column;
    return columns;
}

// Built once and shared for the life of the process.
const QList<QStringList> &columnLists()
{
    // The position in this list is the line type that callers pass as columnOption, so a new list
    // belongs at the end; one put in between would shift the types after it.
    static const QList<QStringList> lists = {
        progressColumns(),
        {"mod_time", "size", "file_ver", "in_trash", "fname"},
        {"perm", "size", "file_ver", "mod_time", "fname"},
        {"mod_time", "size", "ver"},
        {"op", "fname"},
        {"quota_used", "files_count"},
        {"folder_size", "files_count"},
        progressColumns(),
        {"perm", "size", "mod_time", "fname"},
    };
    return lists;
}

// A column's value: the piece from after its first "[", or the whole piece.
QString columnValue(const QString &piece)
{
    // Without a bracket indexOf gives -1, and -1 + 1 makes mid start at 0, which keeps the whole
    // piece. Padding blanks inside the brackets are kept.
    return piece.mid(piece.indexOf(QLatin1Char('[')) + 1);
}

// The character of a numeric reference ("#65", "#x41"); empty when it is
// not one.
QString numericReference(QStringView body)
{
    if (!body.startsWith(QLatin1Char('#')) || body.size() < 2)
        return {};
    const bool hex = body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X');
    const QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty())
        return {};
    for (QChar c : digits) {
        // isDigit also accepts the digits of other scripts, so the code is held to ASCII as well.
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex && hexLetter))
            return {};
    }
    bool ok = false;
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    // toUInt reports an overflow through ok, and 0x10FFFF is the last Unicode code point. "#x41"
    // arrives here as 65 and becomes "A".
    if (!ok || code > 0x10FFFF)
        return {};
    const char32_t point = code;
    return QString::fromUcs4(&point, 1);
}

// A value is never null, not even an empty one: readers tell an absent key
// from an empty value by that.
QString valueText(QStringView text)
{
    return text.isEmpty() ? QStringLiteral("") : text.toString();
}

// The comparison is case-sensitive, so "AMP" is unknown. An empty result tells the caller to leave
// the reference as it stands.
QString namedReference(QStringView body)
{
    if (body == QLatin1String("amp"))
        return QStringLiteral("&");
    if (body == QLatin1String("apos"))
        return QStringLiteral("'");
    if (body == QLatin1String("quot"))
        return QStringLiteral("\"");
    if (body == QLatin1String("lt"))
        return QStringLiteral("<");
    if (body == QLatin1String("gt"))
        return QStringLiteral(">");
    return {};
}

} // namespace

// The token must still carry the character behind the closing quote, because both are cut off by
// count. In fname="ab" plus a blank, 11 characters, "=" is at 5, so the value starts at 7 and is
// 11 - 2 - 7 = 2 long. Both views point into the token's text and must not outlive it; without "="
// neither is written.
bool TRSYNCParser::splitAttribute(QStringView token, QStringView *key, QStringView *value)
{
    const qsizetype equals = token.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    *key = token.left(equals);
    // Without the key, "=" and the opening quote in front, and the closing
    // quote and the blank or "/" behind.
    const qsizetype first = equals + 2;
    *value = first < token.size() - 2 ? token.mid(first, token.size() - 2 - first) : QStringView();
    return true;
}

int TRSYNCParser::ParseLineStr(const QString &line, DataHandler *handler, int columnOption)
{
    // Cleared before the shape is known, so a rejected line does not leave the previous line's
    // values behind. The other parse functions do not clear, so whoever calls them directly must
    // do it.
    handler->ClearData();
    if (line.size() < 2)
        return TooShort;
    // An unknown columnOption gives an empty column list, which ends as TooShort.
    if (line.startsWith(QLatin1Char('[')))
        return FlatParseStringData(line, handler, HeadderForType(columnOption));
    if (line.startsWith(QLatin1Char('<')))
        return xmlParseStringData(line, handler);
    // Text in front of the element is cut off, so a line such as "note <item .../>" is parsed from
    // its "<".
    if (line.contains(QLatin1Char('<')) && line.contains(QLatin1Char('>')))
        return xmlParseStringData(line.mid(line.indexOf(QLatin1Char('<'))), handler);
    return UnknownShape;
}

int TRSYNCParser::FlatParseStringData(const QString &line, DataHandler *handler, const QStringList &columns)
{
    // A line that ends in "]" leaves an empty last piece, so nine bracketed columns make ten
    // pieces.
    QStringList pieces = line.split(QLatin1Char(']'));
    // A progress line without its cumulative-size column gets 0 there.
    if (pieces.size() == 10)
        pieces.insert(4, QStringLiteral("[              0"));
    // Drops the empty piece behind the closing bracket. An empty column "[]" survives, because its
    // piece is "[".
    pieces.removeAll(QString());
    // More pieces than columns are accepted, since a "]" in the last column splits it further.
    if (columns.isEmpty() || pieces.size() < columns.size())
        return TooShort;
    const int last = columns.size() - 1;
    for (int i = 0; i < last; ++i)
        handler->Data(columnValue(pieces.at(i)), columns.at(i));
    // For the columns op and fname, "[new][a]b]" gives the pieces "[new", "[a" and "b"; the last
    // two are joined again to "a]b". The size check above guarantees at least one piece here.
    QStringList rest = pieces.mid(last);
    rest.first() = columnValue(rest.first());
    handler->Data(rest.join(QLatin1Char(']')), columns.at(last));
    return Parsed;
}

int TRSYNCParser::xmlParseStringData(const QString &line, DataHandler *handler)
{
    // Decoding after the split keeps a "&quot;" inside a value from ending it early. The element's
    // name holds no "=" and is skipped. The key is a view into the line, valid only while the line
    // is.
    forEachXmlAttribute(line, [handler](QStringView key, QStringView value) {
        handler->DataForKey(stringByDecodingXMLEntities(value), key);
    });
    return Parsed;
}

int TRSYNCParser::xmlWebParseStringData(const QString &line, DataHandler *handler)
{
    // Returns before the handler is touched, so the record keeps what it held.
    if (line.startsWith(QLatin1String("<?xml")) || line.startsWith(QLatin1String("<tree"))
        || line.endsWith(QLatin1String("/tree>")))
        return UnknownShape;
    return xmlParseStringData(line, handler);
}

int TRSYNCParser::ExtractData(const QString &token, QString *key, QString *value)
{
    QStringView keyText;
    QStringView valueView;
    // On -1 both outputs are left unchanged. An empty value is given as an empty string that is
    // not null.
    if (!splitAttribute(token, &keyText, &valueView))
        return -1;
    *key = keyText.toString();
    *value = valueText(valueView);
    return 0;
}

QStringList TRSYNCParser::HeadderForType(int type)
{
    const auto &lists = columnLists();
    return type >= 0 && type < lists.size() ? lists.at(type) : QStringList();
}

int TRSYNCParser::LocateNextDataLocation(const QString &line, int location)
{
    return int(nextDataLocation(line, location));
}

qsizetype TRSYNCParser::nextDataLocation(QStringView line, qsizetype location)
{
    if (location < 0 || location >= line.size())
        return -1;
    // Expects location at the start of a token, outside quotes. The 0 cannot be mistaken for a
    // token's end, which is at least location + 1.
    if (line.at(location) == QLatin1Char('>') || line.mid(location).startsWith(QLatin1String("/>")))
        return 0;
    // Blanks and "/>" inside quotes belong to the value, so fname="a b" stays one token.
    bool insideQuotes = false;
    for (qsizetype i = location; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            insideQuotes = !insideQuotes;
        else if (insideQuotes)
            continue;
        else if (c == QLatin1Char(' '))
            return i + 1;
        else if (c == QLatin1Char('/') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('>'))
            return i + 1;
    }
    // Lies beyond the line's length so that an attribute cut off by the line's end differs from
    // one whose closing blank is the last character; forEachXmlAttribute stops at it without
    // reporting the cut one.
    return line.size() + 1;
}

QString TRSYNCParser::stringByDecodingXMLEntities(const QString &text)
{
    return stringByDecodingXMLEntities(QStringView(text));
}

QString TRSYNCParser::stringByDecodingXMLEntities(QStringView text)
{
    qsizetype amp = text.indexOf(QLatin1Char('&'));
    // Most of the work is skipped for a text without references; valueText keeps an empty one from
    // becoming null.
    if (amp < 0)
        return valueText(text);
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    for (; amp >= 0; amp = text.indexOf(QLatin1Char('&'), position)) {
        result += text.mid(position, amp - position);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), amp + 1);
        // With no semicolon left, no later reference can be complete either. Setting position to
        // the "&" lets the final append copy the rest unchanged, without repeating what was
        // already copied.
        if (semicolon < 0) {
            position = amp;
            break;
        }
        const QStringView body = text.mid(amp + 1, semicolon - amp - 1);
        const QString decoded = body.startsWith(QLatin1Char('#')) ? numericReference(body) : namedReference(body);
        // Anything that is not a known entity passes through unchanged.
        result += decoded.isEmpty() ? text.mid(amp, semicolon - amp + 1) : QStringView(decoded);
        // The search goes on behind the semicolon, so decoded text is not decoded again:
        // "&amp;lt;" gives "&lt;", not "<".
        position = semicolon + 1;
    }
    result += text.mid(position);
    return result;
}
