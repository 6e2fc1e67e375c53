#include "KavoraWifiSmallFileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QLatin1String kStagingAreaName("TempWifzAravevLocation");
} // namespace

QString KavoraWifiSmallFileTransfer::stagingFolderFor(const QString &userFolder, const QString &destinationForEngine)
{
    return QDir::cleanPath(QStringLiteral("%1/%2/%3")
                               .arg(userFolder, kStagingAreaName, QFileInfo(QDir::cleanPath(destinationForEngine)).fileName()));
}

void KavoraWifiSmallFileTransfer::removeStagingArea(const QString &stagingFolder)
{
    const QFileInfo area(QFileInfo(QDir::cleanPath(stagingFolder)).path());
    if (stagingFolder.isEmpty() || area.fileName() != kStagingAreaName)
        return;
    if (area.isDir() && !area.isSymLink())
        QDir(area.filePath()).removeRecursively();
    else if (area.isSymLink())
        QFile::remove(area.filePath());
}

void KavoraWifiSmallFileTransfer::emptyStagingFolder(const QString &path)
{
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink())
        QDir(path).removeRecursively();
    else if (existing.exists() || existing.isSymLink())
        QFile::remove(path);
    QDir().mkpath(path);
}
