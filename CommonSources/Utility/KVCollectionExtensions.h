#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// Small operations on path lists, selection dictionaries and texts that the
// backup and restore pages share. Stateless except the size total, which
// is process-wide and guarded (callers reset it before they size a new
// selection).
class KVCollectionExtensions
{
public:
    KVCollectionExtensions() = delete;

    // Lists of paths.
    // The first path that begins with prefix; failing that, the same for
    // prefix without its last component while it keeps two or more
    // components. Empty for an empty list or a prefix of fewer than two.
    static QString objectWithPrefix(const QStringList &list, const QString &prefix);
    static QStringList objectsWithPrefix(const QStringList &list, const QString &prefix);
    static void insertObjectsFromArray(QStringList &list, const QStringList &inserted, qsizetype index);
    // Removes the empty texts; how many went.
    static int filterEmptyEntries(QStringList &list);

    // Lists kept in a file as a keyed archive (KeyedArchive) whose top-level
    // key holds the list. The write replaces the file atomically (a reader
    // sees the old list or the new one) and then gives it mode: the caller
    // says who may read it, as the file may name other users' data. False
    // when the path is empty or a step failed.
    static bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key, mode_t mode);
    // Nothing when the path is empty or the file cannot be read as a keyed
    // archive; an empty list when the archive lacks the key.
    static std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key);

    // Selection dictionaries (path to a value whose truth says selected).
    // The other's entries that the receiver lacks or holds with another truth.
    static QVariantMap modifiedEntriesInDictionary(const QVariantMap &receiver, const QVariantMap &other);
    static QStringList allKeysThatContainValue(const QVariantMap &dictionary, const QString &value);
    static QStringList allKeysThatDoNotContainValue(const QVariantMap &dictionary, const QVariant &value);
    static void filterUnselectedEntries(QVariantMap &dictionary);
    // Stores the size under a key it is not yet under and adds it to the total.
    static void setSizeObject(QVariantMap &dictionary, const QVariant &size, const QString &key);
    static void setTotalSizeValue(double total);
    static double totalSizeValue();

    // Texts: the path without its first component ("/a/b/c" gives "/b/c",
    // "a/b" gives "b", "/a" gives "").
    static QString removeFirstPathComponent(const QString &path);
    // Rich text of a link over the whole text, for a label that opens it.
    static QString hyperlinkFromString(const QString &text, const QUrl &url);
    // The light red of warnings (red 1.0, green 0.5, blue 0.09) as a style
    // sheet's colour.
    static QString lightRedColor() { return QStringLiteral("#ff8017"); }
    // The program name of a process, as TRUtility::infoForPID gives it (""
    // when there is none).
    static QString fullNameForPID(qint64 pid);
};
