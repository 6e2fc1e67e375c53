/*
 * Sends the daemon one page request at a time and turns the matching answer into signals. An
 * answer counts only while a search is running and only with that search's number, and it ends the
 * search, so a further page needs another startSearch with a row id.
 */
#include "Kavora/Restore/RSyncSearchController.h"

using kavora::app::RSyncSearchController;

namespace {

int nextSearchNumber()
{
    static int gSearches = 0;
    return ++gSearches;
}

} // namespace

RSyncSearchController::RSyncSearchController(QObject *parent)
    : QObject(parent)
{
}

QVariantMap RSyncSearchController::pageRequest(const QString &root, const QString &key, qint64 rowId, int searchId)
{
    return {{QStringLiteral("type"), QStringLiteral("OlderAccountSearch")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("Root"), root},
                                                 {QStringLiteral("SearchKey"), key},
                                                 {QStringLiteral("RowId"), rowId},
                                                 {QStringLiteral("SearchId"), searchId}}}};
}

bool RSyncSearchController::startSearch(qint64 rowId)
{
    if (!mDaemonRoad)
        return false;
    mSearchWasCancelled = false;
    mRunning = true;
    // Numbers start at 1, so the 0 left by cancelSearch is never a search's own. The state is set
    // before the send, so even an answer arriving during that call is matched.
    mRun = nextSearchNumber();
    mDaemonRoad(pageRequest(mRootPath, mSearchkey, rowId, mRun));
    emit searchDidStart(this);
    return true;
}

void RSyncSearchController::cancelSearch()
{
    if (!mRunning)
        return;
    mRunning = false;
    mSearchWasCancelled = true;
    mRun = 0;
}

void RSyncSearchController::didReceiveOlderAccountPage(const QVariantMap &answer)
{
    if (!mRunning || answer.value(QStringLiteral("SearchId")).toInt() != mRun)
        return;
    // Cleared before the signals, so a slot may start the next page without its state being
    // overwritten here.
    mRunning = false;
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success")) {
        emit searchDidFailWithError(answer.value(QStringLiteral("Reason")).toString(), this);
        return;
    }
    const QVariantList hits = answer.value(QStringLiteral("Hits")).toList();
    if (!hits.isEmpty())
        emit searchDidReceiveData(hits, this);
    emit searchDidFinishSuccessfully(this);
}
