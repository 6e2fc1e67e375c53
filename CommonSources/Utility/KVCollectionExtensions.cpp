/*
 * Matches and edits path lists, filters selection maps, keeps lists in archive files and builds
 * small texts. The editing functions change the caller's container in place, while the searches
 * return copies. A list goes to disk through KeyedArchive and AtomicFile and comes back through
 * InputBounds and KeyedArchive. For the size total, setTotalSizeValue sets the start,
 * setSizeObject adds and totalSizeValue reads; the mutex covers that number alone, not the map
 * passed in.
 */
#include "CommonSources/Utility/KVCollectionExtensions.h"

#include "CommonSources/Utility/KeyedArchive.h"
#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

#include <QFileInfo>
#include <QMutex>

namespace {

struct SizeTotal
{
    QMutex lock;
    double value = 0;
};

SizeTotal &sizeTotal()
{
    static SizeTotal total;
    return total;
}

int componentCount(const QString &path)
{
    return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

} // namespace

QString KVCollectionExtensions::objectWithPrefix(const QStringList &list, const QString &prefix)
{
    if (list.isEmpty() || prefix.isEmpty() || componentCount(prefix) < 2)
        return QString();
    QString asked = prefix;
    // Two components guarantee a separator to cut at, so each pass shortens the text and the loop
    // ends. Matching goes by characters, not components: "/a/b/c" is tried, then "/a/b", which
    // also matches "/a/bc", and "/a" is no longer tried.
    while (componentCount(asked) >= 2) {
        for (const QString &entry : list)
            if (entry.startsWith(asked))
                return entry;
        asked = asked.left(asked.lastIndexOf(QLatin1Char('/')));
    }
    return QString();
}

QStringList KVCollectionExtensions::objectsWithPrefix(const QStringList &list, const QString &prefix)
{
    // A null prefix finds nothing, while an empty one that is not null begins every text and
    // returns the whole list.
    if (prefix.isNull())
        return {};
    QStringList found;
    for (const QString &entry : list)
        if (entry.startsWith(prefix))
            found << entry;
    return found;
}

void KVCollectionExtensions::insertObjectsFromArray(QStringList &list, const QStringList &inserted, qsizetype index)
{
    index = qBound(qsizetype(0), index, list.size());
    for (const QString &entry : inserted)
        list.insert(index++, entry);
}

int KVCollectionExtensions::filterEmptyEntries(QStringList &list)
{
    int removed = 0;
    // Going from the end, a removal shifts only entries already looked at, so none is skipped.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).isEmpty()) {
            list.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

QVariantMap KVCollectionExtensions::modifiedEntriesInDictionary(const QVariantMap &receiver, const QVariantMap &other)
{
    QVariantMap modified;
    // Truths are compared, not values: 1 against true is no change. Keys that only the receiver
    // has are not reported.
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        if (!receiver.contains(it.key()) || receiver.value(it.key()).toBool() != it.value().toBool())
            modified.insert(it.key(), it.value());
    return modified;
}

QStringList KVCollectionExtensions::allKeysThatContainValue(const QVariantMap &dictionary, const QString &value)
{
    QStringList keys;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString && it.value().toString() == value)
            keys << it.key();
    return keys;
}

QStringList KVCollectionExtensions::allKeysThatDoNotContainValue(const QVariantMap &dictionary, const QVariant &value)
{
    QStringList keys;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.value() != value)
            keys << it.key();
    return keys;
}

void KVCollectionExtensions::filterUnselectedEntries(QVariantMap &dictionary)
{
    for (auto it = dictionary.begin(); it != dictionary.end();)
        it = it.value().toBool() ? std::next(it) : dictionary.erase(it);
}

void KVCollectionExtensions::setSizeObject(QVariantMap &dictionary, const QVariant &size, const QString &key)
{
    // The first size under a key stays, and returning here keeps a repeated key from being counted
    // twice in the total.
    if (dictionary.contains(key))
        return;
    dictionary.insert(key, size);
    QMutexLocker lock(&sizeTotal().lock);
    sizeTotal().value += size.toDouble();
}

void KVCollectionExtensions::setTotalSizeValue(double total)
{
    QMutexLocker lock(&sizeTotal().lock);
    sizeTotal().value = total;
}

double KVCollectionExtensions::totalSizeValue()
{
    QMutexLocker lock(&sizeTotal().lock);
    return sizeTotal().value;
}

QString KVCollectionExtensions::removeFirstPathComponent(const QString &path)
{
    QStringList pieces = path.split(QLatin1Char('/'));
    if (pieces.isEmpty())
        return QString();
    // An absolute path splits with an empty first piece, which stays so that the result keeps its
    // leading separator: "/a/b" gives "", "a", "b", and dropping index 1 leaves "/b".
    pieces.removeAt(pieces.first().isEmpty() && pieces.size() > 1 ? 1 : 0);
    const QString rest = pieces.join(QLatin1Char('/'));
    return rest == QLatin1String("/") ? QString() : rest;
}

bool KVCollectionExtensions::writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key,
                                                 mode_t mode)
{
    if (path.isEmpty())
        return false;
    if (!AtomicFile::write(path, KeyedArchive::archive(key, list)))
        return false;
    // When this step fails the new list is already in place, so false does not mean that the old
    // file is still there.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

std::optional<QVariantList> KVCollectionExtensions::initWithContentsOfArchivedFile(const QString &path,
                                                                                   const QString &key)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data;
    QString error;
    if (!InputBounds::readAll(file, &data, &error))
        return std::nullopt;
    const QVariant value = KeyedArchive::unarchive(data, key, nullptr, &error);
    if (!error.isEmpty())
        return std::nullopt;
    return value.toList();
}

QString KVCollectionExtensions::hyperlinkFromString(const QString &text, const QUrl &url)
{
    // Both texts go in with one arg call, so a percent sequence in the encoded address is not
    // taken for a placeholder. The escaping keeps quotes and angle brackets from ending the
    // attribute or opening a tag.
    return QStringLiteral("<a href=\"%1\" style=\"color: blue;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

QString KVCollectionExtensions::fullNameForPID(qint64 pid)
{
    return TRUtility::infoForPID(pid).value(QStringLiteral("name")).toString();
}
