#include "CommonSources/SettingsPanes/AccountSettingsFile.h"

#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AccountSettingsFile {

// The application, the monitor and the daemon all change this file: each
// change holds the file's lock from its read to its write, so that one
// program's change never writes back over another's made in between.
bool update(const QString &path, const QString &account, const std::function<void(QVariantMap &settings)> &change,
            QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool read = false;
    QString error;
    const bool stored = LockedPropertyList::updateOrCreate(
        path,
        [&](QVariantMap &all) {
            read = true;
            QVariantMap settings = all.value(account).toMap();
            change(settings);
            all.insert(account, settings);
            return true;
        },
        &error);
    const bool unreadable = !stored && !read && (QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    if (reason && !stored)
        *reason = unreadable ? TRLocalizedString(QStringLiteral("The settings file %1 could not be read; nothing was changed.")).arg(path)
                             : error;
    return stored;
}

} // namespace AccountSettingsFile
