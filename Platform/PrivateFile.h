#pragma once
#include <QString>

// Settings that replace built-in secrets are only believed when nobody but
// this process's user can have written or read them.
namespace PrivateFile {

// True when path is a regular file (a symbolic link is not followed) owned by
// the effective user with no group or other permission bits. Otherwise false,
// with a short reason when one is asked for.
bool isTrusted(const QString &path, QString *reason = nullptr);

} // namespace PrivateFile
