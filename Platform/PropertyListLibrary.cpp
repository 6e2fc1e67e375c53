#include "Platform/PropertyListLibrary.h"

#include "Platform/InputBounds.h"

#include <QDateTime>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kLibraryEpoch = 978307200;
constexpr quint64 kTrailerBytes = 32;

struct NodeDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

QVariant toVariant(plist_t node);

// A big-endian unsigned number of width bytes at offset, when it lies
// inside the data.
std::optional<quint64> bigEndianAt(const QByteArray &data, quint64 offset, unsigned width)
{
    if (width == 0 || width > 8 || offset > quint64(data.size()) || quint64(data.size()) - offset < width)
        return std::nullopt;
    quint64 value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | quint8(data[qsizetype(offset + i)]);
    return value;
}

// Whether the string object at offset of a binary list holds a NUL.
bool binaryStringHoldsNul(const QByteArray &data, quint64 offset)
{
    const auto marker = bigEndianAt(data, offset, 1);
    const unsigned kind = marker ? unsigned(*marker >> 4) : 0;
    if (kind != 0x5 && kind != 0x6 && kind != 0x7)
        return false;
    quint64 count = *marker & 0xf;
    quint64 start = offset + 1;
    if (count == 0xf) {
        const auto lengthMarker = bigEndianAt(data, start, 1);
        if (!lengthMarker || (*lengthMarker >> 4) != 0x1)
            return false;
        const unsigned width = 1u << (*lengthMarker & 0xf);
        const auto length = bigEndianAt(data, start + 1, width);
        if (!length)
            return false;
        count = *length;
        start += 1 + width;
    }
    const quint64 unit = kind == 0x6 ? 2 : 1;
    if (start > quint64(data.size()) || count > (quint64(data.size()) - start) / unit)
        return false;
    for (quint64 i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(start + i * unit);
        if (data[at] == 0 && (unit == 1 || data[at + 1] == 0))
            return true;
    }
    return false;
}

// Binary lists record each string's length, so a string may hold a NUL,
// on which the library's read of a key aborts the process. Nothing this
// system stores holds one, so such a list is refused before it is read.
// What does not make sense as a binary list is left to the library.
bool binaryListHoldsNul(const QByteArray &data)
{
    if (quint64(data.size()) < 8 + kTrailerBytes || !data.startsWith("bplist"))
        return false;
    const quint64 trailer = quint64(data.size()) - kTrailerBytes;
    const unsigned offsetWidth = unsigned(*bigEndianAt(data, trailer + 6, 1));
    const quint64 objects = *bigEndianAt(data, trailer + 8, 8);
    const quint64 table = *bigEndianAt(data, trailer + 24, 8);
    if (offsetWidth == 0 || offsetWidth > 8 || table > trailer || objects > (trailer - table) / offsetWidth)
        return false;
    for (quint64 i = 0; i < objects; ++i) {
        const auto offset = bigEndianAt(data, table + i * offsetWidth, offsetWidth);
        if (offset && binaryStringHoldsNul(data, *offset))
            return true;
    }
    return false;
}

// Where the references of a binary list's container lie: a container's
// marker, then its count (in the marker or as an integer object after it),
// then one reference per element (a dictionary's keys, then its values).
struct Container
{
    quint64 references = 0; // offset of the first
    quint64 count = 0;      // references in all
};

std::optional<Container> binaryContainerAt(const QByteArray &data, quint64 offset, unsigned referenceWidth)
{
    const auto marker = bigEndianAt(data, offset, 1);
    if (!marker)
        return std::nullopt;
    const unsigned kind = unsigned(*marker >> 4);
    // Arrays, sets and dictionaries: the kinds the library reads as
    // containers.
    if (kind != 0xa && kind != 0xc && kind != 0xd)
        return std::nullopt;
    Container container;
    container.count = *marker & 0xf;
    container.references = offset + 1;
    if (container.count == 0xf) {
        const auto lengthMarker = bigEndianAt(data, offset + 1, 1);
        if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0xf) > 3)
            return std::nullopt;
        const unsigned width = 1u << (*lengthMarker & 0xf);
        const auto length = bigEndianAt(data, offset + 2, width);
        if (!length)
            return std::nullopt;
        container.count = *length;
        container.references = offset + 2 + width;
    }
    if (kind == 0xd) {
        if (container.count > std::numeric_limits<quint64>::max() / 2)
            return std::nullopt;
        container.count *= 2;
    }
    const quint64 size = quint64(data.size());
    if (container.references > size || container.count > (size - container.references) / referenceWidth)
        return std::nullopt;
    return container;
}

// Nesting and number of values of a binary list as the library would unfold
// them, walked without recursion: the library itself recurses once per
// level and copies a container once per reference to it, so a deep list
// would overflow the stack and a small list of shared containers would fill
// the memory. Empty when the list lies within the bounds; what does not
// make sense as a binary list is left to the library.
QString binaryListBoundsError(const QByteArray &data)
{
    if (quint64(data.size()) < 8 + kTrailerBytes)
        return {};
    const quint64 trailer = quint64(data.size()) - kTrailerBytes;
    const unsigned offsetWidth = unsigned(*bigEndianAt(data, trailer + 6, 1));
    const unsigned referenceWidth = unsigned(*bigEndianAt(data, trailer + 7, 1));
    const quint64 objects = *bigEndianAt(data, trailer + 8, 8);
    const quint64 top = *bigEndianAt(data, trailer + 16, 8);
    const quint64 table = *bigEndianAt(data, trailer + 24, 8);
    if (offsetWidth == 0 || offsetWidth > 8 || referenceWidth == 0 || referenceWidth > 8 || table > trailer
        || objects > (trailer - table) / offsetWidth || top >= objects)
        return {};
    if (objects > quint64(InputBounds::kMaxValues))
        return InputBounds::tooMany();
    const auto containerOf = [&](quint64 index) -> std::optional<Container> {
        const auto offset = bigEndianAt(data, table + index * offsetWidth, offsetWidth);
        return offset ? binaryContainerAt(data, *offset, referenceWidth) : std::nullopt;
    };
    // What is known of each object once walked: the depth and the number of
    // values it unfolds into.
    struct Walked
    {
        quint16 depth = 0; // 0: not walked yet
        bool onPath = false;
        quint32 values = 0;
    };
    std::vector<Walked> walked(objects);
    struct Step
    {
        quint64 index;
        Container container;
        quint64 next = 0;
        int deepest = 0;
        qint64 values = 1;
    };
    std::vector<Step> path;
    const auto enter = [&](quint64 index) -> QString {
        const std::optional<Container> container = containerOf(index);
        if (!container) {
            walked[index] = {1, false, 1};
            return {};
        }
        if (int(path.size()) >= InputBounds::kMaxNesting)
            return InputBounds::tooDeep();
        walked[index].onPath = true;
        path.push_back({index, *container});
        return {};
    };
    if (QString error = enter(top); !error.isEmpty())
        return error;
    while (!path.empty()) {
        Step &step = path.back();
        if (step.next < step.container.count) {
            const auto child = bigEndianAt(data, step.container.references + step.next * referenceWidth, referenceWidth);
            ++step.next;
            if (!child || *child >= objects)
                continue;
            if (walked[*child].onPath)
                return QStringLiteral("a container holds itself");
            if (walked[*child].depth == 0) {
                if (QString error = enter(*child); !error.isEmpty())
                    return error;
                if (walked[*child].depth == 0)
                    continue; // a container entered: walked first
            }
            step.deepest = std::max(step.deepest, int(walked[*child].depth));
            step.values += walked[*child].values;
            if (step.values > InputBounds::kMaxValues)
                return InputBounds::tooMany();
            continue;
        }
        const Step done = step;
        path.pop_back();
        walked[done.index] = {quint16(done.deepest + 1), false, quint32(done.values)};
        if (!path.empty()) {
            Step &parent = path.back();
            parent.deepest = std::max(parent.deepest, done.deepest + 1);
            parent.values += done.values;
            if (parent.values > InputBounds::kMaxValues)
                return InputBounds::tooMany();
        }
    }
    return {};
}

// Whether the library reads the bytes as a binary list (else as XML).
bool isBinaryList(const QByteArray &data)
{
    return data.size() >= 8 && data.startsWith("bplist");
}

// Refuses a list past the bounds before the library sees it: the library
// recurses once per level while it reads and frees a tree, and so does the
// conversion below.
QString boundsError(const QByteArray &data)
{
    if (data.size() > InputBounds::kMaxFileBytes)
        return InputBounds::tooLarge(InputBounds::kMaxFileBytes);
    if (isBinaryList(data))
        return binaryListBoundsError(data);
    const int nesting = InputBounds::xmlNesting(data);
    if (nesting < 0)
        return QStringLiteral("a closing tag does not match its opening tag");
    if (nesting > InputBounds::kMaxNesting)
        return InputBounds::tooDeep();
    return {};
}

QVariant dictToVariant(plist_t node)
{
    QVariantMap map;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (!key)
            break;
        map.insert(QString::fromUtf8(key), toVariant(value));
        free(key);
    }
    free(iter);
    return map;
}

// Walked with the library's iterator: an array read from the binary form
// has no index, so that a read of its n-th element walks the n before it
// (an array of 50,000 entries took 25 s).
QVariant arrayToVariant(plist_t node)
{
    QVariantList list;
    list.reserve(plist_array_get_size(node));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter, &item);
        if (!item)
            break;
        list.append(toVariant(item));
    }
    free(iter);
    return list;
}

// A binary list's string may hold a NUL: the library's copying read
// aborts the process on one, so the string is read by its recorded length.
QVariant stringToVariant(plist_t node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

QVariant keyToVariant(plist_t node)
{
    char *text = nullptr;
    plist_get_key_val(node, &text);
    const QString value = QString::fromUtf8(text);
    free(text);
    return value;
}

QVariant dataToVariant(plist_t node)
{
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    const QByteArray value(bytes, qsizetype(length));
    free(bytes);
    return value;
}

QVariant dateToVariant(plist_t node)
{
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(node, &sec, &usec);
    // The library hands back the fraction without its sign.
    const qint64 fractionMs = (usec + 500) / 1000;
    const qint64 ms = qint64(sec) * 1000 + (sec < 0 ? -fractionMs : fractionMs);
    return QDateTime::fromMSecsSinceEpoch(ms + kLibraryEpoch * 1000, Qt::UTC);
}

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return dictToVariant(node);
    case PLIST_ARRAY:
        return arrayToVariant(node);
    case PLIST_STRING:
        return stringToVariant(node);
    case PLIST_KEY:
        return keyToVariant(node);
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qlonglong(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_DATE:
        return dateToVariant(node);
    case PLIST_DATA:
        return dataToVariant(node);
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariantMap{{QStringLiteral("CF$UID"), qlonglong(value)}};
    }
    default:
        return {};
    }
}


} // namespace

namespace PropertyListLibrary {

bool isBinary(const QByteArray &data)
{
    return isBinaryList(data);
}

QString refusal(const QByteArray &data, bool *pastBound)
{
    if (data.isEmpty())
        return QStringLiteral("empty property list");
    if (const QString bounds = boundsError(data); !bounds.isEmpty()) {
        *pastBound = true;
        return QStringLiteral("not a valid property list: ") + bounds;
    }
    if (binaryListHoldsNul(data))
        return QStringLiteral("not a valid property list: a string holds a NUL character");
    return {};
}

QVariant read(const QByteArray &data, QString *error, bool *pastBound)
{
    bool past = false;
    const QString refused = refusal(data, &past);
    if (pastBound)
        *pastBound = past;
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) {
        if (error)
            *error = QStringLiteral("not a valid property list");
        return {};
    }
    const Node owner(root);
    return toVariant(root);
}

} // namespace PropertyListLibrary
