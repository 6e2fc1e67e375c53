#pragma once
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// One connection shared by several threads: every block runs with the open
// connection on the caller's thread, one block at a time. A block may not
// hand another block to the same queue; such a nested call is refused, never
// deadlocked. Once stopped or closed, blocks are skipped (not run) and the
// call reports false, so a waiting caller is always released.
class SqlDatabaseQueue
{
public:
    SqlDatabaseQueue();
    ~SqlDatabaseQueue();
    SqlDatabaseQueue(const SqlDatabaseQueue &) = delete;
    SqlDatabaseQueue &operator=(const SqlDatabaseQueue &) = delete;

    // Opens or creates the file (see SqlDatabase::open) and clears the stop switch.
    bool open(const QString &path, QString *error = nullptr, const QByteArray &key = {},
              SqlDatabase::NewFilePages pages = SqlDatabase::NewFilePages::Library);
    // Waits for a running block, then closes the connection.
    void close();
    bool isOpen() const;
    QString path() const;
    // The error of the last failed open.
    SqlDatabase::ErrorKind openErrorKind() const { return mOpenErrorKind; }

    // Stop switch: blocks handed over afterwards are skipped.
    void stop();
    bool isStopped() const;

    // Runs the block without a transaction; false when it was skipped.
    bool inDatabase(const std::function<void(SqlDatabase &)> &block);
    // Runs the block inside a write transaction, committed when the block
    // returns true and rolled back when it returns false; false when the
    // block was skipped, asked for a rollback or the commit failed.
    bool inTransaction(const std::function<bool(SqlDatabase &)> &block);

private:
    bool enter(std::unique_lock<std::mutex> &lock);

    mutable std::mutex mMutex;
    SqlDatabase mDatabase;
    std::atomic<bool> mStopped{false};
    std::atomic<std::thread::id> mRunningThread{};
    SqlDatabase::ErrorKind mOpenErrorKind = SqlDatabase::ErrorKind::None;
};
