#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The extended attributes of one file or folder. Only the "user." namespace
// is read or written: the other namespaces ("security.", "trusted.",
// "system.") carry rights and labels that a list from the server must never
// set, and the daemon does not keep them. traverseLink true acts on the
// target of a symbolic link, false on the link itself. The caller gives the
// thread the file owner's rights (KVProfileAccess) around these calls.
class KVXattrWrapper
{
public:
    using Attributes = QMap<QString, QByteArray>;
    static const QString kUserNamespace;

    KVXattrWrapper() = delete;

    static bool isUserAttribute(const QString &name) { return name.startsWith(kUserNamespace); }
    // The item's "user." attribute names, in the order the system lists them.
    static QStringList allKeysAtPath(const QString &path, bool traverseLink);
    // The value, or a null array when it cannot be read.
    static QByteArray dataForKey(const QString &name, const QString &path, bool traverseLink);
    // Sets a "user." attribute; false for another namespace or a failure.
    static bool setData(const QByteArray &data, const QString &name, const QString &path, bool traverseLink);
    static bool removeXAttribute(const QString &name, const QString &path, bool traverseLink);
    static Attributes allXattributes(const QString &path, bool traverseLink);
    // Writes every "user." entry; the names of other namespaces are refused
    // and returned.
    static QStringList setAllXattributes(const Attributes &attributes, const QString &path, bool traverseLink);
    // A file a program is still assembling carries "brokMACS" in one of its
    // attribute values; it is replaced or removed soon, so a backup of it
    // would only carry a half-written copy.
    static bool isTemporaryFile(const QString &path, bool traverseLink);
};
