#pragma once
#include <QString>

// What the storage tool's error text says about why it failed.
namespace StorageToolFailure {

// The tool could not reach the service at all (its own texts, compared
// exactly): the request itself may well succeed later.
bool isNetworkFailure(const QString &error);

} // namespace StorageToolFailure
