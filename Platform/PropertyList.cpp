#include "Platform/PropertyList.h"

#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyListLibrary.h"
#include "Platform/PropertyListXmlReader.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>
#include <unistd.h>

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kEpochOffset = 978307200;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The XML form, written straight from the value tree in the library's own
// layout, byte for byte: building the library's tree first costs a look-up
// of every key as it is added, which makes a dictionary of 100,000 entries
// take seconds.
class XmlWriter
{
public:
    // False, with nothing written, when the value has no property-list form.
    bool write(const QVariant &value, int depth);

    QByteArray text;

private:
    void indent(int depth) { text.append(depth, '\t'); }
    void line(int depth, const char *element);
    void escaped(const QByteArray &utf8);
    void textElement(int depth, const char *open, const char *close, const QByteArray &utf8);
    void numberElement(int depth, const char *open, const char *close, const char *number, size_t length);
    void closeContainer(qsizetype start, qsizetype body, int depth, const char *empty, const char *close);
    bool dict(const QVariantMap &map, int depth);
    bool array(const QVariantList &list, int depth);
    void real(double value, int depth);
    void date(const QDateTime &value, int depth);
    void data(const QByteArray &bytes, int depth);
};

// The text as the library takes it: a C string, so it ends at a NUL.
QByteArray cText(const QString &value)
{
    QByteArray utf8 = value.toUtf8();
    utf8.truncate(qsizetype(qstrnlen(utf8.constData(), size_t(utf8.size()))));
    return utf8;
}

void XmlWriter::line(int depth, const char *element)
{
    indent(depth);
    text.append(element);
    text.append('\n');
}

void XmlWriter::escaped(const QByteArray &utf8)
{
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    for (const char *at = from; at != end; ++at) {
        const char *entity = *at == '&' ? "&amp;" : *at == '<' ? "&lt;" : *at == '>' ? "&gt;" : nullptr;
        if (!entity)
            continue;
        text.append(from, at - from);
        text.append(entity);
        from = at + 1;
    }
    text.append(from, end - from);
}

void XmlWriter::textElement(int depth, const char *open, const char *close, const QByteArray &utf8)
{
    indent(depth);
    text.append(open);
    escaped(utf8);
    text.append(close);
}

// A container that holds nothing written is the empty element.
void XmlWriter::closeContainer(qsizetype start, qsizetype body, int depth, const char *empty, const char *close)
{
    if (text.size() == body) {
        text.truncate(start);
        line(depth, empty);
    } else {
        line(depth, close);
    }
}

void XmlWriter::numberElement(int depth, const char *open, const char *close, const char *number, size_t length)
{
    indent(depth);
    text.append(open);
    text.append(number, qsizetype(length));
    text.append(close);
}

bool XmlWriter::dict(const QVariantMap &map, int depth)
{
    const qsizetype start = text.size();
    line(depth, "<dict>");
    const qsizetype body = text.size();
    // Two keys meet only where their UTF-8 form loses something (the text
    // after a NUL, a lone surrogate); the library then keeps the first key's
    // place and the last value, and so does this. Keys that hold neither a
    // NUL nor a surrogate are written as they come.
    QHash<QByteArray, qsizetype> placed;
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    const bool keysMayMeet = std::any_of(map.keyBegin(), map.keyEnd(), [](const QString &key) {
        return std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isNull() || c.isSurrogate(); });
    });
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!keysMayMeet) {
            const qsizetype entry = text.size();
            textElement(depth + 1, "<key>", "</key>\n", cText(it.key()));
            if (!write(it.value(), depth + 1))
                text.truncate(entry);
            continue;
        }
        XmlWriter item;
        if (!item.write(it.value(), depth + 1))
            continue;
        QByteArray key = cText(it.key());
        if (const auto known = placed.constFind(key); known != placed.cend()) {
            entries[size_t(*known)].second = std::move(item.text);
        } else {
            placed.insert(key, qsizetype(entries.size()));
            entries.emplace_back(std::move(key), std::move(item.text));
        }
    }
    for (const auto &[key, item] : entries) {
        textElement(depth + 1, "<key>", "</key>\n", key);
        text.append(item);
    }
    closeContainer(start, body, depth, "<dict/>", "</dict>");
    return true;
}

bool XmlWriter::array(const QVariantList &list, int depth)
{
    const qsizetype start = text.size();
    line(depth, "<array>");
    const qsizetype body = text.size();
    for (const QVariant &element : list)
        write(element, depth + 1);
    closeContainer(start, body, depth, "<array/>", "</array>");
    return true;
}

// Seventeen significant digits, as printf's %.17g gives them in the C
// locale whatever the program's locale; zero, infinities and NaN in the
// library's words.
void XmlWriter::real(double value, int depth)
{
    if (std::isnan(value))
        return line(depth, "<real>nan</real>");
    if (std::isinf(value))
        return line(depth, value > 0 ? "<real>+infinity</real>" : "<real>-infinity</real>");
    if (value == 0.0)
        return line(depth, "<real>0.0</real>");
    char number[32];
    const auto result = std::to_chars(number, number + sizeof number, value, std::chars_format::general, 17);
    numberElement(depth, "<real>", "</real>\n", number, size_t(result.ptr - number));
}

// The format's seconds from its epoch, clamped to its range, carried in
// whole seconds: the fraction is dropped toward the epoch.
void XmlWriter::date(const QDateTime &value, int depth)
{
    constexpr qint64 lowest = std::numeric_limits<int32_t>::min();
    constexpr qint64 highest = std::numeric_limits<int32_t>::max();
    const qint64 ms = value.toMSecsSinceEpoch() - kEpochOffset * 1000;
    const qint64 sec = std::clamp(qint64(std::floor(double(ms) / 1000.0)), lowest, highest);
    const qint64 usec = (sec == lowest || sec == highest) ? 0 : (ms - sec * 1000) * 1000;
    const time_t seconds = time_t(double(sec) + double(usec) / 1000000.0) + kEpochOffset;
    struct tm parts = {};
    gmtime_r(&seconds, &parts);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    numberElement(depth, "<date>", "</date>\n", stamp, length);
}

// Base64 in lines that end by column 76 with a tab counted as 8 columns;
// past 8 levels the lines stay at 8 tabs and 12 characters.
void XmlWriter::data(const QByteArray &bytes, int depth)
{
    line(depth, "<data>");
    const int lineDepth = std::min(depth, 8);
    const qsizetype width = 76 - 8 * lineDepth;
    const QByteArray base64 = bytes.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += width) {
        indent(lineDepth);
        text.append(base64.constData() + at, std::min(width, base64.size() - at));
        text.append('\n');
    }
    line(depth, "</data>");
}

bool XmlWriter::write(const QVariant &value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return false;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return dict(value.toMap(), depth);
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return array(value.toList(), depth);
    case QMetaType::Bool:
        line(depth, value.toBool() ? "<true/>" : "<false/>");
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        char number[24];
        const auto result = std::to_chars(number, number + sizeof number, qint64(value.toLongLong()));
        numberElement(depth, "<integer>", "</integer>\n", number, size_t(result.ptr - number));
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        real(value.toDouble(), depth);
        return true;
    case QMetaType::QDateTime:
        date(value.toDateTime(), depth);
        return true;
    case QMetaType::QByteArray:
        data(value.toByteArray(), depth);
        return true;
    default:
        if (!value.canConvert<QString>())
            return false;
        textElement(depth, "<string>", "</string>\n", cText(value.toString()));
        return true;
    }
}


// The binary form goes to the list library; the XML form is read here, in
// one pass (the library's XML reader looks up every key it adds, which
// makes a dictionary of 100,000 entries take half a second and a large
// one minutes). Both behind the same bounds.
QVariant parse(const QByteArray &data, QString *error, bool *pastBound)
{
    if (PropertyListLibrary::isBinary(data))
        return PropertyListLibrary::read(data, error, pastBound);
    if (const QString refused = PropertyListLibrary::refusal(data, pastBound); !refused.isEmpty()) {
        setError(error, refused);
        return {};
    }
    // The library has never read a list of fewer than eight bytes.
    QString reason;
    const QVariant value = data.size() < 8 ? QVariant() : PropertyListXmlReader::read(data, &reason);
    if (!value.isValid())
        setError(error, QStringLiteral("not a valid property list") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    return value;
}

} // namespace

namespace PropertyList {

QVariant fromData(const QByteArray &data, QString *error)
{
    bool pastBound = false;
    return parse(data, error, &pastBound);
}

QVariant readFile(const QString &path, QString *error)
{
    QByteArray data;
    QString reason;
    bool pastBound = false;
    if (::geteuid() == 0 && !path.startsWith(QLatin1Char(':'))) {
        // Root reads settings in users' homes: no link on the way is
        // followed, so a link a user planted cannot make root read another
        // user's or root's own file as that user's settings. (A name with
        // ':' in front is a resource built into the program.)
        if (!NoFollowFolder::readFileAt(path, &data, InputBounds::kMaxFileBytes)) {
            const int cause = errno;
            pastBound = cause == EFBIG;
            reason = pastBound ? InputBounds::tooLarge(InputBounds::kMaxFileBytes) : QString::fromLocal8Bit(std::strerror(cause));
        }
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            reason = file.errorString();
        else
            pastBound = !InputBounds::readAll(file, &data, &reason);
    }
    const QVariant value = reason.isEmpty() ? parse(data, &reason, &pastBound) : QVariant();
    if (!value.isValid()) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, reason));
        // A file past a bound is someone's attempt to stop the reader: said
        // where an administrator looks, whatever the caller makes of it.
        if (pastBound)
            qWarning("refused the property list %s: %s", qPrintable(path), qPrintable(reason));
    }
    return value;
}

QByteArray toXml(const QVariant &value)
{
    XmlWriter writer;
    writer.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\">\n";
    if (!writer.write(value, 0))
        return {};
    writer.text.append("</plist>\n");
    return writer.text;
}

// One body for both writes. A stored file of other bytes, a link, or one
// that cannot be read is replaced; reading stops past the new bytes' size.
static bool writeXml(const QString &path, const QVariant &value, bool *written, QString *error, bool compare,
                     struct stat *made = nullptr, bool synced = true)
{
    if (written)
        *written = false;
    const QByteArray xml = toXml(value);
    if (xml.isEmpty()) {
        setError(error, QStringLiteral("cannot write %1: the value has no property-list form").arg(path));
        return false;
    }
    QByteArray stored;
    if (compare && NoFollowFolder::readFileAt(path, &stored, xml.size()) && stored == xml)
        return true;
    if (!(synced ? AtomicFile::write(path, xml, made, error) : AtomicFile::writeWorkingFile(path, xml, made, error)))
        return false;
    if (written)
        *written = true;
    return true;
}

bool writeFile(const QString &path, const QVariant &value, QString *error)
{
    return writeXml(path, value, nullptr, error, false);
}

bool writeWorkingFile(const QString &path, const QVariant &value, QString *error)
{
    return writeXml(path, value, nullptr, error, false, nullptr, false);
}

bool writeFileIfChanged(const QString &path, const QVariant &value, bool *written, QString *error, struct stat *made, bool synced)
{
    return writeXml(path, value, written, error, true, made, synced);
}

} // namespace PropertyList
