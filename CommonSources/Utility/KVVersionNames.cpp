#include "CommonSources/Utility/KVVersionNames.h"

QString KVVersionNames::versionedName(const QString &name, qint64 version)
{
    return name + QStringLiteral("_TRVER%1").arg(version, 3, 10, QLatin1Char('0'));
}

qint64 KVVersionNames::versionAtFolderState(qint64 currentVersion, qint64 versionsBack)
{
    if (versionsBack < 1 || versionsBack > kKeptEarlierVersions)
        return 0;
    const qint64 version = currentVersion - versionsBack;
    return version >= 1 ? version : 0;
}

QString KVVersionNames::belowFolderRefusal(const QString &name, const QString &folder)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!name.startsWith(base) || name.size() == base.size())
        return QStringLiteral("The name does not lie below the searched folder %1 and would lead out of the "
                              "restore destination.")
            .arg(folder);
    return QString();
}
