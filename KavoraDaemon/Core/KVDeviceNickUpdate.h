#pragma once
#include <QString>

// A deduplicating account keeps this computer as a device of the storage
// service, whose nickname is the computer's name there: a new name is
// told to the service with the storage tool ("--nick-update") before it is
// kept here. The tool runs with the profile's rights, its secrets in files
// of a work folder only that user reads (KVAccountToolRun).
namespace KVDeviceNickUpdate {

// Empty when the service took the name for the account's device, else why
// not. Blocks while the tool runs, and while another rename's run ends.
QString invokeMPCNameUpdateCommand(const QString &name, const QString &account, const QString &profile);

} // namespace KVDeviceNickUpdate
