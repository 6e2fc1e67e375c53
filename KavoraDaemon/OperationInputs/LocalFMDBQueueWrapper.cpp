#include "LocalFMDBQueueWrapper.h"

#include "LocalKVDatabaseWrapper.h"

bool LocalFMDBQueueWrapper::selectQueryLocalDatabase(const QString &databasePath, bool, const QVariantMap &request,
                                                     QVariantList *rows, QString *error)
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
