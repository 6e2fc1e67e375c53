#pragma once
#include "KavoraDaemon/LocalDatabase/KVServerListing.h"

#include <QString>

// Fetches the final listing file ("filelist_final.ldb") that an older-type
// account's server has written, with the rsync-style client from the
// account's "travine" module: through the login tunnel while SSL is chosen,
// else straight to the server's port.
//
// The client runs as the unprivileged user the tunnel runs as, in a fresh
// folder of that user's under /tmp that holds its list, error and cancel
// files and what it fetches: the server's answer never lands in a folder
// root trusts. Root then reads the file it fetched through the folder's
// descriptor, a regular file only (no link), and copies it into the
// listing's work folder. The password reaches the client's environment
// alone.
class KavoraListingDownload
{
public:
    KavoraListingDownload() = delete;

    // KVServerListing::Fetch: the file goes to target.
    static bool fetch(const KVServerListing::Account &account, const QString &target, QString *error);
};
