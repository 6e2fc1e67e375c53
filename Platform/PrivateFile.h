#pragma once
#include <QByteArray>
#include <QString>

// Settings that replace built-in secrets are only believed when nobody but
// this process's user can have written or read them.
namespace PrivateFile {

// True when path is a regular file (a symbolic link is not followed) owned by
// the effective user with no group or other permission bits. Otherwise false,
// with a short reason when one is asked for.
bool isTrusted(const QString &path, QString *reason = nullptr);

// Writes data to path atomically, readable and writable by its owner alone
// from the first byte on (a new file made 0600, owned by its folder's owner
// as NoFollowFolder makes files, is renamed over the name). A symbolic link at path is refused, not
// followed; a hard link there is replaced, never written through. The
// folder must exist. False, with the file as it was, when it cannot.
bool write(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace PrivateFile
