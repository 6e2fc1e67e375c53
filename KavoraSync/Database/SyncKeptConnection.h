#pragma once
#include <QString>
#include <memory>

class SqlDatabase;

// One connection to a master database kept from one use to the next.
// Opening a master costs more than a question or a small merge, and closing
// the last connection of a master folds its write-ahead log into the file
// with four syncs and deletes the log: a merge pass that opened and closed
// the master for each journal paid that for every journal, whenever no other
// connection happened to hold the master open.
//
// The file is looked at on each use: a master that is gone, or made anew at
// its path (a rebuild removes the folder, a damaged one is set aside), is
// opened anew, so nothing is read from or written into a file that is no
// longer in its place. Not thread-safe: one thread, or one lock, at a time.
class SyncKeptConnection
{
public:
    SyncKeptConnection();
    ~SyncKeptConnection();
    SyncKeptConnection(const SyncKeptConnection &) = delete;
    SyncKeptConnection &operator=(const SyncKeptConnection &) = delete;

    // The connection to the master at path, opened or opened anew as needed
    // (its permissions made the owner's alone whenever it is opened).
    // Without create, a missing master gives nullptr and the error text; a
    // master that cannot be opened gives nullptr too.
    SqlDatabase *at(const QString &path, bool create, QString *error = nullptr);
    void close();
    // Counts the connections opened so far: what was learnt of the file
    // through one (a table it lacks) holds for that one alone.
    quint64 openings() const { return mOpenings; }

private:
    quint64 mOpenings = 0;
    QString mPath;
    quint64 mDevice = 0;
    quint64 mInode = 0;
    std::unique_ptr<SqlDatabase> mDb;
};
