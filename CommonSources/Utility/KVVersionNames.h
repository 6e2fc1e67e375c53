#pragma once
#include <QString>

// How the storage tool names a stored version of a file, which version a
// folder's earlier state holds of each of its files, and which names a
// search of a folder may give: the daemon's restores, the sync engine and
// the versions tool all ask for versions, and each must ask for the same.
class KVVersionNames
{
public:
    KVVersionNames() = delete;

    // The server keeps this many versions of a file before its current one.
    static constexpr qint64 kKeptEarlierVersions = 29;

    // The stored name of one version: the name, "_TRVER" and the version
    // with at least three digits ("a.txt_TRVER007", "a.txt_TRVER012",
    // "a.txt_TRVER1234").
    static QString versionedName(const QString &name, qint64 version);

    // The version to take of a file whose current version is currentVersion
    // when its folder is restored as it stood versionsBack versions ago
    // (1 is the state before the current one): currentVersion less
    // versionsBack. 0, the current copy, when the file has not that many
    // versions (it has not changed since) or versionsBack is 0 or farther
    // back than the server keeps.
    static qint64 versionAtFolderState(qint64 currentVersion, qint64 versionsBack);

    // Why a name found by searching a folder may not be restored from that
    // folder: it is the folder itself or does not lie below it ("/Docsx/a"
    // for "/Docs"); empty when it does.
    static QString belowFolderRefusal(const QString &name, const QString &folder);
};
