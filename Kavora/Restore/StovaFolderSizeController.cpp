#include "Kavora/Restore/StovaFolderSizeController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/FolderSizeData.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/NoFollowFolder.h"
#include "Kavora/Models/KVSupportFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder-size lines: "folder_size" and "files_count".
constexpr int kFolderSizeColumns = 6;

QString errorCode(const QString &output, const QString &error)
{
    if (error.contains(QLatin1String("account is under maintenance")))
        return QStringLiteral("-2");
    if (error.contains(QLatin1String("account has been cancelled")))
        return QStringLiteral("-3");
    for (const char *gone : {"failed to get the device information", "Invalid device id", "device is deleted/removed."}) {
        if (error.contains(QLatin1String(gone)))
            return QStringLiteral("-4");
    }
    if (output.contains(QLatin1String("encryption verification failed")))
        return QStringLiteral("-5");
    return QStringLiteral("-1");
}

} // namespace

StovaFolderSizeController::StovaFolderSizeController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

QString StovaFolderSizeController::argumentFolder()
{
    // In a private folder of hers: an argument file may hold the proxy's
    // password, and its fixed name in the shared temporary folder could be
    // another user's first. Her runtime folder leaves nothing past her
    // session when the application crashes.
    const QString account = kavora::app::KVSupportFileManager::idFileManager().kavoraUserName();
    const QString own = account.isEmpty() ? QString() : StovaArgumentFile::RunFile::privateFolder();
    return own.isEmpty() ? QString()
                         : QDir::cleanPath(TRLocalizedPath(QStringLiteral("FolderSizeCalculationArgPath"), {own, account}));
}

void StovaFolderSizeController::removeArgumentFolder()
{
    const QString folder = argumentFolder();
    if (folder.isEmpty())
        return;
    const NoFollowFolder work = NoFollowFolder::open(folder);
    if (!work.isValid() || work.owner() != ::geteuid() || !work.removeContents())
        return;
    NoFollowFolder::open(QFileInfo(folder).path()).removeFolder(QFileInfo(folder).fileName());
}

QString StovaFolderSizeController::argumentFilePath() const
{
    const QString folder = argumentFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Args_%1.txt").arg(folderSizeArgumentIndex);
}

void StovaFolderSizeController::startFolderSizeCalculation()
{
    QString path = mFilePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const bool snapshot = !endDateForSnapShot.isEmpty() && !mDeviceId.isEmpty();
    QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                          {QStringLiteral("deviceid"), mDeviceId},
                          {QStringLiteral("enddate"), endDateForSnapShot},
                          {QStringLiteral("filepath"), path}};
    // The folder is the user's own, reached without following a link: no
    // one else may list or enter it.
    const QString argumentFile = argumentFilePath();
    const QString folder = QFileInfo(argumentFile).path();
    const NoFollowFolder work = argumentFile.isEmpty() ? NoFollowFolder() : NoFollowFolder::open(folder, true);
    if (!work.isValid() || work.owner() != ::geteuid() || ::fchmod(work.fd(), 0700) != 0) {
        emit FolderSizeCalculationDidFinishSuccessfully(
            this, folderSizeResult(QString(), QStringLiteral("The folder-size work folder %1 could not be made").arg(folder)));
        return;
    }
    object.insert(QStringLiteral("argumentfile"), argumentFile);
    KVDeviceCommand::run(snapshot ? KVDeviceCommand::FolderSizeSnapshot : KVDeviceCommand::FolderSize, object, mUserDetails,
                         this, [this](const KVDeviceCommand::Result &result) {
                             emit FolderSizeCalculationDidFinishSuccessfully(this, folderSizeResult(result.output, result.error));
                         });
}

QVariantMap StovaFolderSizeController::folderSizeResult(const QString &output, const QString &error)
{
    QVariantMap result;
    if (!error.trimmed().isEmpty())
        result.insert(QStringLiteral("fileSize"), errorCode(output, error));
    // One record for every line; the parser clears it before each.
    FolderSizeData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kFolderSizeColumns) != TRSYNCParser::Parsed)
            continue;
        if (!record.folderSize().isEmpty())
            result.insert(QStringLiteral("fileSize"), record.folderSize());
        if (!record.totalFilesCount().isEmpty())
            result.insert(QStringLiteral("FileCount"), record.totalFilesCount());
    }
    return result;
}

QVariantMap StovaFolderSizeController::localPropertiesRequest(const QString &drive, const QString &itemPath, bool isFile)
{
    return {{QStringLiteral("type"), QStringLiteral("LocalRestoreProperties")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), drive},
                                                 {QStringLiteral("pathForInfo"), itemPath.section(QLatin1Char('/'), 0, -1, QString::SectionSkipEmpty)},
                                                 {QStringLiteral("isFolder"), isFile}}}};
}

QString StovaFolderSizeController::localRequestPath(const QVariantMap &request)
{
    // The drive's top is asked as the empty path; null stands for no request.
    const QString path = request.value(QStringLiteral("data")).toMap().value(QStringLiteral("pathForInfo")).toString();
    return path.isNull() ? QStringLiteral("") : path;
}

bool StovaFolderSizeController::answersLocalRequest(const QVariantMap &answer, const QString &drive, const QString &requestPath)
{
    return !requestPath.isNull() && answer.value(QStringLiteral("Drive")).toString() == drive
           && answer.value(QStringLiteral("pathForInfo")).toString() == requestPath;
}

void StovaFolderSizeController::startLocalFolderSizeCalculation()
{
    if (mLocalDrive.isEmpty() || !mDaemonSender)
        return;
    const QVariantMap request = localPropertiesRequest(mLocalDrive, mFilePath, false);
    mLocalRequestPath = localRequestPath(request);
    mDaemonSender(request);
}

void StovaFolderSizeController::queryFinishedWithOutput(const QVariantMap &answer)
{
    if (!answersLocalRequest(answer, mLocalDrive, mLocalRequestPath))
        return;
    const QString status = answer.value(QStringLiteral("Status")).toString();
    if (status == QLatin1String("Success")) {
        mLocalRequestPath = QString();
        emit FolderSizeCalculationDidFinishSuccessfully(this, answer);
    } else if (status == QLatin1String("Failure")) {
        mLocalRequestPath = QString();
        emit FolderSizeCalculationDidFailWithError(answer.value(QStringLiteral("ErrorMssg")).toString(), this);
    }
}
