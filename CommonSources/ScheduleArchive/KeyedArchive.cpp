/*
 * Translates between Qt values and the binary property lists of a keyed archive. For writing,
 * archive() has an Encoder flatten the value into one table of objects that refer to each other by
 * index, then wraps the table in the archive's outer dictionary. For reading, unarchive() checks
 * that outer dictionary and has a Decoder follow the references from the requested top key back
 * into nested values. In both directions index 0 stands for nil. Instances of classes without a Qt
 * counterpart travel as KeyedArchiveObject, a class name with a list of named fields.
 */
#include "KeyedArchive.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <plist/plist.h>

#include <memory>
#include <utility>

namespace {

const QString kArchiver = QStringLiteral("NSKeyedArchiver");
constexpr uint64_t kVersion = 100000;
// Seconds between 1970-01-01 and the archive's epoch, 2001-01-01 (UTC).
constexpr qint64 kEpochOffset = 978307200;
// Limits how many objects may be open inside one another while decoding, and with it the depth of
// the recursion: 64 nested objects are read, the 65th is refused.
constexpr int kMaxDepth = 64;
// An archive file larger than this is not read.
constexpr qsizetype kMaxArchiveSize = 64 * 1024 * 1024;

// Freeing a node frees everything attached to it, so a Node may hold only the root of a tree.
// Nodes got from a dictionary or array are borrowed and must not be wrapped in one.
struct NodeDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The returned node belongs to the caller until it is attached to an array or dictionary, which
// then owns it.
plist_t text(const QString &value)
{
    return plist_new_string(value.toUtf8().constData());
}

// Goes by the stored type and not by convertibility, so that a text such as "12" stays a text and
// a real keeps its fraction.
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
    // A negative number travels as its bit pattern: -1 becomes 18446744073709551615, and the cast
    // to qlonglong in Decoder::plain() makes it -1 again.
    if (isInteger(value))
        return plist_new_uint(uint64_t(value.toLongLong()));
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return plist_new_real(value.toDouble());
    return nullptr;
}

// Builds the table of objects for one archive. The array owns the nodes put into it, and callers
// deal in indexes only.
class Encoder
{
public:
    Encoder()
        : mObjects(plist_new_array())
    {
        // Has to be the first entry: encode() returns 0 for nil without adding anything, and that
        // is right only while index 0 holds this marker.
        plist_array_append_item(mObjects, text(QStringLiteral("$null")));
    }

    // Hands the table to the caller, who must attach or free it. The member is null afterwards, so
    // the destructor leaves the table alone and nothing more may be encoded.
    plist_t takeObjects() { return std::exchange(mObjects, nullptr); }
    ~Encoder()
    {
        if (mObjects)
            plist_free(mObjects);
    }

    // Returns the index of the entry that holds the value, adding entries as needed. In a fresh
    // encoder the list (5, "a") takes index 1, the 5 index 2, the text index 3 and the array's
    // class index 4; the result is 1.
    uint64_t encode(const QVariant &value)
    {
        // A null text is stored as an empty one; other null values as nil.
        if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString))
            return 0;
        // A registered type gets its id at run time, so it cannot be a case label below. Without
        // this test an object would reach the default branch and be written as text.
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
            // Milliseconds since 1970 become seconds since 2001: 978307201500 gives 978307201.5 -
            // 978307200 = 1.5.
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
            // Key and value are added in the same pass because the two arrays are matched by
            // position when read back.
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
            // Texts end up here, and so does a type without a branch of its own; the latter is
            // stored as its toString() form and comes back as a text.
            return encodeText(value.toString());
        }
    }

private:
    // Bools and numbers sit directly in the object's dictionary, while other fields are references
    // into the table. An invalid field keeps its key with a reference to index 0, so contains()
    // still finds it after reading.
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
        // When a chain is given, its first name is the one written as the class name; className
        // counts only when the chain is empty.
        QStringList chain = object.classChain;
        if (chain.isEmpty())
            chain = {object.className, QStringLiteral("NSObject")};
        plist_dict_set_item(dict, "$class", plist_new_uid(classId(chain)));
        return place(id, dict);
    }

    // Equal texts share one entry, dictionary keys included. A null and an empty QString compare
    // equal, so they share one too.
    uint64_t encodeText(const QString &value)
    {
        const auto known = mTexts.constFind(value);
        if (known != mTexts.cend())
            return *known;
        const uint64_t id = append(text(value));
        mTexts.insert(value, id);
        return id;
    }

    // Writes a class description once and returns its index from then on. The lookup uses the
    // first name alone, so within one archive a class name must go with one chain. The chain must
    // not be empty.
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

    // Claims an index before the members are encoded, since encoding them appends entries of their
    // own. The Boolean is a filler that place() must replace, or it would stay in the table as the
    // object.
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

// Gives an empty text for a null node or one of another type, so the result of a dictionary lookup
// can be passed in unchecked. The library allocates the characters, hence the free() after
// copying.
QString stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *value = nullptr;
    plist_get_string_val(node, &value);
    const QString result = QString::fromUtf8(value);
    free(value);
    return result;
}

// Reads values out of a table it only borrows, so the parsed tree must outlive it. An error does
// not stop the decoding: an invalid value takes the failed one's place, and the caller has to look
// at error() before using the result.
class Decoder
{
public:
    explicit Decoder(plist_t objects)
        : mObjects(objects)
    {
    }

    QString error() const { return mError; }

    QVariant decodeReference(plist_t reference)
    {
        if (!reference || plist_get_node_type(reference) != PLIST_UID)
            return fail(QStringLiteral("a reference is expected"));
        uint64_t id = 0;
        plist_get_uid_val(reference, &id);
        return decode(id);
    }

    QVariant decode(uint64_t id)
    {
        if (id == 0)
            return {};
        // Besides rejecting bad references, this makes the narrowing to uint32_t below lossless.
        if (id >= plist_array_get_size(mObjects))
            return fail(QStringLiteral("reference %1 lies outside the objects").arg(id));
        // The set holds only the objects on the path from the root to this one. An object that two
        // others refer to is therefore decoded twice without complaint, while 1 -> 2 -> 1 stops at
        // the second 1. Excessive depth gives the same message.
        if (mVisiting.contains(id) || mVisiting.size() >= kMaxDepth)
            return fail(QStringLiteral("the objects refer to each other in a loop"));
        mVisiting.insert(id);
        const QVariant value = decodeNode(plist_array_get_item(mObjects, uint32_t(id)));
        mVisiting.remove(id);
        return value;
    }

private:
    // Keeps the first message, the one nearest the cause, because decoding goes on and may fail
    // again further up.
    QVariant fail(const QString &message)
    {
        if (mError.isEmpty())
            mError = message;
        return {};
    }

    // Serves both entries of the table and fields stored inside an object, which is why a
    // reference is followed here as well.
    QVariant plain(plist_t node)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return stringOf(node);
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
            return bool(value);
        }
        case PLIST_UID:
            return decodeReference(node);
        // Other node types, raw data for instance, read as an invalid value without setting an
        // error, so the rest of the object is still decoded.
        default:
            return {};
        }
    }

    // A missing array counts as an empty one. Each member must be a reference; anything else sets
    // the error and leaves an invalid value in its position, which keeps keys and values aligned.
    QVariantList list(plist_t array)
    {
        QVariantList result;
        if (!array || plist_get_node_type(array) != PLIST_ARRAY)
            return result;
        for (uint32_t i = 0; i < plist_array_get_size(array); ++i)
            result.append(decodeReference(plist_array_get_item(array, i)));
        return result;
    }

    // An entry that is a dictionary is an object and must name its class by reference; other
    // entries are plain values. Known classes become Qt types, the rest a KeyedArchiveObject.
    QVariant decodeNode(plist_t node)
    {
        if (plist_get_node_type(node) != PLIST_DICT)
            return plain(node);
        plist_t classReference = plist_dict_get_item(node, "$class");
        if (!classReference || plist_get_node_type(classReference) != PLIST_UID)
            return fail(QStringLiteral("an object without a class"));
        uint64_t classIndex = 0;
        plist_get_uid_val(classReference, &classIndex);
        if (classIndex >= plist_array_get_size(mObjects))
            return fail(QStringLiteral("a class reference lies outside the objects"));
        plist_t classNode = plist_array_get_item(mObjects, uint32_t(classIndex));
        const QString className = stringOf(plist_dict_get_item(classNode, "$classname"));
        // Sets come out as lists, so a set that is read and archived again is written as an array.
        if (className == QLatin1String("NSArray") || className == QLatin1String("NSMutableArray")
            || className == QLatin1String("NSSet") || className == QLatin1String("NSMutableSet"))
            return list(plist_dict_get_item(node, "NS.objects"));
        if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
            const QVariantList keys = list(plist_dict_get_item(node, "NS.keys"));
            const QVariantList values = list(plist_dict_get_item(node, "NS.objects"));
            QVariantMap map;
            // Surplus keys or values are dropped, and of two equal keys the later one wins.
            for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
                map.insert(keys.at(i).toString(), values.at(i));
            return map;
        }
        if (className == QLatin1String("NSDate") || className == QLatin1String("NSMutableDate")) {
            const QVariant seconds = plain(plist_dict_get_item(node, "NS.time"));
            return QDateTime::fromMSecsSinceEpoch(qint64((seconds.toDouble() + double(kEpochOffset)) * 1000.0), Qt::UTC);
        }
        if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString"))
            return stringOf(plist_dict_get_item(node, "NS.string"));
        // The result carries the class name but no chain, so archiving it again writes that name
        // followed by NSObject.
        return QVariant::fromValue(object(node, className));
    }

    // Keeps the fields in the order the iterator yields them. A null key marks the end; each key
    // is a copy to be freed here, while the value still belongs to the tree.
    KeyedArchiveObject object(plist_t node, const QString &className)
    {
        KeyedArchiveObject result;
        result.className = className;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (true) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            const QString name = QString::fromUtf8(key);
            free(key);
            if (name != QLatin1String("$class"))
                result.fields.append({name, plain(value)});
        }
        free(iter);
        return result;
    }

    plist_t mObjects;
    QSet<uint64_t> mVisiting;
    QString mError;
};

} // namespace

// The first field of that name counts. A missing field and a stored nil both give an invalid
// value; contains() tells them apart.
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
    // The whole value must be encoded before takeObjects() below gives the table away.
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
    // Copies the bytes, so the library's buffer can be released right after.
    const QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return data;
}

// There are three outcomes. On failure *error is set; if the key is absent the result is invalid,
// *hasKey is false and *error is left as it was; on success *hasKey is true, even when the stored
// value is nil. Since *error is not cleared here, the caller should pass an empty text.
QVariant unarchive(const QByteArray &data, const QString &topKey, bool *hasKey, QString *error)
{
    if (hasKey)
        *hasKey = false;
    auto failWith = [error](const QString &message) {
        if (error)
            *error = message;
        return QVariant();
    };
    // The size limit of 67108864 bytes also guarantees that the length fits the uint32_t passed to
    // the parser.
    if (data.isEmpty() || data.size() > kMaxArchiveSize)
        return failWith(QStringLiteral("no archive data"));
    plist_t parsed = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &parsed);
    // Takes ownership before the first check, so that each return below frees the tree.
    const Node root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return failWith(QStringLiteral("not a property list dictionary"));
    plist_t objects = plist_dict_get_item(parsed, "$objects");
    plist_t top = plist_dict_get_item(parsed, "$top");
    if (stringOf(plist_dict_get_item(parsed, "$archiver")) != kArchiver || !objects
        || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return failWith(QStringLiteral("not a keyed archive"));
    plist_t reference = plist_dict_get_item(top, topKey.toUtf8().constData());
    if (!reference)
        return {};
    Decoder decoder(objects);
    const QVariant value = decoder.decodeReference(reference);
    // A partly decoded value is discarded: one bad reference fails the whole archive.
    if (!decoder.error().isEmpty())
        return failWith(decoder.error());
    if (hasKey)
        *hasKey = true;
    return value;
}

} // namespace KeyedArchive
