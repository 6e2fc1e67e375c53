#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The account's files and settings that the backup views read: where the
// application files of the signed-in account lie, the account's settings
// entries, and the lists of what the file tree hides or marks.
namespace BackupSetFiles {

// An application file of the account (a key of the key resource whose
// value starts with the home folder, or an absolute one).
QString pathForApplicationFile(const QString &key, const QString &account);

// Hidden files are shown when the account's settings say so
// ("ShowHiddenFilesKey ", with its trailing blank).
bool showHiddenFiles(const QString &account);
// Whether the account's backups leave hidden files out (the default).
bool excludesHiddenFiles(const QString &account);
// The folders and files the account's settings exclude by path.
QStringList excludedPaths(const QString &account);
// The system folders hidden at the top of a volume, unless the marker file
// "ExcludeSystemFilePath" exists.
QStringList systemNames();
// The settings file that holds the account's exclusion entries: the one
// the daemon builds its exclusion rules from.
QString exclusionSettingsPath();
// The paths of the account's exclusion entries (the settings dictionary
// named) whose value is set.
QStringList exclusionEntries(const QString &account, const QString &dictionaryName, bool exactlyOne);
// Sets one exclusion entry (1 excluded, 0 listed but not excluded),
// keeping everything else of the file. A file that exists but cannot be
// read is left alone (false).
bool writeExclusionEntry(const QString &account, const QString &dictionaryName, const QString &path, int status);
// The dashboard's lock of a setting ("exclude", "Default BackupSet"):
// set when the account's lock file holds the key with a true value.
bool isLockedByAdministrator(const QString &account, const QString &key);
// The enumeration of a deduplicating account may run (its status is not "0").
bool checkDedupStatusFromPlist(const QString &account);
// A deduplicating account's enumeration status file, made with the status
// "1" (deduplication active) when it does not exist yet; one the daemon
// wrote stays as it is. False when it could not be written.
bool writeDedupStatusInPlist(const QString &account);

// Reads a property-list dictionary; empty when missing or unreadable.
QVariantMap readDictionary(const QString &path);
QStringList readArray(const QString &path);

} // namespace BackupSetFiles
