#pragma once
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets a reader that has read every row of the file table wait for the
// next ones instead of looking again on a timer. Writers report each
// committed batch of rows; anything else a waiting reader must see at once
// (the walk that writes the rows ended, the reader is told to stop) is a
// wake. The counts only grow, so a reader takes a mark before it reads and
// waits for what came after it: a commit or a wake between its read and
// its wait is not lost.
class KVRowArrivals
{
public:
    struct Mark
    {
        quint64 rows = 0;
        quint64 wakes = 0;
    };

    Mark mark() const;
    // Called once the rows are committed, so a read that follows sees them.
    void rowsCommitted(quint64 rows);
    void wake();
    // Waits until at least rows more rows than at from were committed (true),
    // or until a wake after from or the end of most (false).
    bool waitForRows(const Mark &from, quint64 rows, std::chrono::milliseconds most);

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    Mark mNow;
};
