#pragma once
#include <QString>

// One file change inside the watched folders, as the change capture hands it
// on. Types: 0 created, 1 deleted, 2 status changed, 4 content modified,
// 7 folder created; a rename is 3 when both ends are watched, 11 when only
// the new path is (moved in), 12 when only the old path is (moved out).
// 999: the kernel lost changes; everything watched must be looked at again.
struct FSData
{
    enum Type {
        Created = 0,
        Deleted = 1,
        StatusChanged = 2,
        Renamed = 3,
        ContentModified = 4,
        FinderInfoChanged = 6, // not reported on Linux
        FolderCreated = 7,
        ExtendedAttributeModified = 9, // reported as a status change on Linux
        MovedIntoWatchList = 11,
        MovedOutOfWatchList = 12,
        DroppedEvents = 999,
    };

    // A path whose bytes are not UTF-8 is carried in its readable form
    // ("\xFF" for a stray byte) and flagged: that text names no item on
    // disk and must never be used as a path.
    QString path1;
    QString path2; // empty except for renames
    bool path1NotUtf8 = false;
    bool path2NotUtf8 = false;
    int type = Created;
    bool isFolder = false; // as the kernel reported the item
};
