#pragma once
#include <QByteArray>
#include <QString>

// Log files the root daemon writes into a user's folders belong to that
// user: each folder it creates gets mode 0700 and the owner of the folder it
// was made in, each file it writes mode 0600 and the owner of its folder.
// The folders are the user's to change at any moment, so every access goes
// from a checked folder descriptor and never follows a link (NoFollowFolder);
// owner and mode are set on the descriptor written through.
class LogFileOwnership
{
public:
    // Creates the folder and its missing parents; true when it exists.
    static bool makeFolder(const QString &folder);
    // Replaces a file whole (its folder is made when missing).
    static bool writeFile(const QString &path, const QByteArray &data);
    // Adds to the end of a file, made when missing.
    static bool appendToFile(const QString &path, const QByteArray &data);
    // A file's bytes; false when it is missing or not a plain file of its folder.
    static bool readFile(const QString &path, QByteArray *data);
};
