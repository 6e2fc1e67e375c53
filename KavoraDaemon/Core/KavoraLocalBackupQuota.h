#pragma once
#include <QString>

#include <optional>

// The used space of a profile's local backup: the bytes its local-backup
// database says the destination holds for the account (the apparent sizes
// of the files backed up, as `du --apparent-size` counts them). The figure
// is kept in the profile's "LocalDriveUsedSpace" file and, when the
// account's "localBackup" marker asks for it, reported once to the account
// web service ("update_local_backup_info"), through the proxy check; a
// failed report stamps "LocalBackupUsedSpace" with its time.
class KavoraLocalBackupQuota
{
public:
    // user may be empty: the profile's last signed-in account then. An
    // account other than that one is refused with a trace line. accountType
    // is the registry's type of the account (1 and 2 keep a database per
    // computer; this computer's is measured).
    static void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile, int accountType);

    // The database folder of the account's local backup on its destination;
    // empty without a destination.
    static QString localDatabaseFolder(const QString &account, const QString &home, int accountType);
    // Stores and reports a measured size (bytes).
    static void folderSizeCalculationDidFinish(const QString &account, const QString &profile, qint64 size);
};
