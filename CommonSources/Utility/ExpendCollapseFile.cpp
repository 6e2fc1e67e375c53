/*
 * Keeps a few flags in a property-list dictionary, where write() merges the given keys over the
 * stored ones and flag() turns a stored text into a bool.
 */
#include "CommonSources/Utility/ExpendCollapseFile.h"

#include "Platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>

const QString ExpendCollapseFile::kMappedDriveSelected = QStringLiteral("IsMappedDriveSelectedForBackup");
const QString ExpendCollapseFile::kExpanded = QStringLiteral("IsExpanded");

bool ExpendCollapseFile::exists() const
{
    // A link whose target is gone fails exists(), yet still occupies the path, so it counts as
    // there.
    const QFileInfo info(mPath);
    return !mPath.isEmpty() && (info.exists() || info.isSymLink());
}

QVariantMap ExpendCollapseFile::read() const
{
    return mPath.isEmpty() ? QVariantMap() : PropertyList::readFile(mPath).toMap();
}

std::optional<bool> ExpendCollapseFile::flag(const QString &key) const
{
    const QVariantMap values = read();
    if (!values.contains(key))
        return std::nullopt;
    return boolValue(values.value(key).toString());
}

bool ExpendCollapseFile::write(const QVariantMap &flags) const
{
    if (mPath.isEmpty())
        return false;
    const QVariant stored = PropertyList::readFile(mPath);
    if (exists() && stored.typeId() != QMetaType::QVariantMap) {
        const QString aside = mPath + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an earlier set-aside copy has to go first; only the
        // latest is kept.
        QFile::remove(aside);
        if (!QFile::rename(mPath, aside))
            return false;
    }
    // Empty when the file was missing or has just been moved aside, so the given flags then stand
    // alone.
    QVariantMap values = stored.toMap();
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        values.insert(it.key(), it.value());
    return PropertyList::writeFile(mPath, values);
}

bool ExpendCollapseFile::boolValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Only the first character decides: " yes" and "10" are true, "0" and "NO" false.
    const QChar first = trimmed.front().toUpper();
    return first == QLatin1Char('Y') || first == QLatin1Char('T') || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
}
