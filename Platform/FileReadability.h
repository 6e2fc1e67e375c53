#pragma once
#include <QString>

#include <sys/types.h>

// Whether the calling thread's file-system identity may read an item: a
// file it may open for reading, a folder it may list and enter. The kernel
// decides (ACLs included) for the thread's fsuid, so root that has taken a
// profile's rights gets that user's answer.
namespace FileReadability {

// False only when the item exists and is refused: a path that is gone is
// the backup's to report, not a matter of rights. A folder above the item
// that may not be entered refuses it too.
bool canBeRead(const QString &path);

// Why the user uid cannot read the item, as a sentence a person acts on:
// the owner's and the mode's part in it, or the closed folder above it.
QString whyUnreadable(const QString &path, uid_t uid);

} // namespace FileReadability
