#include "Platform/PropertyListXmlReader.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <optional>
#include <vector>

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kListEpoch = 978307200;

// The C locale, made once, for reading reals as the format writes them.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// A date as seconds from the format's epoch, clamped to the 32 bits the
// values carry.
QVariant dateFromListSeconds(double seconds)
{
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    const qint64 whole = seconds <= lowest ? qint64(lowest) : seconds >= highest ? qint64(highest) : qint64(seconds);
    return QDateTime::fromMSecsSinceEpoch((whole + kListEpoch) * 1000, Qt::UTC);
}

// The value of a base64 character, -2 for the padding '=', which takes its
// place in a group of four; -1 for anything else, which is skipped.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return c == '=' ? -2 : -1;
}

// Base64 as the list has always been read: characters that are not base64
// are skipped, each group of four gives the bytes its known values give
// (so padding in the middle does not end the data), and a short group at
// the end gives nothing.
QByteArray decodeBase64(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    int group[4];
    int count = 0;
    for (const char c : text) {
        const int value = base64Value(c);
        if (value == -1)
            continue;
        group[count++] = value;
        if (count < 4)
            continue;
        count = 0;
        if (group[0] >= 0 && group[1] >= 0)
            bytes.append(char((group[0] << 2) | (group[1] >> 4)));
        if (group[1] >= 0 && group[2] >= 0)
            bytes.append(char(((group[1] & 0xf) << 4) | (group[2] >> 2)));
        if (group[2] >= 0 && group[3] >= 0)
            bytes.append(char(((group[2] & 0x3) << 6) | group[3]));
    }
    return bytes;
}

void appendUtf8(QByteArray &out, quint32 code)
{
    // Every value up to U+10FFFF in the UTF-8 pattern of its size, lone
    // surrogates included: they become U+FFFD once read as UTF-8.
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xc0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(char(0xe0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    } else {
        out.append(char(0xf0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3f)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    }
}

// A character reference's number ("#65", "#x41"), as strtoull reads it:
// the whole reference must be the number.
std::optional<quint32> characterReference(QByteArrayView name)
{
    if (name.size() > 8)
        return std::nullopt;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    if (name.size() < (hex ? 3 : 2))
        return std::nullopt;
    char digits[9] = {};
    const QByteArrayView number = name.sliced(hex ? 2 : 1);
    std::memcpy(digits, number.data(), size_t(number.size()));
    char *stop = nullptr;
    const unsigned long long value = std::strtoull(digits, &stop, hex ? 16 : 10);
    if (value == 0 || value > 0x10ffff || stop != digits + number.size())
        return std::nullopt;
    return quint32(value);
}

// The entities and character references of one run of text. A '&' as the
// run's last character stands for itself, as it always has in these files.
bool unescapeInto(QByteArray &out, QByteArrayView text)
{
    qsizetype from = 0;
    qsizetype at = 0;
    while (at + 1 < text.size()) {
        if (text[at] != '&') {
            ++at;
            continue;
        }
        const qsizetype semicolon = text.indexOf(';', at);
        if (semicolon < 0 || semicolon == at + 1)
            return false;
        const QByteArrayView name = text.sliced(at + 1, semicolon - at - 1);
        out.append(text.sliced(from, at - from));
        if (name.startsWith("amp")) {
            out.append('&');
        } else if (name.startsWith("apos")) {
            out.append('\'');
        } else if (name.startsWith("quot")) {
            out.append('"');
        } else if (name.startsWith("lt")) {
            out.append('<');
        } else if (name.startsWith("gt")) {
            out.append('>');
        } else if (name.startsWith('#')) {
            const std::optional<quint32> code = characterReference(name);
            if (!code)
                return false;
            appendUtf8(out, *code);
        } else {
            return false;
        }
        at = from = semicolon + 1;
    }
    out.append(text.sliced(from));
    return true;
}

bool isListSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of an element: its runs (the text between comments, and each
// CDATA section) joined, the first run's length apart, since the data and
// date elements of the format have always been read from it alone.
struct ElementText
{
    QByteArray joined;
    qsizetype firstLength = 0;
    bool any = false; // whether there was any run, even an empty one

    void add(QByteArrayView run, bool unescape, bool *ok)
    {
        if (!any)
            firstLength = run.size();
        any = true;
        if (!unescape)
            joined.append(run);
        else if (!unescapeInto(joined, run))
            *ok = false;
    }
};

class XmlReader
{
public:
    explicit XmlReader(const QByteArray &xml) : m_at(xml.constData()), m_end(m_at + xml.size()) {}

    QVariant read(QString *error);

private:
    enum class Open { Plist, Dict, Array };

    // A container being filled: its entries, and where it goes once closed.
    struct Frame
    {
        bool dict = false;
        QVariantMap map;
        QVariantList list;
        QString key;       // in the dictionary around it
        bool takes = true; // whether it replaces what its key holds there
        // Keys that became the same text once read as UTF-8 (each holds a
        // U+FFFD): the library told them apart by their bytes, kept each
        // key's first place and its last value, and the value whose key came
        // first latest is the one that stays.
        QSet<QByteArray> lossyKeys;
        QHash<QString, QByteArray> lossyWinner;

        QVariant value() { return dict ? QVariant(std::move(map)) : QVariant(std::move(list)); }
    };

    bool fail(const char *reason)
    {
        if (m_failure.isEmpty())
            m_failure = QString::fromLatin1(reason);
        return false;
    }
    bool startsWith(const char *text) const
    {
        const size_t length = std::strlen(text);
        return size_t(m_end - m_at) >= length && std::memcmp(m_at, text, length) == 0;
    }
    void skipSpace()
    {
        while (m_at < m_end && isListSpace(*m_at))
            ++m_at;
    }
    // To the next '"' at or after m_at, or to the end.
    void toQuote()
    {
        const void *quote = std::memchr(m_at, '"', size_t(m_end - m_at));
        m_at = quote ? static_cast<const char *>(quote) : m_end;
    }
    void findAny(const char *stops, bool skipQuoted);
    bool findText(const char *text, bool skipQuoted);
    bool readText(QByteArrayView tag, bool skipLeadingSpace, bool unescape, ElementText *text);
    bool skipDeclaration();
    bool readElement();
    bool readValue(QByteArrayView tag, bool empty, QVariant *value, bool *container, QByteArray *utf8);
    bool place(QVariant value, bool container, bool empty, bool *done);
    void addTo(Frame &parent, const QString &key, bool takes, QVariant value);
    bool takesKey(Frame &dict, const QString &key, const QByteArray &utf8);
    bool close(QByteArrayView tag, bool *done);

    const char *m_at;
    const char *const m_end;
    QString m_failure;
    std::vector<Open> m_open;
    std::vector<Frame> m_frames;
    std::optional<QByteArray> m_key; // a key read, waiting for its value
    bool m_hasContent = false;
    bool m_rooted = false;
    QVariant m_root;
};

// Forward to the first of the stop characters; a quoted run is passed over
// whole when skipQuoted. Ends at m_end when there is none.
void XmlReader::findAny(const char *stops, bool skipQuoted)
{
    while (m_at < m_end) {
        if (skipQuoted && *m_at == '"') {
            ++m_at;
            toQuote();
            if (m_at >= m_end)
                return;
        }
        if (std::strchr(stops, *m_at))
            return;
        ++m_at;
    }
}

// Forward to the next occurrence of text, passing over quoted runs when
// skipQuoted; false when there is none.
bool XmlReader::findText(const char *text, bool skipQuoted)
{
    const size_t length = std::strlen(text);
    if (!skipQuoted) {
        const void *found = memmem(m_at, size_t(m_end - m_at), text, length);
        m_at = found ? static_cast<const char *>(found) : m_end;
        return found != nullptr;
    }
    while (size_t(m_end - m_at) > length) {
        if (std::memcmp(m_at, text, length) == 0)
            return true;
        if (*m_at == '"') {
            ++m_at;
            toQuote();
            if (m_at >= m_end)
                return false;
        }
        ++m_at;
    }
    return startsWith(text);
}

// The text of an element up to its closing tag, which is passed. Comments
// split it into runs, CDATA sections are runs of their own; any other
// markup inside is refused.
bool XmlReader::readText(QByteArrayView tag, bool skipLeadingSpace, bool unescape, ElementText *text)
{
    if (skipLeadingSpace)
        skipSpace();
    bool ok = true;
    const char *run = nullptr;
    const char *markup = nullptr;
    for (;;) {
        run = m_at;
        const void *next = std::memchr(m_at, '<', size_t(m_end - m_at));
        if (!next)
            return fail("the document ends inside an element");
        markup = static_cast<const char *>(next);
        m_at = markup + 1;
        if (m_at >= m_end)
            return fail("the document ends inside an element");
        if (*m_at == '/')
            break;
        if (*m_at != '!')
            return fail("an element holds markup where text belongs");
        ++m_at;
        if (m_end - m_at <= 1)
            return fail("the document ends inside an element");
        if (m_at[0] == '-' && m_at[1] == '-') {
            if (text)
                text->add(QByteArrayView(run, markup - run), unescape, &ok);
            m_at += 2;
            if (!findText("-->", false))
                return fail("a comment is not closed");
            m_at += 3;
        } else if (*m_at == '[') {
            ++m_at;
            if (m_end - m_at <= 8 || !startsWith("CDATA["))
                return fail("an element holds markup where text belongs");
            if (text && markup > run)
                text->add(QByteArrayView(run, markup - run), unescape, &ok);
            m_at += 6;
            const char *section = m_at;
            if (!findText("]]>", false))
                return fail("a CDATA section is not closed");
            if (text)
                text->add(QByteArrayView(section, m_at - section), false, &ok);
            m_at += 3;
        } else {
            return fail("an element holds markup where text belongs");
        }
    }
    ++m_at;
    if (m_end - m_at <= tag.size() || QByteArrayView(m_at, tag.size()) != tag)
        return fail("a closing tag does not match its element");
    m_at += tag.size();
    skipSpace();
    if (m_at >= m_end || *m_at != '>')
        return fail("a closing tag does not match its element");
    ++m_at;
    if (text && markup > run)
        text->add(QByteArrayView(run, markup - run), unescape, &ok);
    return ok || fail("an entity or character reference is not valid");
}

// A processing instruction, comment or document type declaration, with
// m_at on the character after its '<'.
bool XmlReader::skipDeclaration()
{
    if (*m_at == '?') {
        if (!findText("?>", true))
            return fail("a processing instruction is not closed");
        m_at += 2;
        return true;
    }
    if (m_end - m_at > 3 && startsWith("!--")) {
        m_at += 3;
        if (!findText("-->", false))
            return fail("a comment is not closed");
        m_at += 3;
        return true;
    }
    if (m_end - m_at > 8 && startsWith("!DOCTYPE")) {
        m_at += 8;
        while (m_at < m_end) {
            findAny(" \t\r\n[>", true);
            if (m_at >= m_end)
                return fail("the document type declaration is not closed");
            if (*m_at == '[') {
                if (!findText("]>", true))
                    return fail("the document type declaration is not closed");
                m_at += 2;
                return true;
            }
            if (*m_at == '>') {
                ++m_at;
                return true;
            }
            skipSpace();
        }
        return true;
    }
    return fail("an unknown declaration");
}

// Takes an element's value; *container when it opens a dictionary or an
// array, whose entries follow.
bool XmlReader::readValue(QByteArrayView tag, bool empty, QVariant *value, bool *container, QByteArray *utf8)
{
    *container = tag == "dict" || tag == "array";
    if (*container) {
        *value = tag == "dict" ? QVariant(QVariantMap()) : QVariant(QVariantList());
        return true;
    }
    if (tag == "true" || tag == "false") {
        *value = tag == "true";
        return empty || readText(tag, true, false, nullptr);
    }
    const bool isText = tag == "string" || tag == "key";
    if (!isText && tag != "integer" && tag != "real" && tag != "data" && tag != "date")
        return fail("an unknown element");
    ElementText text;
    if (!empty && !readText(tag, !isText, isText, &text))
        return false;
    if (isText) {
        *value = QString::fromUtf8(text.joined);
        *utf8 = std::move(text.joined);
    } else if (tag == "integer") {
        // An optional sign, then strtoull's own reading of the rest (which
        // takes hexadecimal and octal forms, and stops at anything else).
        const char *digits = text.joined.constData();
        const bool negative = *digits == '-';
        if (negative || *digits == '+')
            ++digits;
        const quint64 magnitude = text.any ? std::strtoull(digits, nullptr, 0) : 0;
        *value = qlonglong(negative ? 0 - magnitude : magnitude);
    } else if (tag == "real") {
        *value = text.any ? strtod_l(text.joined.constData(), nullptr, cLocale()) : 0.0;
    } else if (tag == "data") {
        *value = decodeBase64(QByteArrayView(text.joined).first(text.firstLength));
    } else if (empty) {
        *value = dateFromListSeconds(0);
    } else {
        // The first run alone, when it is long enough to be a date, in the
        // format's one form; what is not read of it counts as zero (a field
        // that is not there reads as 0 or, for the day, the day before the
        // 1st). What is not a date at all is the Unix epoch.
        time_t seconds = 0;
        if (text.any && text.joined.size() >= 11 && text.joined.size() < 32) {
            const QByteArray first = text.joined.first(text.firstLength);
            struct tm parts = {};
            strptime(first.constData(), "%Y-%m-%dT%H:%M:%SZ", &parts);
            seconds = timegm(&parts);
        }
        *value = dateFromListSeconds(double(seconds - kListEpoch));
    }
    return true;
}

// Whether a value under key replaces what the dictionary holds, by the
// bytes of the key as the library compared them.
bool XmlReader::takesKey(Frame &dict, const QString &key, const QByteArray &utf8)
{
    if (!key.contains(QChar::ReplacementCharacter))
        return true;
    if (!dict.lossyKeys.contains(utf8)) {
        dict.lossyKeys.insert(utf8);
        dict.lossyWinner.insert(key, utf8);
        return true;
    }
    return dict.lossyWinner.value(key) == utf8;
}

void XmlReader::addTo(Frame &parent, const QString &key, bool takes, QVariant value)
{
    if (!parent.dict)
        parent.list.append(std::move(value));
    else if (takes)
        parent.map.insert(parent.map.cend(), key, std::move(value));
}

// Puts a value read where it belongs: the top of the document, or the
// container it stands in. *done once the document's value is whole.
bool XmlReader::place(QVariant value, bool container, bool empty, bool *done)
{
    if (!m_rooted) {
        m_rooted = true;
        if (!container) {
            m_root = std::move(value);
            *done = true;
            return true;
        }
        // The top container is filled by what follows even when written as
        // an empty element, as the library has always read it.
        const bool dict = value.typeId() == QMetaType::QVariantMap;
        m_frames.emplace_back().dict = dict;
        if (!empty)
            m_open.push_back(dict ? Open::Dict : Open::Array);
        return true;
    }
    Frame &parent = m_frames.back();
    QString key;
    bool takes = true;
    if (parent.dict) {
        if (!m_key)
            return fail("a dictionary holds a value without a key");
        key = QString::fromUtf8(*m_key);
        takes = takesKey(parent, key, *m_key);
    }
    if (!container || empty) {
        addTo(parent, key, takes, std::move(value));
        return true;
    }
    Frame inner;
    inner.dict = value.typeId() == QMetaType::QVariantMap;
    inner.key = std::move(key);
    inner.takes = takes;
    m_open.push_back(inner.dict ? Open::Dict : Open::Array);
    m_frames.push_back(std::move(inner));
    return true;
}

bool XmlReader::close(QByteArrayView tag, bool *done)
{
    if (m_open.empty())
        return fail("a closing tag has no element to close");
    const Open open = m_open.back();
    const QByteArrayView name = tag.sliced(1);
    if (!(open == Open::Dict && name == "dict") && !(open == Open::Array && name == "array"))
        return fail("a closing tag does not match its opening tag");
    m_open.pop_back();
    Frame closed = std::move(m_frames.back());
    m_frames.pop_back();
    if (m_frames.empty()) {
        m_root = closed.value();
        *done = true;
        return true;
    }
    addTo(m_frames.back(), closed.key, closed.takes, closed.value());
    return true;
}

QVariant XmlReader::read(QString *error)
{
    bool done = false;
    const auto refuse = [&] {
        if (error)
            *error = m_failure;
        return QVariant();
    };
    while (!done) {
        skipSpace();
        if (m_at >= m_end)
            break;
        if (*m_at != '<')
            return fail("text stands outside any element"), refuse();
        ++m_at;
        if (m_at >= m_end)
            return fail("the document ends inside a tag"), refuse();
        if (*m_at == '?' || *m_at == '!') {
            if (!skipDeclaration())
                return refuse();
            continue;
        }
        const char *name = m_at;
        findAny(" \r\n\t<>", false);
        if (m_at >= m_end)
            return fail("the document ends inside a tag"), refuse();
        QByteArrayView tag(name, m_at - name);
        if (*m_at != '>')
            findAny("<>", true);
        if (m_at >= m_end || *m_at != '>')
            return fail("a tag is not closed"), refuse();
        const bool empty = m_at[-1] == '/';
        if (empty && m_at - name - 1 < tag.size())
            tag = tag.first(m_at - name - 1);
        ++m_at;

        if (tag == "plist") {
            m_hasContent = false;
            if (m_open.empty() && m_rooted)
                break;
            if (empty)
                return fail("the plist element is empty"), refuse();
            m_open.push_back(Open::Plist);
            continue;
        }
        if (tag == "/plist") {
            if (!m_hasContent)
                return fail("the plist element holds no value"), refuse();
            if (m_open.empty() || m_open.back() != Open::Plist)
                return fail("a closing tag does not match its opening tag"), refuse();
            m_open.pop_back();
            continue;
        }
        m_hasContent = true;
        if (tag.startsWith('/')) {
            if (!close(tag, &done))
                return refuse();
            m_key.reset();
            continue;
        }
        QVariant value;
        bool container = false;
        QByteArray utf8;
        if (!readValue(tag, empty, &value, &container, &utf8))
            return refuse();
        // A key names the next value of a dictionary; a second key in a row,
        // a key written as an empty element, or a key anywhere else is a
        // string.
        if (tag == "key" && !empty && !m_key && !m_frames.empty() && m_frames.back().dict) {
            m_key = std::move(utf8);
            continue;
        }
        if (!place(std::move(value), container, empty, &done))
            return refuse();
        m_key.reset();
    }
    if (!done && !m_open.empty())
        return fail("the document ends before its elements are closed"), refuse();
    if (!m_rooted)
        return fail("the document holds no value"), refuse();
    if (!done)
        m_root = m_frames.front().value();
    return m_root;
}

} // namespace

QVariant PropertyListXmlReader::read(const QByteArray &xml, QString *error)
{
    if (std::memchr(xml.constData(), '\0', size_t(xml.size()))) {
        if (error)
            *error = QStringLiteral("a NUL character");
        return {};
    }
    return XmlReader(xml).read(error);
}
