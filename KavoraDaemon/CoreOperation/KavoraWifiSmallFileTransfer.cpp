#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"

#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/Utility/TRUtility.h"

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

KavoraOperationErrorDataModel KavoraWifiSmallFileTransfer::fileFailure(const KavoraCoreOperationProgressModel &file,
                                                                       const QString &reason)
{
    KavoraOperationErrorDataModel failure;
    failure.FailureType = KavoraOperationErrorTexts::Failure;
    // The tool names the file by its full path without the first "/".
    failure.errorFileName = QDir::cleanPath(QLatin1Char('/') + file.filename);
    // The session log shows the description alone: it names the file.
    failure.errorDescription = QStringLiteral("Error Info: [%1] %2 Reason : %3")
                                   .arg(TRUtility::getSessionLogTime().toUpper(), failure.errorFileName, reason);
    return failure;
}
