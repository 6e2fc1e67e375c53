#pragma once
#include <QString>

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

// An enabled entry without a folder name is given "MYMAC_MAC", and the list
// is written back with it, so that every later run of this computer and
// its restores use the same folder.
Folder forAccount(const QString &account, const QString &statePath);

} // namespace KVClassicDestination
