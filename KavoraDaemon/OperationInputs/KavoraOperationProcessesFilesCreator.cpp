#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"

#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Whether something exists at the path as the profile's user sees it. An
// item the user cannot reach counts as present: the walk reports it.
bool existsForUser(const KVProfileAccess &access, const QString &path)
{
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return true;
    struct stat info;
    if (::stat(path.toUtf8().constData(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

QString listText(const QStringList &paths)
{
    return QLatin1Char('(') + paths.join(QLatin1String(", ")) + QLatin1Char(')');
}

} // namespace

KavoraOperationProcessesFilesCreator::KavoraOperationProcessesFilesCreator()
    : mExcludeController(std::make_unique<KavoraOperationFileExcludeController>())
{
}

KavoraOperationProcessesFilesCreator::~KavoraOperationProcessesFilesCreator() = default;

void KavoraOperationProcessesFilesCreator::initializeExcludeController()
{
    mExcludeController->setUserName(mUserName);
    mExcludeController->setProfileName(mProfileName);
    mExcludeController->initializeExcludeDictionary();
}

void KavoraOperationProcessesFilesCreator::writeTraceWithString(const QString &text, bool shouldWriteImmediately) const
{
    const auto operation = operationData();
    const QString name = operation ? operation->operationNameForTrace() : QString();
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("[%1] %2 ").arg(name, text),
                                                                  shouldWriteImmediately);
}

QString KavoraOperationProcessesFilesCreator::listFilePath(const QString &folder, const QString &name, quint64 index)
{
    return QStringLiteral("%1/%2_%3").arg(folder, name, QString::number(index));
}

void KavoraOperationProcessesFilesCreator::writeFileForEngineWithFileList(const QStringList &paths, quint64 index,
                                                                          const QString &name)
{
    mTotalFilesWriteIntoInputFile += quint64(paths.size());
    writeTraceWithString(QStringLiteral("%1_%2 number of inputFile %3").arg(name).arg(index).arg(paths.size()), true);
    const QString path = listFilePath(mPathForOperationFolder, name, index);
    QString error;
    if (!writeWorkingFile(path, paths.join(QLatin1Char('\n')).toUtf8(), &error))
        writeTraceWithString(QStringLiteral("Error occured while creating file list: %1 error:%2").arg(path, error),
                             true);
    if (mDelegate)
        mDelegate->didCreateFileWithIndex(index, cummulativeStatics(), name);
}

bool KavoraOperationProcessesFilesCreator::writeWorkingFile(const QString &path, const QByteArray &data,
                                                            QString *error) const
{
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(mProfileName);
    const bool written = owner.error().isEmpty()
                         && owner.writeAsTool([&] { return AtomicFile::writeWorkingFile(path, data, error); });
    if (!written && error && error->isEmpty())
        *error = owner.error().isEmpty() ? QStringLiteral("the profile's file rights could not be taken") : owner.error();
    return written;
}

void KavoraOperationProcessesFilesCreator::checkForMissingBackupsetContent()
{
    mMissingFileBackupsetContent.clear();
    mMissingFolderBackupsetContent.clear();
    const auto operation = operationData();
    if (!operation)
        return;
    const int type = operation->operationType();
    const bool networkDrive = type == KavoraOperationDataModel::OnlineBackup && operation->operationDetailedType() == 1;
    QStringList sizeListFolders;
    QStringList candidates;
    if (type == KavoraOperationDataModel::OnlineBackup && !networkDrive)
        candidates = backupSetSizeListEntries(&sizeListFolders);
    else if (type == KavoraOperationDataModel::LocalBackup || networkDrive)
        candidates = mOperationSet;
    else
        return;
    const bool fromSizeList = !networkDrive && type == KavoraOperationDataModel::OnlineBackup;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    for (const QString &path : std::as_const(candidates)) {
        if (existsForUser(access, path))
            continue;
        if (mExcludeController->isPathExcluded(path)) {
            sendExtraDataKey(QStringLiteral("EDExcludeDuringEnumeration"));
            continue;
        }
        const bool folder = fromSizeList ? sizeListFolders.contains(path) : QFileInfo(path).suffix().isEmpty();
        (folder ? mMissingFolderBackupsetContent : mMissingFileBackupsetContent).append(path);
    }
    if (mMissingFolderBackupsetContent.isEmpty())
        return;
    writeTraceWithString(QStringLiteral("Backupset content missing before starting creating engine files, folder "
                                        "missing content %1, missing file contents %2")
                             .arg(listText(mMissingFolderBackupsetContent), listText(mMissingFileBackupsetContent)),
                         false);
    sendExtraDataKey(QStringLiteral("EDMissingBackupsetContent"));
}

// The paths of the account's backup-set size list, in the list's order;
// *folders gets those marked as folders ("IsFile" "0").
QStringList KavoraOperationProcessesFilesCreator::backupSetSizeListEntries(QStringList *folders) const
{
    const QString home = profileHomeFolder();
    const QString path = TRLocalizedPath(QStringLiteral("DedupBackupsetSize"), {home, mUserName});
    if (home.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    QVariantMap sizes;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
        const KVProfileAccess::Scope scope(access);
        if (scope.isActive())
            sizes = PropertyList::readFile(path).toMap();
    }
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        if (it.value().toMap().value(QStringLiteral("IsFile")).toString() == QLatin1String("0"))
            folders->append(it.key());
    }
    return sizes.keys();
}

std::shared_ptr<KavoraOperationDataModel> KavoraOperationProcessesFilesCreator::operationData() const
{
    return mDelegate ? mDelegate->operationData() : nullptr;
}

void KavoraOperationProcessesFilesCreator::sendExtraDataKey(const QString &key) const
{
    if (mDelegate)
        mDelegate->updateOperationExtraDataWithKey(key);
}

QVariantMap KavoraOperationProcessesFilesCreator::cummulativeStatics() const
{
    return {{QStringLiteral("totalFilesConsidered"), qulonglong(mTotalFilesConsidered)},
            {QStringLiteral("totalFileSizeConsidered"), qulonglong(mTotalFileSizeConsidered)}};
}

QString KavoraOperationProcessesFilesCreator::profileHomeFolder() const
{
    return UserDatabase::homeDirectoryForUser(mProfileName);
}
