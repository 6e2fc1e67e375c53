#pragma once
#include <QString>
#include <QStringList>

// The mode of what a classic restore wrote, made the least its owner needs:
// a copy that came back with the mode it was stored with (group or others
// allowed to write it, set-id bits) keeps only its owner's write right.
// The restored items are the profile's user's already (the engines wrote
// them with that user's rights), so no owner is changed; the files are
// opened with the user's rights and without following a link at their
// last component, and changed through the descriptor (fchmod), so a link
// or a file put in a restored item's place changes nothing of anyone else.
namespace StovaRestorePermissions {

// What no restored item keeps.
constexpr unsigned kDroppedBits = 06022; // set-user-id, set-group-id, group and others' write

// For each restored file (absolute paths below the restore location):
// the number of items changed.
int changeRestoreLocationPermission(const QString &profile, const QString &location, const QStringList &files);

} // namespace StovaRestorePermissions
