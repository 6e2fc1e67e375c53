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
// Replaces the entries by one for the folder, put first, when the folder
// bears one of the names and exists; otherwise only removes them.
void displayFolderOnSidebar(const QString &folder);

} // namespace SyncSidebarEntry
