/*
 * Supplies the default piecewise read, which loads a whole answer and then deals it out, and holds
 * the process-wide database pointer behind a lock.
 */
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"

#include <QMutex>

#include <algorithm>
#include <utility>

namespace {

QMutex gLock;
std::shared_ptr<KavoraLocalRestoreDatabase> gShared;

// A whole answer handed out a piece at a time: each piece's rows leave it
// as they go, so the answer shrinks as the pieces are used.
class WholeAnswer : public KavoraLocalRestoreDatabase::Pieces
{
public:
    explicit WholeAnswer(QVariantList rows) : mRows(std::move(rows)) {}

    bool next(qsizetype most, QVariantList *piece, QString *) override
    {
        piece->clear();
        // Limits the piece to the rows left: 5 rows asked for 2 at a time leave as 2, 2 and 1.
        const qsizetype end = mNext + std::min(most, mRows.size() - mNext);
        piece->reserve(end - mNext);
        for (; mNext < end; ++mNext)
            piece->append(std::exchange(mRows[mNext], QVariant()));
        if (mNext == mRows.size())
            mRows.clear();
        return !piece->isEmpty();
    }

private:
    QVariantList mRows;
    qsizetype mNext = 0;
};

} // namespace

std::unique_ptr<KavoraLocalRestoreDatabase::Pieces>
KavoraLocalRestoreDatabase::selectQueryInPieces(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                                QString *error)
{
    QVariantList rows;
    // A failed read shows here, before any piece exists; afterwards the rows are in memory, so
    // next() leaves its error argument alone.
    if (!selectQueryLocalDatabase(databasePath, isDedupUser, request, &rows, error))
        return nullptr;
    return std::make_unique<WholeAnswer>(std::move(rows));
}

std::shared_ptr<KavoraLocalRestoreDatabase> KavoraLocalRestoreDatabase::shared()
{
    // The caller gets a reference of its own, so an object replaced through setShared() lives
    // until its last user drops it.
    QMutexLocker locker(&gLock);
    return gShared;
}

void KavoraLocalRestoreDatabase::setShared(std::shared_ptr<KavoraLocalRestoreDatabase> database)
{
    QMutexLocker locker(&gLock);
    gShared = std::move(database);
}
