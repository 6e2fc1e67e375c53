#include "PropertyList.h"

#include "AtomicFile.h"
#include "NoFollowFolder.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kEpochOffset = 978307200;
// Larger inputs cannot be handed to the parser (32-bit length).
constexpr qint64 kMaxInputSize = std::numeric_limits<qint32>::max();

struct NodeDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QVariant toVariant(plist_t node);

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

QVariant arrayToVariant(plist_t node)
{
    QVariantList list;
    const uint32_t count = plist_array_get_size(node);
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        list.append(toVariant(plist_array_get_item(node, i)));
    return list;
}

QVariant stringToVariant(plist_t node)
{
    char *text = nullptr;
    plist_get_string_val(node, &text);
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
    return QDateTime::fromMSecsSinceEpoch(ms + kEpochOffset * 1000, Qt::UTC);
}

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return dictToVariant(node);
    case PLIST_ARRAY:
        return arrayToVariant(node);
    case PLIST_STRING:
    case PLIST_KEY:
        return stringToVariant(node);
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

plist_t fromVariant(const QVariant &value);

plist_t dictFromMap(const QVariantMap &map)
{
    plist_t dict = plist_new_dict();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (plist_t item = fromVariant(it.value()))
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
    }
    return dict;
}

plist_t arrayFromList(const QVariantList &list)
{
    plist_t array = plist_new_array();
    for (const QVariant &element : list) {
        if (plist_t item = fromVariant(element))
            plist_array_append_item(array, item);
    }
    return array;
}

plist_t dateFromVariant(const QDateTime &date)
{
    constexpr qint64 lowest = std::numeric_limits<int32_t>::min();
    constexpr qint64 highest = std::numeric_limits<int32_t>::max();
    const qint64 ms = date.toMSecsSinceEpoch() - kEpochOffset * 1000;
    const qint64 sec = std::clamp(qint64(std::floor(double(ms) / 1000.0)), lowest, highest);
    const qint64 usec = (sec == lowest || sec == highest) ? 0 : (ms - sec * 1000) * 1000;
    return plist_new_date(int32_t(sec), int32_t(usec));
}

plist_t fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return dictFromMap(value.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return arrayFromList(value.toList());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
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
    case QMetaType::UChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime:
        return dateFromVariant(value.toDateTime());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        if (!value.canConvert<QString>())
            return nullptr;
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

namespace PropertyList {

QVariant fromData(const QByteArray &data, QString *error)
{
    if (data.isEmpty() || data.size() > kMaxInputSize) {
        setError(error, data.isEmpty() ? QStringLiteral("empty property list")
                                       : QStringLiteral("property list too large"));
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) {
        setError(error, QStringLiteral("not a valid property list"));
        return {};
    }
    const Node owner(root);
    return toVariant(root);
}

QVariant readFile(const QString &path, QString *error)
{
    QByteArray data;
    if (::geteuid() == 0 && !path.startsWith(QLatin1Char(':'))) {
        // Root reads settings in users' homes: no link on the way is
        // followed, so a link a user planted cannot make root read another
        // user's or root's own file as that user's settings. (A name with
        // ':' in front is a resource built into the program.)
        if (!NoFollowFolder::readFileAt(path, &data)) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return {};
        }
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
            return {};
        }
        data = file.readAll();
    }
    QString reason;
    const QVariant value = fromData(data, &reason);
    if (!value.isValid())
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, reason));
    return value;
}

QByteArray toXml(const QVariant &value)
{
    const Node root(fromVariant(value));
    if (!root)
        return {};
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const QByteArray text(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return text;
}

bool writeFile(const QString &path, const QVariant &value, QString *error)
{
    const QByteArray xml = toXml(value);
    if (xml.isEmpty()) {
        setError(error, QStringLiteral("cannot write %1: the value has no property-list form").arg(path));
        return false;
    }
    return AtomicFile::write(path, xml, error);
}

} // namespace PropertyList
