#pragma once
// The "user." extended attributes of a file as a test sets and reads them;
// links are never followed.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <algorithm>

#include <sys/xattr.h>

// Name -> value of every "user." attribute of the file.
inline QMap<QByteArray, QByteArray> userAttributes(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    QMap<QByteArray, QByteArray> attributes;
    QByteArray names(4096, '\0');
    const ssize_t size = ::llistxattr(file.constData(), names.data(), size_t(names.size()));
    for (const QByteArray &name : names.left(std::max<ssize_t>(size, 0)).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        QByteArray value(4096, '\0');
        const ssize_t read = ::lgetxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
        attributes.insert(name, value.left(std::max<ssize_t>(read, 0)));
    }
    return attributes;
}

inline bool setUserAttributes(const QString &path, const QMap<QByteArray, QByteArray> &attributes)
{
    const QByteArray file = QFile::encodeName(path);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        if (::lsetxattr(file.constData(), it.key().constData(), it.value().constData(), size_t(it.value().size()), 0) != 0)
            return false;
    return true;
}
