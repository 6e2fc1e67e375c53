#include "CommonSources/Utility/KeyedArchive.h"

#include "Platform/InputBounds.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

const QString kArchiver = QStringLiteral("NSKeyedArchiver");
constexpr uint64_t kVersion = 100000;
// Seconds between 1970-01-01 and the archive's epoch, 2001-01-01 (UTC).
constexpr qint64 kEpochOffset = 978307200;

struct NodeDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

plist_t text(const QString &value)
{
    return plist_new_string(value.toUtf8().constData());
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A bool, integer or real as a plain property-list value; null otherwise.
plist_t scalar(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return plist_new_bool(value.toBool());
    if (isInteger(value))
        return plist_new_uint(uint64_t(value.toLongLong()));
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return plist_new_real(value.toDouble());
    return nullptr;
}

class Encoder
{
public:
    Encoder()
        : mObjects(plist_new_array())
    {
        plist_array_append_item(mObjects, text(QStringLiteral("$null")));
    }

    plist_t takeObjects() { return std::exchange(mObjects, nullptr); }
    ~Encoder()
    {
        if (mObjects)
            plist_free(mObjects);
    }

    uint64_t encode(const QVariant &value)
    {
        // A null text is stored as an empty one; other null values as nil.
        if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString))
            return 0;
        if (value.typeId() == qMetaTypeId<KeyedArchiveObject>())
            return encodeObject(value.value<KeyedArchiveObject>());
        if (plist_t plain = scalar(value))
            return append(plain);
        switch (value.typeId()) {
        case QMetaType::QDateTime: {
            if (!value.toDateTime().isValid())
                return 0;
            const uint64_t id = reserve();
            plist_t dict = plist_new_dict();
            const double seconds = double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0 - double(kEpochOffset);
            plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
            plist_dict_set_item(dict, "$class", plist_new_uid(classId({QStringLiteral("NSDate"), QStringLiteral("NSObject")})));
            return place(id, dict);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const uint64_t id = reserve();
            plist_t dict = plist_new_dict();
            plist_t members = plist_new_array();
            for (const QVariant &member : value.toList())
                plist_array_append_item(members, plist_new_uid(encode(member)));
            plist_dict_set_item(dict, "NS.objects", members);
            plist_dict_set_item(dict, "$class",
                                plist_new_uid(classId({QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"),
                                                       QStringLiteral("NSObject")})));
            return place(id, dict);
        }
        case QMetaType::QVariantMap: {
            const uint64_t id = reserve();
            const QVariantMap map = value.toMap();
            plist_t dict = plist_new_dict();
            plist_t keys = plist_new_array();
            plist_t members = plist_new_array();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                plist_array_append_item(keys, plist_new_uid(encodeText(it.key())));
                plist_array_append_item(members, plist_new_uid(encode(it.value())));
            }
            plist_dict_set_item(dict, "NS.keys", keys);
            plist_dict_set_item(dict, "NS.objects", members);
            plist_dict_set_item(dict, "$class",
                                plist_new_uid(classId({QStringLiteral("NSMutableDictionary"),
                                                       QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})));
            return place(id, dict);
        }
        default:
            return encodeText(value.toString());
        }
    }

private:
    uint64_t encodeObject(const KeyedArchiveObject &object)
    {
        const uint64_t id = reserve();
        plist_t dict = plist_new_dict();
        for (const auto &[key, field] : object.fields) {
            const QByteArray name = key.toUtf8();
            if (plist_t plain = scalar(field))
                plist_dict_set_item(dict, name.constData(), plain);
            else
                plist_dict_set_item(dict, name.constData(), plist_new_uid(encode(field)));
        }
        QStringList chain = object.classChain;
        if (chain.isEmpty())
            chain = {object.className, QStringLiteral("NSObject")};
        plist_dict_set_item(dict, "$class", plist_new_uid(classId(chain)));
        return place(id, dict);
    }

    uint64_t encodeText(const QString &value)
    {
        const auto known = mTexts.constFind(value);
        if (known != mTexts.cend())
            return *known;
        const uint64_t id = append(text(value));
        mTexts.insert(value, id);
        return id;
    }

    uint64_t classId(const QStringList &chain)
    {
        const auto known = mClasses.constFind(chain.first());
        if (known != mClasses.cend())
            return *known;
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$classname", text(chain.first()));
        plist_t classes = plist_new_array();
        for (const QString &name : chain)
            plist_array_append_item(classes, text(name));
        plist_dict_set_item(dict, "$classes", classes);
        const uint64_t id = append(dict);
        mClasses.insert(chain.first(), id);
        return id;
    }

    uint64_t reserve() { return append(plist_new_bool(false)); }
    uint64_t place(uint64_t id, plist_t node)
    {
        plist_array_set_item(mObjects, node, uint32_t(id));
        return id;
    }
    uint64_t append(plist_t node)
    {
        plist_array_append_item(mObjects, node);
        return plist_array_get_size(mObjects) - 1;
    }

    plist_t mObjects;
    QHash<QString, uint64_t> mTexts;
    QHash<QString, uint64_t> mClasses;
};

// A reference of the archive as the property-list reader gives it:
// {"CF$UID": index}.
std::optional<qlonglong> referenceOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.size() != 1 || !map.contains(QStringLiteral("CF$UID")))
        return std::nullopt;
    return map.value(QStringLiteral("CF$UID")).toLongLong();
}

// Resolves the object graph of a parsed archive.
class Decoder
{
public:
    explicit Decoder(const QVariantList &objects)
        : mObjects(objects)
    {
    }

    QString error() const { return mError; }

    QVariant decodeReference(const QVariant &reference)
    {
        const std::optional<qlonglong> index = referenceOf(reference);
        if (!index)
            return fail(QStringLiteral("a reference is expected"));
        return decode(*index);
    }

private:
    QVariant decode(qlonglong index)
    {
        if (index == 0)
            return {};
        if (index < 0 || index >= mObjects.size())
            return fail(QStringLiteral("reference %1 lies outside the objects").arg(index));
        if (mVisiting.contains(index))
            return fail(QStringLiteral("the objects refer to each other in a loop"));
        // Each reference followed is a level of recursion here.
        if (mVisiting.size() >= InputBounds::kMaxNesting)
            return fail(QStringLiteral("the objects are ") + InputBounds::tooDeep());
        mVisiting.insert(index);
        const QVariant value = decodeObject(mObjects.at(index));
        mVisiting.remove(index);
        return value;
    }

    QVariant fail(const QString &message)
    {
        if (mError.isEmpty())
            mError = message;
        return {};
    }

    // A field value: a reference is followed, anything else is plain.
    QVariant field(const QVariant &value)
    {
        return referenceOf(value) ? decodeReference(value) : value;
    }

    QVariantList list(const QVariant &references)
    {
        QVariantList result;
        for (const QVariant &reference : references.toList())
            result.append(decodeReference(reference));
        return result;
    }

    QVariant decodeObject(const QVariant &stored)
    {
        if (stored.typeId() != QMetaType::QVariantMap)
            return stored;
        const QVariantMap object = stored.toMap();
        const std::optional<qlonglong> classIndex = referenceOf(object.value(QStringLiteral("$class")));
        if (!classIndex || *classIndex <= 0 || *classIndex >= mObjects.size())
            return fail(QStringLiteral("an object without a class"));
        const QString className = mObjects.at(*classIndex).toMap().value(QStringLiteral("$classname")).toString();
        if (className == QLatin1String("NSArray") || className == QLatin1String("NSMutableArray")
            || className == QLatin1String("NSSet") || className == QLatin1String("NSMutableSet"))
            return list(object.value(QStringLiteral("NS.objects")));
        if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
            const QVariantList keys = list(object.value(QStringLiteral("NS.keys")));
            const QVariantList values = list(object.value(QStringLiteral("NS.objects")));
            QVariantMap map;
            for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
                map.insert(keys.at(i).toString(), values.at(i));
            return map;
        }
        if (className == QLatin1String("NSDate") || className == QLatin1String("NSMutableDate")) {
            const double seconds = object.value(QStringLiteral("NS.time")).toDouble();
            return QDateTime::fromMSecsSinceEpoch(qint64((seconds + double(kEpochOffset)) * 1000.0), Qt::UTC);
        }
        if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString"))
            return object.value(QStringLiteral("NS.string")).toString();
        KeyedArchiveObject result;
        result.className = className;
        for (auto it = object.cbegin(); it != object.cend(); ++it) {
            if (it.key() != QLatin1String("$class"))
                result.fields.append({it.key(), field(it.value())});
        }
        return QVariant::fromValue(result);
    }

    QVariantList mObjects;
    QSet<qlonglong> mVisiting;
    QString mError;
};

} // namespace

QVariant KeyedArchiveObject::value(const QString &key) const
{
    for (const auto &[name, field] : fields) {
        if (name == key)
            return field;
    }
    return {};
}

bool KeyedArchiveObject::contains(const QString &key) const
{
    for (const auto &field : fields) {
        if (field.first == key)
            return true;
    }
    return false;
}

namespace KeyedArchive {

QByteArray archive(const QString &topKey, const QVariant &root)
{
    Encoder encoder;
    const uint64_t rootId = encoder.encode(root);
    Node top(plist_new_dict());
    plist_dict_set_item(top.get(), "$archiver", text(kArchiver));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(kVersion));
    plist_t topDict = plist_new_dict();
    plist_dict_set_item(topDict, topKey.toUtf8().constData(), plist_new_uid(rootId));
    plist_dict_set_item(top.get(), "$top", topDict);
    plist_dict_set_item(top.get(), "$objects", encoder.takeObjects());
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(top.get(), &bytes, &length);
    const QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return data;
}

QVariant unarchive(const QByteArray &data, const QString &topKey, bool *hasKey, QString *error)
{
    if (hasKey)
        *hasKey = false;
    auto failWith = [error](const QString &message) {
        if (error)
            *error = message;
        return QVariant();
    };
    QString reason;
    const QVariant parsed = PropertyList::fromData(data, &reason);
    if (!parsed.isValid())
        return failWith(reason);
    const QVariantMap archive = parsed.toMap();
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (archive.value(QStringLiteral("$archiver")).toString() != kArchiver || objects.typeId() != QMetaType::QVariantList
        || top.typeId() != QMetaType::QVariantMap)
        return failWith(QStringLiteral("not a keyed archive"));
    const QVariant reference = top.toMap().value(topKey);
    if (!reference.isValid())
        return {};
    Decoder decoder(objects.toList());
    const QVariant value = decoder.decodeReference(reference);
    if (!decoder.error().isEmpty())
        return failWith(decoder.error());
    if (hasKey)
        *hasKey = true;
    return value;
}

} // namespace KeyedArchive
