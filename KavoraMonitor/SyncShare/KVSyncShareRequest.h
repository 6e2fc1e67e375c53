#pragma once
#include <QString>

// A request about an item of the Devar Ereze folder that the monitor carries
// out on the web site: share it, or open its folder on the web. A file
// manager's context menu writes it (through KVSyncShare) as a property-list
// array in the user's home, one file per kind; the monitor reads it, deletes
// it and asks the account service for a page signed in for that item.
struct KVSyncShareRequest
{
    enum Kind { Share, OpenOnWeb };

    Kind kind = Share;
    QString account;
    QString password;
    // The item's path inside the Devar Ereze folder, from "/" (the folder
    // itself), as the account's web site names it.
    QString path;
    // Only for Share: the item is a folder.
    bool isFolder = false;

    // The request file of a kind in a home folder.
    static QString filePath(Kind kind, const QString &home);

    // Writes the request file, replacing an earlier one of the same kind
    // (the monitor handles one at a time). False with a message in *error.
    bool write(const QString &home, QString *error) const;

    // Reads a request file. False, with a message in *error, for a file
    // that is missing or is not a request of that kind.
    static bool read(Kind kind, const QString &home, KVSyncShareRequest *request, QString *error);

    // The request for a local item of the signed-in account of the home
    // folder: its credentials from the kept sign-in, its path taken
    // relative to the account's Devar Ereze folder (a file to open on the
    // web stands for its folder). False, with a message
    // for the user in *error, when no account is signed in, sync has no
    // folder or the item is not inside it.
    static bool forLocalItem(Kind kind, const QString &home, const QString &localPath, KVSyncShareRequest *request,
                             QString *error);
};
