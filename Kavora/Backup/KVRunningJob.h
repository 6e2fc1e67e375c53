#pragma once
#include <QVariantMap>

// A record of the daemon's running-jobs list by the kind of work it is, the
// one reading every page and the shell share. Operation types 2 and 3
// restore; 0 and 1 back up, and the detailed type tells where: 0 online
// (or to a drive under operation type 1, as a classic job's record keeps
// it), 1 to a network drive, 8 and 9 to a drive or a Wi-Fi device. Any
// other pair is of no kind the application knows.
class KVRunningJob
{
public:
    enum class Kind { OnlineBackup, NetworkDriveBackup, DriveBackup, Restore, Other };

    static Kind kindOf(const QVariantMap &record);
};
