#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// A property list that several programs read, change and write back (the
// sync details file: the application and the sync engine). Each update
// holds an exclusive lock on a sibling "<file>.lock" from its read to its
// write, so two updates at once never lose one of them.
namespace LockedPropertyList {

// Whether an update waits for the disk to hold the new file. A state file
// rewritten at every change of what a program does (which nothing needs
// after a power loss: its writer sets it again when it starts) is replaced
// just as atomically without the wait, which under heavy writing elsewhere
// on the disk takes up to seconds per update.
enum class Durability { Synced, Unsynced };

// Reads the dictionary, lets change() edit it and writes it back atomically,
// all under the lock. A missing or unreadable file is left as it is (false
// and a message in *error); change() answering false writes nothing.
bool update(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error = nullptr);

// The same for a file that may not exist yet (a per-user state or settings
// file the first writer makes): a missing or empty file starts as an empty
// dictionary and is made readable and writable by its owner alone; one that
// holds something other than a dictionary is still left as it is.
bool updateOrCreate(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error = nullptr,
                    Durability durability = Durability::Synced);

} // namespace LockedPropertyList
