#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <sys/types.h>

// The machine's multiple-computer list, root's ("MultiplePCStateFilePath"):
// an entry per account, {"EnableMultipleMacBackupKey": "1" when this
// computer's online backups go to a folder of its own on the account, "2"
// or "0" when they go to the account's root, "MultipleMacFolderName": that
// folder, "LocalBackupPath": the name of the drive the account's local
// backups go to}. Its names go into folder paths and engines' argument
// vectors, and windows show them.
//
// It names every account of the machine with its computer folder and drive:
// it is root's alone (0600), and each user's programs read her own part of
// it (PerUserRecord), the entries of the accounts she holds, which root
// writes with every change and at its start.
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

// The file's state; an empty one when there is no file, nothing when the
// file cannot be read (kUnreadable says so).
std::optional<QVariantMap> read(const QString &statePath);
inline const QString kUnreadable = QStringLiteral("The computer names could not be read.");

// The one way the daemon's writers (the classic destination, the
// computer-name requests, the dashboard) change the file: under one lock
// for them all, the file is read, edit changes the state (answering "" to
// keep its change, else why not), and the file is written when the state
// changed. A writer that waits for something else (the storage service)
// waits before it calls this, so that it writes over nothing recorded in
// the meantime. A file that cannot be read is never written over, since
// every account of the machine has its entry there. "" when done, else why
// not (unwritten, when given, with its "%1" the write's reason); *after,
// when given, is the state as the file holds it then.
QString change(const QString &statePath, const std::function<QString(QVariantMap &state)> &edit,
               const QString &unwritten = QString(), QVariantMap *after = nullptr);

// The accounts each Linux user holds as the daemon's record says
// (KVChannelAccounts::holdings): she may read their entries. Set once at the
// daemon's start; with none set, the parts are left as they are.
using Readers = std::function<QHash<uid_t, QStringList>()>;
void setReaders(Readers readers);

// Writes each user's part of the file anew from the file as it stands
// (under change()'s lock): for when the holders of an account changed (a
// sign-in recorded, a user taken off an account) and at the start. False
// when the file cannot be read (its parts are left as they were) or a part
// could not be written.
bool shareParts(const QString &statePath);

// The mount folder of a drive the account's local backups may go to, named
// by its folder's name (the root volume is none); empty when the name is no
// drive's name or no mounted volume has it, and *refusal says which.
QString mountedVolume(const QString &drive, QString *refusal);

// Records the drive of the account's local backups in its entry, only when
// it names a mounted volume (mountedVolume's refusal otherwise); "" when it
// is recorded, else why not (the file is then left as it was). The
// entry's mode and folder name stay as they are: an account that backs up
// at its root keeps doing so. Only an account without an entry gets one
// ("1" and this computer's folder name), and an entry of mode "1" without a
// folder name gets this computer's. The file is written only when the
// entry changed (change() above); *after, when given, is the state then.
QString recordLocalBackupDrive(const QString &statePath, const QString &account, const QString &drive,
                               QVariantMap *after = nullptr);

} // namespace KVMultipleComputerState
