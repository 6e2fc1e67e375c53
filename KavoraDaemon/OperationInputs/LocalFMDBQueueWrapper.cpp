#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"

#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <map>
#include <memory>

namespace {

const QString kMasterSuffix = QStringLiteral(".trenc");

} // namespace

LocalFMDBQueueWrapper::LocalFMDBQueueWrapper(const QString &databasePath, bool isDedupUser)
    : mDatabasePath(QDir::cleanPath(databasePath))
    , mIsDedupUser(isDedupUser)
{
}

QMutex &LocalFMDBQueueWrapper::queueOf(const QString &databasePath)
{
    static QMutex tableLock;
    static std::map<QString, std::unique_ptr<QMutex>> queues;
    QMutexLocker locker(&tableLock);
    std::unique_ptr<QMutex> &queue = queues[QDir::cleanPath(databasePath)];
    if (!queue)
        queue = std::make_unique<QMutex>();
    return *queue;
}

bool LocalFMDBQueueWrapper::updateLocalDatabase(const QVariantList &records, int operationType, QString *error)
{
    if (operationType != Insert && operationType != Delete)
        return true;
    const QFileInfo file(mDatabasePath);
    if (!file.fileName().endsWith(kMasterSuffix)) {
        *error = QStringLiteral("%1 is not a local backup database").arg(mDatabasePath);
        return false;
    }
    QMutexLocker queue(&queueOf(mDatabasePath));
    LocalKVDatabaseWrapper database;
    database.setIsDedupServer(mIsDedupUser);
    // A deduplicated account's rows go straight into its database; the
    // others' deletes go through a journal, as their backups' rows do.
    if (operationType == Delete && !mIsDedupUser) {
        QStringList paths;
        for (const QVariant &record : records)
            paths << record.toString();
        return database.deleteThroughJournal(file.path(), file.fileName().chopped(kMasterSuffix.size()), paths, error);
    }
    return database.updateMasterDatabaseTable(file.path(), file.fileName().chopped(kMasterSuffix.size()), records,
                                              operationType == Insert ? QStringLiteral("Insert") : QStringLiteral("Delete"),
                                              error);
}

bool LocalFMDBQueueWrapper::selectQueryLocalDatabase(const QString &databasePath, bool, const QVariantMap &request,
                                                     QVariantList *rows, QString *error)
{
    QMutexLocker queue(&queueOf(databasePath));
    return answerSelect(databasePath, request, rows, error);
}

bool LocalFMDBQueueWrapper::answerSelect(const QString &databasePath, const QVariantMap &request, QVariantList *rows,
                                         QString *error)
{
    const QVariant data = request.value(QStringLiteral("data"));
    switch (request.value(QStringLiteral("operationType")).toInt()) {
    case 2: {
        const QVariantMap folderVersion = data.toMap();
        bool isNumber = false;
        const qint64 version = folderVersion.value(QStringLiteral("folderVersionInfo")).toString().toLongLong(&isNumber);
        if (!isNumber) {
            *error = QStringLiteral("Reason: The folder version to restore is not a number.");
            return false;
        }
        return LocalKVDatabaseWrapper::searchEncryptedNameInsidePathForFolderVersion(
            databasePath, folderVersion.value(QStringLiteral("RootPath")).toString(), version, rows, error);
    }
    case 3:
        return LocalKVDatabaseWrapper::searchEncryptedNameForPaths(databasePath, data.toMap(), rows, error);
    case 4: {
        const QVariantMap search = data.toMap();
        return LocalKVDatabaseWrapper::searchForKeyInsidePath(databasePath, search.value(QStringLiteral("SearchKey")).toString(),
                                                              search.value(QStringLiteral("PathRootForSearch")).toString(),
                                                              rows, error);
    }
    case 5:
        return LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(databasePath, data.toString(), rows, error);
    default:
        *error = QStringLiteral("Reason: The local backup database knows no such search.");
        return false;
    }
}
