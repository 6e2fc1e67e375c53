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
    // user may be empty: the profile's last signed-in account then, when
    // the daemon saw the profile's user sign in to it. An account other than
    // the last signed-in one is refused with a trace line. The profile's
    // files are read with its user's rights. Blocking: the report waits on
    // the web service.
    static void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile);

    // The database folder of the account's local backup on the destination
    // the profile's file names (read with the profile's rights); empty, with
    // the reason, without one. accountType is the registry's type of the
    // account (1 and 2 keep a database per computer; this computer's is
    // measured).
    static QString localDatabaseFolder(const QString &account, const QString &profile, int accountType, QString *error);
    // Stores and reports a measured size (bytes).
    static void folderSizeCalculationDidFinish(const QString &account, const QString &profile, qint64 size);
};
