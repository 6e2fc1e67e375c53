#include "KavoraDaemon/FileDatabase/KVPageReader.h"

#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

namespace {

// A page of rows is read once: a small cache holds it and the folder rows it
// joins, and the connection never writes.
const QString kReaderSettings[] = {
    QStringLiteral("PRAGMA cache_size=-2048"),
    QStringLiteral("PRAGMA query_only=1"),
    QStringLiteral("PRAGMA case_sensitive_like = ON"),
};

} // namespace

bool KVPageReader::read(const std::shared_ptr<SqlDatabaseQueue> &writer, const QString &path,
                        const std::function<void(SqlDatabase &)> &reader)
{
    const std::shared_ptr<SqlDatabaseQueue> connection = connectionFor(writer, path);
    // The page is handed on: its cache pages are not kept between reads.
    return connection && connection->inDatabase([&](SqlDatabase &db) {
        reader(db);
        db.exec(QStringLiteral("PRAGMA shrink_memory"));
    });
}

void KVPageReader::prepare(const std::shared_ptr<SqlDatabaseQueue> &writer, const QString &path)
{
    connectionFor(writer, path);
}

std::shared_ptr<SqlDatabaseQueue> KVPageReader::connectionFor(const std::shared_ptr<SqlDatabaseQueue> &writer,
                                                              const QString &path)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!writer || writer == mRetired.lock())
        return nullptr;
    // Once tried for a writer, its connection (or the failure to open one)
    // stands: a failed page read is done on the writer's connection.
    if (mWriter.lock() == writer)
        return mConnection;
    if (mConnection)
        mConnection->close();
    mConnection.reset();
    mWriter = writer;
    if (!path.isEmpty())
        mConnection = openAt(path);
    return mConnection;
}

void KVPageReader::retire(const std::shared_ptr<SqlDatabaseQueue> &writer)
{
    std::shared_ptr<SqlDatabaseQueue> connection;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRetired = writer;
        mWriter.reset();
        connection.swap(mConnection);
    }
    // Waits for a page read that is running.
    if (connection)
        connection->close();
}

std::shared_ptr<SqlDatabaseQueue> KVPageReader::openAt(const QString &path)
{
    auto connection = std::make_shared<SqlDatabaseQueue>();
    if (!connection->open(path, nullptr, KVDatabaseKey::databaseKey()))
        return nullptr;
    bool configured = true;
    connection->inDatabase([&](SqlDatabase &db) {
        for (const QString &setting : kReaderSettings)
            configured = configured && db.exec(setting);
    });
    if (!configured) {
        connection->close();
        return nullptr;
    }
    return connection;
}
