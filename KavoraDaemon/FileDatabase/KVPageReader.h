#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class SqlDatabase;
class SqlDatabaseQueue;

// Reads pages of committed rows on a connection of its own to the writer's
// file. The file keeps a write-ahead log, so such a read sees the last commit
// without waiting for the batch the writer has open, and without holding up
// the next one: the lists of a backup are made while the walk's next rows
// are written. The connection follows the writer's: when the writer's file
// is opened anew, the next read opens it anew too.
class KVPageReader
{
public:
    KVPageReader() = default;
    KVPageReader(const KVPageReader &) = delete;
    KVPageReader &operator=(const KVPageReader &) = delete;

    // Runs the reader on `path`, the file of `writer`; false when there is
    // no writer or the file cannot be opened for reading (nothing ran). The
    // writer is only compared, never entered: it may be in a batch.
    bool read(const std::shared_ptr<SqlDatabaseQueue> &writer, const QString &path,
              const std::function<void(SqlDatabase &)> &reader);

    // Opens the connection ahead of the first read (it derives the file's
    // key, which takes a while).
    void prepare(const std::shared_ptr<SqlDatabaseQueue> &writer, const QString &path);
    // The writer's file is about to be closed (and may be deleted): the
    // reader's connection closes first, and none is opened for that writer
    // again. A connection left on a deleted file would, when it closed,
    // remove the log files of a new file at the same path.
    void retire(const std::shared_ptr<SqlDatabaseQueue> &writer);

private:
    std::shared_ptr<SqlDatabaseQueue> connectionFor(const std::shared_ptr<SqlDatabaseQueue> &writer, const QString &path);
    static std::shared_ptr<SqlDatabaseQueue> openAt(const QString &path);

    std::mutex mMutex;
    std::weak_ptr<SqlDatabaseQueue> mWriter;
    std::weak_ptr<SqlDatabaseQueue> mRetired;
    std::shared_ptr<SqlDatabaseQueue> mConnection;
};
