#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// The user's settings file keeps one dictionary per account; the programs
// that edit it change their account's entries and keep everything else.
namespace AccountSettingsFile {

// Applies the change to the account's dictionary and writes the file.
// False, with *reason, when the file is there but cannot be read (nothing
// is written over it) or cannot be written.
bool update(const QString &path, const QString &account, const std::function<void(QVariantMap &settings)> &change,
            QString *reason);

} // namespace AccountSettingsFile
