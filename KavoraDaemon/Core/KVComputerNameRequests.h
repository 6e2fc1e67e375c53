#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// The settings tab's computer name requests ("ComputerName"). The name is
// the folder this computer's backups have on the account; it lives in the
// machine's multiple-computer file, root's, an entry per account, so the
// application reads and changes it through the daemon, for the account of
// the connection's binding only.
//
// Request data: "Action" ("Get", "Save" or "LocalBackupPath") and, to save,
// "Name" (at most 64 characters); "LocalBackupPath" records, in the same
// entry, the name of the drive the account's local backups go to (the
// request's "LocalBackupPath": the folder name, of at most 255 bytes and no
// control character, of a mounted volume), with the entry's mode and folder
// name kept
// (KVMultipleComputerState::recordLocalBackupDrive). A typed name's last
// word in parentheses ("(2)") goes; the rest keeps
// letters, digits and marks of any script, "_", "-" and the en dash, with
// neither end other than a letter or digit, so it can never name another
// folder; a name that keeps nothing becomes the computer's own name.
// Answer data: the "Action", "Status" ("Success" or "Failed"), on failure
// "Reason", on success "Name" (as stored, or the computer's own name when
// nothing is stored).
namespace KVComputerNameRequests {

inline const QString kMessageName = QStringLiteral("ComputerName");
constexpr int kMaximumLength = 64;

// deduplicated: the account keeps its computer as a device of the
// deduplicating server, whose nickname the storage tool changes; the name
// is kept here only once renameDevice (given the cleaned name) answered
// with no refusal, and is refused without it.
QVariantMap answer(const QVariantMap &request, const QString &account, bool deduplicated, const QString &statePath,
                   const std::function<QString(const QString &name)> &renameDevice = {});

} // namespace KVComputerNameRequests
