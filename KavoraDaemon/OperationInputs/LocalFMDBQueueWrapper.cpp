#include "LocalFMDBQueueWrapper.h"

#include "LocalKVDatabaseWrapper.h"

bool LocalFMDBQueueWrapper::selectQueryLocalDatabase(const QString &databasePath, bool, const QVariantMap &request,
                                                     QVariantList *rows, QString *error)
{
    const QVariant data = request.value(QStringLiteral("data"));
    switch (request.value(QStringLiteral("operationType")).toInt()) {
    case 3:
        return LocalKVDatabaseWrapper::searchEncryptedNameForPaths(databasePath, data.toMap(), rows, error);
    case 5:
        return LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(databasePath, data.toString(), rows, error);
    default:
        *error = QStringLiteral("Reason: The local backup database cannot answer this search yet.");
        return false;
    }
}
