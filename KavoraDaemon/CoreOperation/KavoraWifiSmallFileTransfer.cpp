#include "KavoraWifiSmallFileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString KavoraWifiSmallFileTransfer::stagingFolderFor(const QString &userFolder, const QString &destinationForEngine)
{
    return QDir::cleanPath(QStringLiteral("%1/TempWifzAravevLocation/%2")
                               .arg(userFolder, QFileInfo(QDir::cleanPath(destinationForEngine)).fileName()));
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
