#include "CommonSources/SettingsPanes/AccountSettingsFile.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AccountSettingsFile {

bool update(const QString &path, const QString &account, const std::function<void(QVariantMap &settings)> &change,
            QString *reason)
{
    const QVariant stored = PropertyList::readFile(path);
    if (QFile::exists(path) && stored.typeId() != QMetaType::QVariantMap) {
        *reason = TRLocalizedString(QStringLiteral("The settings file %1 could not be read; nothing was changed.")).arg(path);
        return false;
    }
    QVariantMap all = stored.toMap();
    QVariantMap settings = all.value(account).toMap();
    change(settings);
    all.insert(account, settings);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::writeFile(path, all, reason);
}

} // namespace AccountSettingsFile
