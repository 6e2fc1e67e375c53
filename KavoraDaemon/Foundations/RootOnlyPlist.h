#pragma once
#include <QString>
#include <QVariant>

// Property lists of the daemon's own folder that hold what no other user may
// read (credentials, who may act for which account): the file is made, or
// kept, mode 0600 and owned by root before the new contents go in, and the
// atomic replacement keeps both, so the contents never lie in a file others
// may read, not even for a moment. A link at the name is refused.
namespace RootOnlyPlist {

// Why the value was not written; empty when it was.
QString write(const QString &path, const QVariant &value);

// Whether the file at path is one the daemon may trust: a regular file (not
// a link) of the daemon's own user that nobody else may write.
bool isTrusted(const QString &path);

} // namespace RootOnlyPlist
