#pragma once
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Where a classic run's files go on the account. An account that several
// computers back up to keeps each computer's files in a folder of its own
// ("EnableMultipleMacBackupKey" "1" in the machine's multiple-computer
// list, root's); any other account takes them at its root, as a restore
// reads them. The folder name is checked before it goes into an engine's
// argument vector: it comes from a list that the computer-name request and
// the dashboard write, and must name one folder below the module.
namespace KVClassicDestination {

struct Folder
{
    // "" for the account's root, else "/" and the computer's folder.
    QString remotePath;
    // Why the run cannot go anywhere; empty when it can.
    QString refused;
};

// The account's root listing decides, once, how the account is used: no
// entries, or one ending with "_MAC", make this computer back up into its
// own folder ("1" and its folder name), older root-level backups keep it at
// the root ("2"). The list is written back either way.
Folder remoteListingRoot(const QByteArray &reply, const QString &account, const QString &statePath,
                         const QString &computerName);

// The root listing of the account, or nothing when it could not be had.
using RootListing = std::function<std::optional<QByteArray>()>;

// An account without an entry is probed with its root listing (when one is
// given); a probe that fails leaves the list as it is and the run at the
// root. An enabled entry without a folder name is given this computer's
// folder name, and the list is written back with it, so that every later
// run of this computer and its restores use the same folder.
Folder forAccount(const QString &account, const QString &statePath, const RootListing &probe = {},
                  const QString &computerName = QString());

} // namespace KVClassicDestination
