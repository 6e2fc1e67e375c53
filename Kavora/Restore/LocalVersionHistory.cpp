#include "Kavora/Restore/LocalVersionHistory.h"

#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Restore/StovaVersionHistoryController.h"

#include <QDateTime>

namespace {

QString versionField(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The daemon's item path has no "/" in front.
QString daemonItemPath(const QString &path)
{
    QString item = path;
    while (item.startsWith(QLatin1Char('/')))
        item.remove(0, 1);
    return item;
}

} // namespace

QVariantMap LocalVersionHistory::startVersionHistory(const QString &drive, const QString &filePath)
{
    mDrive = drive;
    mFilePath = daemonItemPath(filePath);
    mWaiting = true;
    return {{QStringLiteral("type"), QStringLiteral("LocalRestoreVersions")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), mDrive}, {QStringLiteral("FilePath"), mFilePath}}}};
}

bool LocalVersionHistory::takeAnswer(const QVariantMap &answer)
{
    if (!mWaiting || versionField(answer, "Drive") != mDrive || versionField(answer, "FilePath") != mFilePath)
        return false;
    mWaiting = false;
    return true;
}

QVariantList LocalVersionHistory::versionsOfAnswer(const QVariantMap &answer, const QString &filePath, QString *error)
{
    if (versionField(answer, "Status") != QLatin1String("Success")) {
        *error = versionField(answer, "Reason").isEmpty() ? QStringLiteral("The daemon gave no versions.") : versionField(answer, "Reason");
        return {};
    }
    QVariantList versions;
    for (const QVariant &value : answer.value(QStringLiteral("Versions")).toList()) {
        const QVariantMap version = value.toMap();
        bool numbered = false;
        const qint64 number = version.value(QStringLiteral("fileVersion")).toLongLong(&numbered);
        // A row without a version number could not be restored as one.
        if (!numbered)
            continue;
        const qint64 bytes = version.value(QStringLiteral("SizeinBytes")).toLongLong();
        versions.append(QVariantMap{{QStringLiteral("fileVersion"), QString::number(number)},
                                    {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(bytes)},
                                    {QStringLiteral("sizeInBytes"), bytes},
                                    {QStringLiteral("modificationDate"), StovaVersionHistoryController::monthFirstDate(versionField(version, "LMD"))},
                                    {QStringLiteral("FileName"), filePath},
                                    {QStringLiteral("mpcName"), versionField(version, "mpcName")}});
    }
    if (versions.isEmpty())
        *error = QStringLiteral("The drive's backup holds no version of %1.").arg(filePath);
    return versions;
}
