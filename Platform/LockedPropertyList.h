#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// A property list that several programs read, change and write back (the
// sync details file: the application and the sync engine). Each update
// holds an exclusive lock on a sibling "<file>.lock" from its read to its
// write, so two updates at once never lose one of them.
namespace LockedPropertyList {

// Reads the dictionary, lets change() edit it and writes it back atomically,
// all under the lock. A missing or unreadable file is left as it is (false
// and a message in *error); change() answering false writes nothing.
bool update(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error = nullptr);

// The same for a file that may not exist yet (a per-user state or settings
// file the first writer makes): a missing or empty file starts as an empty
// dictionary and is made readable and writable by its owner alone; one that
// holds something other than a dictionary is still left as it is.
bool updateOrCreate(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error = nullptr);

} // namespace LockedPropertyList
