#pragma once
#include <QString>

// The folder restores go to, kept per account in the file "RestorePath" of
// the account's user folder: the restore page and the scheduler's restore
// tab show and change it, and a scheduled restore reads it.
class KVRestoreDestination
{
public:
    KVRestoreDestination() = delete;

    static QString filePath(const QString &account);
    // The folder in the file; "" when the file is missing or empty.
    static QString read(const QString &account);
    // Writes the folder atomically; false with the reason when it cannot.
    static bool write(const QString &account, const QString &folder, QString *error = nullptr);
    // The drive of the local backup a scheduled restore restores from, kept
    // in the file of the path key "LocalRestoreDestinationDrivePath"; ""
    // (the file removed) when it restores from the account online.
    static QString readSourceDrive(const QString &account);
    static bool writeSourceDrive(const QString &account, const QString &drive, QString *error = nullptr);
    // The path key "DefaultRestoreLocation": a folder in the user's home.
    static QString defaultFolder();
    // Whether the disk a path lies on is attached: true outside the desktops'
    // mount folders (MountTable::userVolumeFolder of the profile's user);
    // below them only while that disk's folder is mounted, so no folder is
    // made in the bare folder of a disk unplugged.
    static bool isParentVolumeExistsForPath(const QString &path);
};
