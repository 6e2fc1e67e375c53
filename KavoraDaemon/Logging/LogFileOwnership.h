#pragma once
#include <QString>

// Log files the root daemon writes into a user's folders belong to that
// user: each folder it creates gets mode 0700 and the owner of the folder it
// was made in, each file it writes mode 0600 and the owner of its folder.
// Run as an ordinary user, only the modes are set.
class LogFileOwnership
{
public:
    // Creates the folder and its missing parents; true when it exists.
    static bool makeFolder(const QString &folder);
    // Gives a file the owner of its folder and mode 0600.
    static void adoptFolderOwner(const QString &file);
};
