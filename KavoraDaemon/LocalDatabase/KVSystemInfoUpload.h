#pragma once
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"

#include <QString>

#include <optional>

// The computer's backup state as the account's logs folder keeps it: after
// each update of an account, the listing-database job writes a small XML
// report ("<computer>.xml": the used size, the last backup's time and its
// counts) from what the last backup left in the account's upload folder of
// this computer ("BackupTime.txt", "FileCountInfo.plist"), and sends it to
// "/backup_restore_logs_do_not_delete/<computer>" of the account with the
// storage tool. Nothing is written before a backup has left its time.
//
// The upload folder is the daemon's own, below its folder of the account;
// the sign-in details read to reach the account lie in the profile's home
// and are read with the profile's rights.
class KVSystemInfoUpload
{
public:
    KVSystemInfoUpload() = delete;

    // The name chosen for the computer's folder beside other computers on
    // the account ("MultiplePCStateFilePath", when switched on), or empty.
    static QString multiplePCFolderName(const QString &user);
    // The account's folder of this computer on the server, as the upload
    // folders are named: the name chosen for it beside other computers
    // ("MultiplePCStateFilePath"), else the computer's name, without the
    // older form's "_MAC".
    static QString computerFolderName(const QString &user);
    // The report of an upload folder, with the used size in kilobytes for
    // when the counts give none; nothing when no backup left its time there.
    static std::optional<QString> systemInfoReport(const QString &uploadFolder, qint64 sizeKilobytes);
    // The used size of the computer's part of the account (below its folder
    // when it has one, else all), in kilobytes, from the account's listing
    // database; 0 without one.
    static qint64 getRemoteFolderSizeFromLDB(const QString &user);

    // The upload account of the sign-in the profile keeps for the account
    // (its last sign-in, read with the profile's rights); nothing when the
    // profile's last sign-in is of another account.
    static std::optional<ClientOnlineLogController::Setup> uploadSetupFor(const QString &user, const QString &profile,
                                                                          int accountType);

    // Writes the account's report and, unless the computer is kept from
    // uploading, sends it with the sign-in of the profile at the console.
    // False when nothing was sent (no backup time, no matching sign-in, a
    // failed upload), with the reason traced.
    static bool SystemInfoUpdate(const QString &user, const QString &profile, bool deduplicated);
};
