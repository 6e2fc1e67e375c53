#include "KavoraSync/Shell/KavoraSyncUserController.h"
#include "KavoraSync/Shell/KavoraScheduleItem.h"
#include "KavoraSync/Transfer/AsyncCopyController.h"
#include "KavoraSync/Transfer/RelayBackupManager.h"

#include "KavoraSync/Database/SyncSetQueries.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>

KavoraSyncUserController::KavoraSyncUserController(const QString &consoleUser, const QString &syncUser,
                                                   const QString &syncRoot, const QString &databaseFolder)
    : m_consoleUserName(consoleUser), m_userName(syncUser), mKavoraSyncRootPath(syncRoot), mDatabaseFolder(databaseFolder)
{
}

KavoraSyncUserController::~KavoraSyncUserController()
{
    if (mObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mObserver);
    if (mCopyObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mCopyObserver);
    if (mRelayObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mRelayObserver);
    if (mCopier)
        mCopier->canelCopy();
    if (mCopy.joinable())
        mCopy.join();
    if (mRelay.joinable())
        mRelay.join();
}

bool KavoraSyncUserController::isInDefaultSyncArea(const QString &path) const
{
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    return !mKavoraSyncRootPath.isEmpty() && (path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')));
}

QString KavoraSyncUserController::createRelativePathToKavoraSync(const QString &path) const
{
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    if (mKavoraSyncRootPath.isEmpty() || path == root || !isInDefaultSyncArea(path))
        return path;
    return path.mid(root.size());
}

QString KavoraSyncUserController::CreateFullPathByAppendingSyncRoot(const QString &path) const
{
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    if (isInDefaultSyncArea(path) && path != root)
        return path;
    if (mKavoraSyncRootPath.isEmpty())
        return QString();
    return root + (path.startsWith(QLatin1Char('/')) || path.isEmpty() ? path : QLatin1Char('/') + path);
}

QVariantMap KavoraSyncUserController::queryMainDBForTotalCountAndSizeOfBackupFiles() const
{
    return countAndSize(QStringLiteral("backup"), &SyncSetQueries::SelectAllFilesTobackupFrom);
}

QVariantMap KavoraSyncUserController::queryMainDBForTotalCountAndSizeOfRestoreFiles() const
{
    return countAndSize(QStringLiteral("restore"), &SyncSetQueries::SelectAllFilesToRestore);
}

QVariantMap KavoraSyncUserController::countAndSize(const QString &kind, FileSetQuery query) const
{
    SyncTrace::daemon(QStringLiteral("Main DB queried for total count and size of %1 files with Console : %2 User : %3")
                          .arg(kind, m_consoleUserName, m_userName));
    double size = 0;
    const QStringList files = query(mDatabaseFolder, m_userName, &size, nullptr);
    return {{QStringLiteral("Count"), files.size()}, {QStringLiteral("Size"), qint64(size)}};
}

QVariantMap KavoraSyncUserController::getBackupRestoreStatus() const
{
    SyncTrace::daemon(QStringLiteral("getBackupRestoreStatus for getting sync list"));
    const QVariantMap up = queryMainDBForTotalCountAndSizeOfBackupFiles();
    const QVariantMap down = queryMainDBForTotalCountAndSizeOfRestoreFiles();
    return {{QStringLiteral("SyncUser"), m_userName},
            {QStringLiteral("BackupCount"), up.value(QStringLiteral("Count"))},
            {QStringLiteral("BackupSize"), up.value(QStringLiteral("Size"))},
            {QStringLiteral("RestoreCount"), down.value(QStringLiteral("Count"))},
            {QStringLiteral("RestoreSize"), down.value(QStringLiteral("Size"))},
            {QStringLiteral("ScheduledJobs"), scheduledJobs()}};
}

QVariantList KavoraSyncUserController::scheduledJobs() const
{
    // The console user's jobs are named "<account>: <user>".
    QVariantList jobs;
    for (const kavora::sync::KavoraScheduleItem &job : kavora::sync::KavoraScheduleItem::readSchedules()) {
        if (!job.username().endsWith(QStringLiteral(": ") + m_consoleUserName))
            continue;
        jobs.append(QVariantMap{{QStringLiteral("Time"), job.scheduleTimeString()},
                                {QStringLiteral("Frequency"), job.frequencyString()},
                                {QStringLiteral("Status"), job.statusString()},
                                {QStringLiteral("Type"), job.record().scheduleType()}});
    }
    return jobs;
}

void KavoraSyncUserController::observeStatusRequests()
{
    if (mObserver)
        return;
    mObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("GetBackupRestoreStatus"), [this](const QString &, const QString &, const QVariantMap &) {
            DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupRestoreStatus"), m_userName,
                                                                                getBackupRestoreStatus());
        });
    mCopyObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("CopyDefaultBackupsetToSyncFolder"), [this](const QString &, const QString &, const QVariantMap &info) {
            // One copy at a time: a request while one runs waits for none.
            if (mCopy.joinable()) {
                if (mCopier && mCopier->shouldCopyItem() && !mCopyDone)
                    return;
                mCopy.join();
            }
            mCopier = std::make_unique<AsyncCopyController>();
            mCopier->setKavoraSyncRootPath(mKavoraSyncRootPath);
            mCopyDone = false;
            mCopy = std::thread([this, folders = info.value(QStringLiteral("Folders")).toStringList()] {
                mCopier->CopyDefaultBackupsetToSyncFolder(folders);
                mCopyDone = true;
            });
        });
    mRelayObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RelayBackupFiles"), [this](const QString &, const QString &, const QVariantMap &info) {
            if (!mRelayDone)
                return;
            if (mRelay.joinable())
                mRelay.join();
            const QVariantMap details = mRelaySetup.accountDetails ? mRelaySetup.accountDetails() : QVariantMap();
            if (details.value(QStringLiteral("RelayServer")).toString().isEmpty()) {
                DistributedNotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("RelayBackupResult"), m_userName, {{QStringLiteral("Error"), QStringLiteral("no relay server is set")}});
                return;
            }
            mRelayDone = false;
            mRelay = std::thread([this, details, files = info.value(QStringLiteral("Files")).toStringList()] {
                struct Results : RelayBackupHandlerProtocal
                {
                    QStringList uploaded, refused, failed;
                    void RelayBackupSucessfullUpload(const QVariantMap &record, RelayBackupManager *) override
                    {
                        uploaded.append(record.value(QStringLiteral("filename")).toString());
                    }
                    void RelayBackupPartialUpload(const QVariantMap &reply, RelayBackupManager *) override
                    {
                        refused.append(reply.value(QStringLiteral("filename")).toString());
                    }
                    void RelayBackupFailedToUpload(const QVariantMap &record, RelayBackupManager *) override
                    {
                        failed.append(record.value(QStringLiteral("errDec")).toString());
                    }
                } results;
                RelayBackupManager relay;
                relay.setDelegate(&results);
                relay.setAccountDetails(details);
                relay.setSyncRoot(mKavoraSyncRootPath);
                relay.setTls(mRelaySetup.tls);
                relay.setProxySettingsFile(mRelaySetup.proxySettingsFile);
                relay.sequencialUploadFiles(files);
                const QVariantMap result{{QStringLiteral("Uploaded"), results.uploaded},
                                         {QStringLiteral("Refused"), results.refused},
                                         {QStringLiteral("Failed"), results.failed}};
                QMetaObject::invokeMethod(QCoreApplication::instance(), [user = m_userName, result] {
                    DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RelayBackupResult"), user, result);
                });
                mRelayDone = true;
            });
        });
}
