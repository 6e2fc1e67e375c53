#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"

#include "Platform/DetachedThreads.h"
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kDateFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

// Runs the work with the profile's rights; root never works on the drive
// for a profile whose user it cannot become.
bool withRightsOf(const QString &profile, const std::function<void()> &work, QString *error)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (access.canActAsUser()) {
        KVProfileAccess::Scope scope(access);
        work();
        return true;
    }
    if (::geteuid() == 0) {
        *error = access.refusalReason();
        return false;
    }
    work();
    return true;
}

QMutex gWriterLock;
LocalKavoraDBManager::DatabaseWriter gWriter;

} // namespace

void LocalKavoraDBManager::setDatabaseWriter(DatabaseWriter writer)
{
    QMutexLocker locker(&gWriterLock);
    gWriter = std::move(writer);
}

bool LocalKavoraDBManager::writeDatabase(const QString &folder, const QString &user, bool isDedupServer,
                                         const QVariantList &records, int operationType, QString *error)
{
    DatabaseWriter writer;
    {
        QMutexLocker locker(&gWriterLock);
        writer = gWriter;
    }
    if (writer)
        return writer(QDir::cleanPath(folder + QLatin1Char('/') + user + QStringLiteral(".trenc")), isDedupServer,
                      records, operationType, error);
    LocalKVDatabaseWrapper database;
    database.setIsDedupServer(isDedupServer);
    return database.updateMasterDatabaseTable(folder, user, records,
                                              operationType == 0 ? QStringLiteral("Insert") : QStringLiteral("Delete"), error);
}

void LocalKavoraDBManager::setCoreOperationUserObject(const QString &user, const QString &profile,
                                                      const QString &databaseFolder, const QString &computer)
{
    QMutexLocker locker(&mBindingLock);
    userName = user;
    profileName = profile;
    pathToUpdate = QDir::cleanPath(databaseFolder);
    mpcName = computer;
}

QString LocalKavoraDBManager::computerFolder() const
{
    QMutexLocker locker(&mBindingLock);
    return mpcName;
}

void LocalKavoraDBManager::backupOperationFinished()
{
    QMutexLocker locker(&mBindingLock);
    profileName.clear();
}

void LocalKavoraDBManager::addBackedUpFile(const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("filename")).toString();
    if (path.isEmpty())
        return;
    QMutexLocker locker(&mBLock);
    mStovaInfo.insert(path, record);
    if (!path.startsWith(QLatin1String("/private/"))) {
        const QString version = record.value(QStringLiteral("VersionNumber")).toString();
        mFilesToBackup.insert(path, version.toLongLong() > 0 ? version : QStringLiteral("1"));
    }
    if (mFilesToBackup.size() > kBatchSize)
        addFilesToDB();
}

void LocalKavoraDBManager::addFilesToDB()
{
    QMutexLocker locker(&mBLock);
    const QMap<QString, QString> files = std::exchange(mFilesToBackup, {});
    const QMap<QString, QVariantMap> details = std::exchange(mStovaInfo, {});
    if (files.isEmpty())
        return;
    {
        QMutexLocker batches(&mBatchLock);
        ++mRunningBatches;
    }
    DetachedThreads::start([this, files, details] { threadToUpDateBackupFiles(files, details); });
}

QStringList LocalKavoraDBManager::waitForBatches()
{
    QMutexLocker locker(&mBatchLock);
    while (mRunningBatches > 0)
        mBatchesDone.wait(&mBatchLock);
    return std::exchange(mBatchErrors, {});
}

int LocalKavoraDBManager::waitingFileCount()
{
    QMutexLocker locker(&mBLock);
    return int(mFilesToBackup.size());
}

QString LocalKavoraDBManager::ldbWindowsPathWithString(const QString &path, bool) const
{
    QMutexLocker locker(&mBindingLock);
    if (mpcName.isEmpty() || path.startsWith(mpcName))
        return path;
    const QString bare = mpcName.startsWith(QLatin1Char('/')) ? mpcName.mid(1) : mpcName;
    if (path.startsWith(bare))
        return QLatin1Char('/') + path;
    const QString computer = mpcName.startsWith(QLatin1Char('/')) ? mpcName : QLatin1Char('/') + mpcName;
    return computer + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

QString LocalKavoraDBManager::databaseFolderForBatch(const QMap<QString, QVariantMap> &details) const
{
    QMutexLocker locker(&mBindingLock);
    if (!mIsDedupServer)
        return pathToUpdate;
    QString computer;
    for (const QVariantMap &record : details) {
        computer = record.value(QStringLiteral("mpcName")).toString();
        if (!computer.isEmpty())
            break;
    }
    return dedupDatabaseFolder(pathToUpdate, computer);
}

QString LocalKavoraDBManager::dedupDatabaseFolder(const QString &localFolder, const QString &computer)
{
    return QDir::cleanPath(QFileInfo(QDir::cleanPath(localFolder)).path() + KVDatabasePathsIndex::computerFolder(computer))
           + QLatin1Char('/');
}

QString LocalKavoraDBManager::computerOfStoredPath(const QString &path)
{
    const QString computer = path.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return TRUtility::isPlainName(computer) ? computer : QString();
}

// Files that are gone, or are folders, are left out: the drive holds only
// what the engines wrote. A row lacking where the file lies on the drive is
// left out too, since a restore could not find it.
QVariantList LocalKavoraDBManager::rowsForBatch(const QMap<QString, QString> &files,
                                                const QMap<QString, QVariantMap> &details) const
{
    QVariantList rows;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString &path = it.key();
        const QVariantMap record = details.value(path);
        const bool indexList = path.endsWith(QLatin1String(".idxlist"));
        const QFileInfo file(path);
        if (!indexList && (!file.exists() || file.isDir()))
            continue;
        QString stored = mIsDedupServer ? QLatin1Char('/') + record.value(QStringLiteral("mpcName")).toString() + path
                                        : ldbWindowsPathWithString(path, true);
        if (!stored.startsWith(QLatin1Char('/')))
            stored.prepend(QLatin1Char('/'));
        const QDateTime modified = file.exists() ? file.lastModified() : QDateTime::currentDateTime();
        const QVariant size = indexList ? record.value(QStringLiteral("fileSizeInBytes")) : QVariant(file.size());
        QVariantList row{stored};
        if (mIsDedupServer)
            row << record.value(QStringLiteral("checkSum")).toString();
        row << modified.toString(kDateFormat) << size << QStringLiteral("NA") << QStringLiteral("NA") << 0
            << QStringLiteral("NA") << QStringLiteral("NA") << it.value();
        bool complete = true;
        for (const char *key : {"folderID", "mpcName", "encFilename"}) {
            const QString value = record.value(QLatin1String(key)).toString();
            complete = complete && !value.isEmpty();
            row << value;
        }
        if (complete)
            rows << QVariant(row);
    }
    return rows;
}

void LocalKavoraDBManager::threadToUpDateBackupFiles(const QMap<QString, QString> &files,
                                                     const QMap<QString, QVariantMap> &details)
{
    QString profile;
    QString user;
    {
        QMutexLocker locker(&mBindingLock);
        profile = profileName;
        user = userName;
    }
    const QString folder = databaseFolderForBatch(details);
    QString error;
    bool written = false;
    qsizetype recorded = 0;
    const bool allowed = withRightsOf(profile, [&] {
        const QVariantList rows = rowsForBatch(files, details);
        recorded = rows.size();
        written = rows.isEmpty() || writeDatabase(folder, user, mIsDedupServer, rows, 0, &error);
    }, &error);
    const QString databasePath = QDir::cleanPath(folder + QLatin1Char('/') + user + QStringLiteral(".trenc"));
    if (allowed && written)
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The local backup database %1 recorded %2 of %3 backed-up files")
                .arg(databasePath)
                .arg(recorded)
                .arg(files.size()),
            true);
    if (!allowed || !written) {
        const QString reason = QStringLiteral("The local backup database %1 on the destination could not record %2 "
                                              "backed-up files: %3")
                                   .arg(databasePath)
                                   .arg(files.size())
                                   .arg(error.isEmpty() ? QStringLiteral("it cannot be written") : error);
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(reason, true);
        QMutexLocker locker(&mBatchLock);
        mBatchErrors << reason;
    }
    QMutexLocker locker(&mBatchLock);
    --mRunningBatches;
    mBatchesDone.wakeAll();
}

QString LocalKavoraDBManager::destinationDriveNamedIn(const QString &profile, const QString &driveFile, QString *error)
{
    QString drive;
    withRightsOf(profile, [&] {
        // Her file: a pipe or a link there names no drive.
        QByteArray named;
        if (NoFollowFolder::readFileAt(driveFile, &named, ProfileText::kShortTextBytes))
            drive = QString::fromUtf8(named).trimmed();
    }, error);
    if (drive.isEmpty() && error->isEmpty())
        *error = QStringLiteral("no mounted local backup drive is chosen");
    return drive;
}

bool LocalKavoraDBManager::deleteRecordOnDrive(const QString &profile, const QString &user, const QString &drive,
                                               bool isDedupServer, const QStringList &paths, QString *error)
{
    bool done = false;
    const bool allowed = withRightsOf(profile, [&] { done = deleteRecordsBelow(drive, user, isDedupServer, paths, error); }, error);
    return allowed && done;
}

QMap<QString, QStringList> LocalKavoraDBManager::databasesOfPaths(const QString &drive, const QString &user,
                                                                  bool isDedupServer, const QStringList &paths,
                                                                  QString *error)
{
    if (drive.isEmpty() || !TRUtility::isVolume(drive)) {
        *error = QStringLiteral("no mounted local backup drive is chosen");
        return {};
    }
    const QString localFolder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, user}));
    // Each database of the drive gets the paths it holds.
    QMap<QString, QStringList> byFolder;
    for (const QString &path : paths) {
        if (!isDedupServer) {
            byFolder[localFolder].append(path);
            continue;
        }
        const QString computer = computerOfStoredPath(path);
        if (computer.isEmpty()) {
            *error = QStringLiteral("the path %1 names no computer's backup").arg(path);
            return {};
        }
        byFolder[dedupDatabaseFolder(localFolder, computer)].append(path);
    }
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        LocalKVDatabaseWrapper::migrateDedupName(it.key(), user);
        if (!QFileInfo(it.key() + QLatin1Char('/') + user + QStringLiteral(".trenc")).isFile()) {
            *error = QStringLiteral("the drive %1 holds no local backup database of the account at %2").arg(drive, it.key());
            return {};
        }
    }
    return byFolder;
}

bool LocalKavoraDBManager::deleteRecordsBelow(const QString &drive, const QString &user, bool isDedupServer,
                                              const QStringList &paths, QString *error)
{
    if (paths.isEmpty())
        return true;
    const QMap<QString, QStringList> byFolder = databasesOfPaths(drive, user, isDedupServer, paths, error);
    if (byFolder.isEmpty())
        return false;
    bool done = true;
    for (auto it = byFolder.cbegin(); it != byFolder.cend() && done; ++it) {
        QVariantList records;
        for (const QString &path : it.value())
            records.append(path);
        done = writeDatabase(it.key(), user, isDedupServer, records, 1, error);
    }
    return done;
}

QString LocalKavoraDBManager::missingOnDrive(const QString &profile, const QString &user, const QString &drive,
                                             bool isDedupServer, const QStringList &paths)
{
    QString reason;
    const bool allowed = withRightsOf(profile, [&] {
        const QMap<QString, QStringList> byFolder = databasesOfPaths(drive, user, isDedupServer, paths, &reason);
        for (auto it = byFolder.cbegin(); it != byFolder.cend() && reason.isEmpty(); ++it) {
            const QString master = it.key() + QLatin1Char('/') + user + QStringLiteral(".trenc");
            for (const QString &path : it.value()) {
                const bool folder = path.endsWith(QLatin1Char('/'));
                if (getAllEntriesFromMainDBWithPathLike(master, path).isEmpty()) {
                    reason = QStringLiteral("the drive's backup holds no %1 %2").arg(folder ? QStringLiteral("folder") : QStringLiteral("file"),
                                                                                      folder ? path.chopped(1) : path);
                    break;
                }
            }
        }
    }, &reason);
    return allowed ? reason : (reason.isEmpty() ? QStringLiteral("the profile's user is unknown") : reason);
}

QStringList LocalKavoraDBManager::getAllEntriesFromMainDBWithPathLike(const QString &masterPath, const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return LocalKVDatabaseWrapper::getAllFilesInside(masterPath, path.chopped(1));
    if (LocalKVDatabaseWrapper::doesFileExistOnPortable(masterPath, path))
        return {path};
    return {};
}

QStringList LocalKavoraDBManager::getAllEntriesFromMainDBWithPathLike(const QString &path) const
{
    QString folder;
    QString user;
    QString profile;
    {
        QMutexLocker locker(&mBindingLock);
        folder = pathToUpdate;
        user = userName;
        profile = profileName;
    }
    if (folder.isEmpty() || user.isEmpty() || profile.isEmpty())
        return {};
    QStringList entries;
    QString error;
    withRightsOf(profile, [&] {
        entries = getAllEntriesFromMainDBWithPathLike(folder + QLatin1Char('/') + user + QStringLiteral(".trenc"), path);
    }, &error);
    return entries;
}
