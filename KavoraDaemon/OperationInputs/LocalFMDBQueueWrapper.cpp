/*
 * Gives work on each local backup database file a turn of its own within the process: a one-permit
 * semaphore per cleaned path is taken before an update or a select and given back when its
 * releaser is destroyed. A select either collects its rows whole or returns an object that reads
 * them on demand and keeps the permit while it lives; both choose the reader by the request's
 * operationType. The permit is not recursive, so code holding it must not take it again for the
 * same path.
 */
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"

#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>

#include <map>
#include <memory>
#include <optional>

namespace {

const QString kMasterSuffix = QStringLiteral(".trenc");

// The rows of a search read from the database as they are asked for. The
// database's queue is held from the first row to the last: no write of
// the same file comes between them, and no rebuilt file takes its place
// while it is open.
class ReadAsAsked : public KavoraLocalRestoreDatabase::Pieces
{
public:
    // Takes over a permit that is already held. It goes back when this object is destroyed, not at
    // the last row, so until then other work on the same path waits.
    ReadAsAsked(QSemaphoreReleaser queue, std::unique_ptr<LocalKVDatabaseWrapper::RecordReader> reader)
        : mQueue(std::move(queue)), mReader(std::move(reader))
    {
    }

    bool next(qsizetype most, QVariantList *piece, QString *error) override
    {
        // Cleared first, so a call after the end leaves no rows of the earlier piece behind.
        piece->clear();
        if (!mReader)
            return false;
        const bool read = mReader->next(most, piece, error);
        // Past the last row the file is let go at once.
        if (!read)
            mReader.reset();
        return read;
    }

private:
    // Declared first, let go last: the database closes inside the queue.
    QSemaphoreReleaser mQueue;
    std::unique_ptr<LocalKVDatabaseWrapper::RecordReader> mReader;
};

} // namespace

LocalFMDBQueueWrapper::LocalFMDBQueueWrapper(const QString &databasePath, bool isDedupUser)
    : mDatabasePath(QDir::cleanPath(databasePath))
    , mIsDedupUser(isDedupUser)
{
}

QSemaphore &LocalFMDBQueueWrapper::queueOf(const QString &databasePath)
{
    static QMutex tableLock;
    static std::map<QString, std::unique_ptr<QSemaphore>> queues;
    // Guards the table lookup only. The wait for a permit comes after this lock is gone, so a long
    // read of one file does not hold up the others.
    QMutexLocker locker(&tableLock);
    std::unique_ptr<QSemaphore> &queue = queues[QDir::cleanPath(databasePath)];
    // A path seen for the first time gets a null entry from operator[]. Entries are not removed,
    // so the returned reference outlives the table lock.
    if (!queue)
        queue = std::make_unique<QSemaphore>(1);
    return *queue;
}

QSemaphoreReleaser LocalFMDBQueueWrapper::takeTurn(const QString &databasePath)
{
    QSemaphore &queue = queueOf(databasePath);
    // Waits without a time limit. A semaphore has no owning thread, so the permit may be given
    // back on another thread than the one that took it.
    queue.acquire();
    return QSemaphoreReleaser(queue);
}

bool LocalFMDBQueueWrapper::updateLocalDatabase(const QVariantList &records, int operationType, QString *error)
{
    // Other operation types count as done, even before the file name is checked, and leave *error
    // untouched.
    if (operationType != Insert && operationType != Delete)
        return true;
    const QFileInfo file(mDatabasePath);
    if (!file.fileName().endsWith(kMasterSuffix)) {
        *error = QStringLiteral("%1 is not a local backup database").arg(mDatabasePath);
        return false;
    }
    // Declared before the database object, so that object is destroyed while the permit is still
    // held.
    const QSemaphoreReleaser queue = takeTurn(mDatabasePath);
    LocalKVDatabaseWrapper database;
    database.setIsDedupServer(mIsDedupUser);
    // A deduplicated account's rows go straight into its database; the
    // others' deletes go through a journal, as their backups' rows do.
    if (operationType == Delete && !mIsDedupUser) {
        // Here each record must be a plain path; a map would turn into an empty string.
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
    const QSemaphoreReleaser queue = takeTurn(databasePath);
    return answerSelect(databasePath, request, rows, error);
}

std::unique_ptr<KavoraLocalRestoreDatabase::Pieces>
LocalFMDBQueueWrapper::selectQueryInPieces(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                           QString *error)
{
    QSemaphoreReleaser queue = takeTurn(databasePath);
    std::optional<std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>> reader = readerFor(databasePath, request, error);
    if (!reader) {
        // Read whole: the answer takes the queue again itself.
        queue = QSemaphoreReleaser();
        return KavoraLocalRestoreDatabase::selectQueryInPieces(databasePath, isDedupUser, request, error);
    }
    // The request was known but no reader came, as with the folder version "abc"; returning also
    // gives the permit back.
    if (!*reader)
        return nullptr;
    return std::make_unique<ReadAsAsked>(std::move(queue), std::move(*reader));
}

// No value means that this kind of request has no reader; a null pointer inside the value means
// failure. Callers go on differently for the two.
std::optional<std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>>
LocalFMDBQueueWrapper::readerFor(const QString &databasePath, const QVariantMap &request, QString *error)
{
    const QVariant data = request.value(QStringLiteral("data"));
    switch (request.value(QStringLiteral("operationType")).toInt()) {
    case 2: {
        const QVariantMap folderVersion = data.toMap();
        bool isNumber = false;
        // "12" gives 12, while a missing, empty or "v3" entry fails instead of passing as version
        // 0.
        const qint64 version = folderVersion.value(QStringLiteral("folderVersionInfo")).toString().toLongLong(&isNumber);
        if (!isNumber) {
            *error = QStringLiteral("Reason: The folder version to restore is not a number.");
            return std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>();
        }
        return LocalKVDatabaseWrapper::readInsidePathForFolderVersion(
            databasePath, folderVersion.value(QStringLiteral("RootPath")).toString(), version, error);
    }
    case 4: {
        const QVariantMap search = data.toMap();
        return LocalKVDatabaseWrapper::readForKeyInsidePath(databasePath, search.value(QStringLiteral("SearchKey")).toString(),
                                                            search.value(QStringLiteral("PathRootForSearch")).toString(), error);
    }
    case 5:
        return LocalKVDatabaseWrapper::readInsidePath(databasePath, data.toString(), error);
    default:
        return std::nullopt;
    }
}

// Takes no permit itself: the caller must hold the one for this path.
bool LocalFMDBQueueWrapper::answerSelect(const QString &databasePath, const QVariantMap &request, QVariantList *rows,
                                         QString *error)
{
    if (std::optional<std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>> reader = readerFor(databasePath, request, error))
        return LocalKVDatabaseWrapper::readAll(std::move(*reader), rows, error);
    // Kind 3 has no row reader, so it is answered whole here. A missing operationType reads as 0
    // and ends in the error below.
    if (request.value(QStringLiteral("operationType")).toInt() == 3)
        return LocalKVDatabaseWrapper::searchEncryptedNameForPaths(databasePath, request.value(QStringLiteral("data")).toMap(),
                                                                   rows, error);
    *error = QStringLiteral("Reason: The local backup database knows no such search.");
    return false;
}
