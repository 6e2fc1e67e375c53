/*
 * Reads, writes and removes extended attributes through the Linux xattr calls, limited to names
 * that isUserAttribute accepts. The methods for whole files are built on those for single names:
 * allXattributes joins allKeysAtPath and dataForKey, and setAllXattributes goes through setData.
 * Each method takes traverseLink, which chooses between the call that follows a link and the "l"
 * variant that acts on the link itself. No state is kept between calls, so a file may change
 * between two of them, and the readers allow for that.
 */
#include "KavoraDaemon/OperationInputs/KVXattrWrapper.h"

#include <QFile>

#include <algorithm>

#include <sys/xattr.h>

const QString KVXattrWrapper::kUserNamespace = QStringLiteral("user.");

// An unreadable file and a file without attributes both give an empty list; callers cannot tell
// them apart.
QStringList KVXattrWrapper::allKeysAtPath(const QString &path, bool traverseLink)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray names;
    // The list may grow between the size query and the read: ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = traverseLink ? ::listxattr(file.constData(), nullptr, 0)
                                          : ::llistxattr(file.constData(), nullptr, 0);
        if (size < 1)
            return {};
        names.resize(size);
        const ssize_t read = traverseLink ? ::listxattr(file.constData(), names.data(), size_t(size))
                                          : ::llistxattr(file.constData(), names.data(), size_t(size));
        if (read >= 0) {
            // The list may also have shrunk since the size query; the unused tail is cut off.
            names.truncate(read);
            break;
        }
        // The buffer holds no valid names after a failed read. If the third attempt fails too, the
        // loop ends with it empty and the result is an empty list.
        names.clear();
        if (errno != ERANGE)
            return {};
    }
    QStringList keys;
    // The kernel ends each name with a zero byte, so "user.a\0user.b\0" splits into two names and
    // an empty rest, which is skipped.
    for (const QByteArray &raw : names.split('\0')) {
        if (raw.isEmpty())
            continue;
        const QString name = QString::fromUtf8(raw);
        // Bytes that are not valid UTF-8 do not survive the round trip. Such a name is left out,
        // because converting it back would address a different attribute.
        if (name.toUtf8() == raw && isUserAttribute(name))
            keys << name;
    }
    return keys;
}

// A null array means no value: a refused name, a missing attribute or a failed read. Test the
// result with isNull(), as isEmpty() is also true for an attribute stored with an empty value.
QByteArray KVXattrWrapper::dataForKey(const QString &name, const QString &path, bool traverseLink)
{
    if (!isUserAttribute(name))
        return QByteArray();
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = name.toUtf8();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = traverseLink ? ::getxattr(file.constData(), key.constData(), nullptr, 0)
                                          : ::lgetxattr(file.constData(), key.constData(), nullptr, 0);
        if (size < 0)
            return QByteArray();
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = traverseLink ? ::getxattr(file.constData(), key.constData(), value.data(), size_t(size))
                                          : ::lgetxattr(file.constData(), key.constData(), value.data(), size_t(size));
        if (read >= 0) {
            value.truncate(read);
            // An empty value is a value: keep it distinct from "none".
            return value.isNull() ? QByteArray("") : value;
        }
        // ERANGE means the value outgrew the buffer after the size query, so the size is asked
        // again; other errors would not be cured by repeating.
        if (errno != ERANGE)
            return QByteArray();
    }
    return QByteArray();
}

bool KVXattrWrapper::setData(const QByteArray &data, const QString &name, const QString &path, bool traverseLink)
{
    // The bare prefix "user." is refused as well, as at least one character must follow it.
    if (!isUserAttribute(name) || name.size() <= kUserNamespace.size())
        return false;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = name.toUtf8();
    // Flag 0 creates the attribute or replaces an existing one.
    return (traverseLink ? ::setxattr(file.constData(), key.constData(), data.constData(), size_t(data.size()), 0)
                         : ::lsetxattr(file.constData(), key.constData(), data.constData(), size_t(data.size()), 0))
        == 0;
}

// Also false when the attribute does not exist, since the system call reports that as an error.
bool KVXattrWrapper::removeXAttribute(const QString &name, const QString &path, bool traverseLink)
{
    if (!isUserAttribute(name))
        return false;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = name.toUtf8();
    return (traverseLink ? ::removexattr(file.constData(), key.constData())
                         : ::lremovexattr(file.constData(), key.constData()))
        == 0;
}

KVXattrWrapper::Attributes KVXattrWrapper::allXattributes(const QString &path, bool traverseLink)
{
    Attributes attributes;
    for (const QString &name : allKeysAtPath(path, traverseLink)) {
        const QByteArray value = dataForKey(name, path, traverseLink);
        // An attribute removed between listing and reading comes back null and is skipped; an
        // empty one is kept.
        if (!value.isNull())
            attributes.insert(name, value);
    }
    return attributes;
}

// Adds or replaces the given attributes and leaves others on the file alone. The result names only
// keys outside the user namespace.
QStringList KVXattrWrapper::setAllXattributes(const Attributes &attributes, const QString &path, bool traverseLink)
{
    QStringList refused;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (!isUserAttribute(it.key()))
            refused << it.key();
        else
            setData(it.value(), it.key(), path, traverseLink);
    }
    return refused;
}

// Looks for the marker bytes anywhere in the attribute values, not in the names, and stops at the
// first match. A file without readable user attributes gives false.
bool KVXattrWrapper::isTemporaryFile(const QString &path, bool traverseLink)
{
    const QStringList names = allKeysAtPath(path, traverseLink);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return dataForKey(name, path, traverseLink).contains("brokMACS");
    });
}
