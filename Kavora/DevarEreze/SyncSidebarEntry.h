#pragma once
#include <QString>

// The Devar Ereze folder in the side bar of the desktop's file manager: the
// user's bookmarks file ("FileManagerBookmarksPath", one "URI[ label]" a
// line). The folder is one entry, the first; an entry is the folder's when
// its name (its label, else the last part of its path) begins with
// "<ApplicationName>-Sync" or "Zozor-Overi". Other bookmarks stay as they
// are. Window's thread only.
namespace SyncSidebarEntry {

QString bookmarksPath();
bool isExistFolderInSlideBar();
void removeFolderFromSideBar();
// Replaces the entries by one for the folder, put first, and gives the
// folder the product's icon, when the folder bears one of the names and
// exists; otherwise only removes them.
void displayFolderOnSidebar(const QString &folder);
// The product's icon (by its theme name) as the folder's own, in the file
// managers that read the desktop's file metadata, set through "gio"; false
// where the desktop has no gio or no metadata store: the folder then keeps
// the plain icon, and nothing else changes.
bool setFolderIcon(const QString &folder);

} // namespace SyncSidebarEntry
