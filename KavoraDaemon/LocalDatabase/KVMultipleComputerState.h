#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// The machine's multiple-computer list, root's ("MultiplePCStateFilePath"):
// an entry per account, {"EnableMultipleMacBackupKey": "1" when this
// computer's online backups go to a folder of its own on the account, "2"
// or "0" when they go to the account's root, "MultipleMacFolderName": that
// folder, "LocalBackupPath": the name of the drive the account's local
// backups go to}. Its names go into folder paths and engines' argument
// vectors, and windows show them.
namespace KVMultipleComputerState {

// A drive's name as its mount folder gives it.
constexpr int kMaximumDriveNameBytes = 255;

// The folder name of a computer name: a trailing "(n)" goes, and only
// letters, digits, marks, "_" and "-" stay, without leading or trailing
// ones that are neither letter nor digit; empty when nothing is left.
QString getRemoteFolderName(const QString &computerName);

// One folder name: not empty, not "." or "..", no "/", no control
// character.
bool namesOneFolder(const QString &name);

// What became of a change of an account's entry.
enum class Written { Yes, Unreadable, Failed };

// Changes the account's entry of the file: the file is read afresh, the
// entry changed by change (known: the file holds an entry of the
// account), and the file written when the entry changed,
// all under one lock of the process. Every account of the machine has its
// entry there, and its writers run on several threads (the channel's, the
// shared pool's while the storage service renames a device, a dashboard's):
// a writer that wrote back a copy read before its slow step would put every
// other account's entry back as it stood then. A file that cannot be read
// is left as it is (Unreadable); a write that fails says why in *reason.
Written updateEntry(const QString &statePath, const QString &account, const std::function<void(QVariantMap &entry, bool known)> &change,
                    QString *reason = nullptr);

// Records the drive of the account's local backups in its entry; "" when
// it is recorded, else why not (the file is then left as it was). The
// entry's mode and folder name stay as they are: an account that backs up
// at its root keeps doing so. Only an account without an entry gets one
// ("1" and this computer's folder name), and an entry of mode "1" without a
// folder name gets this computer's. The file is written only when the
// entry changed, and never over a file that cannot be read, since every
// account of the machine has its entry there.
QString recordLocalBackupDrive(const QString &statePath, const QString &account, const QString &drive);

} // namespace KVMultipleComputerState
