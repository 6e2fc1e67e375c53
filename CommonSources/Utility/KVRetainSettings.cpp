/*
 * Reads a switch afresh from the property list on each call and compares its text with "1".
 */
#include "CommonSources/Utility/KVRetainSettings.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFileInfo>
#include <QVariantMap>

QString KVRetainSettings::retainSetting(const QString &entry)
{
    const QString path = TRLocalizedString(QStringLiteral("RetainDetailsFile"));
    if (!QFileInfo::exists(path))
        return QString();
    const QVariant value = PropertyList::readFile(path).toMap().value(entry);
    // An entry stored as a number or a boolean gives empty text here, so a numeric 1 leaves its
    // switch off.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool KVRetainSettings::shouldRetainLogs()
{
    return retainSetting(QStringLiteral("ShouldRetainLogs")) == QLatin1String("1");
}

bool KVRetainSettings::shouldRetainCoreOperationFiles()
{
    return retainSetting(QStringLiteral("ShouldRetainCoreOperationFiles")) == QLatin1String("1");
}
