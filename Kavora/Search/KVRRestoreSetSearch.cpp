/*
 * Walks a list of account folders one at a time, running a fresh search controller for each and
 * passing on the files of each batch of hits as it arrives. A finished page either asks for the
 * next one from its last hit or closes the folder, and a failed search is noted and closes the
 * folder too. Closing a folder moves the index on and queues the next search through the event
 * loop. When the index passes the last folder, one signal reports the empty folders, the failures
 * and the count of refused names. Cancelling stops the chain without that signal.
 */
#include "Kavora/Search/KVRRestoreSetSearch.h"

#include "Kavora/Restore/RestoreTreeModel.h"

using kavora::app::StovaSearchController;

KVRRestoreSetSearch::KVRRestoreSetSearch(const QVariantMap &userDetails, StovaSearchController::DaemonRoad road, QObject *parent)
    : QObject(parent), mUserDetails(userDetails), mRoad(std::move(road))
{
}

QString KVRRestoreSetSearch::listedName(const QVariantMap &hit)
{
    const QString name = hit.value(QStringLiteral("FileName")).toString();
    if (name.endsWith(QLatin1Char('/')) || hit.value(QStringLiteral("FileType")).toString() == QLatin1String("D"))
        return {};
    return RestoreTreeModel::restorablePath(name);
}

void KVRRestoreSetSearch::start(const QStringList &folders)
{
    mFolders = folders;
    mIndex = 0;
    mCancelled = false;
    mEmptyFolders.clear();
    mFailures.clear();
    mUnsafeCount = 0;
    searchFolder();
}

void KVRRestoreSetSearch::cancelSearch()
{
    mCancelled = true;
    if (mSearch)
        mSearch->cancelSearch();
}

void KVRRestoreSetSearch::didReceiveOlderAccountPage(const QVariantMap &answer)
{
    if (mSearch)
        mSearch->didReceiveOlderAccountPage(answer);
}

void KVRRestoreSetSearch::searchFolder()
{
    if (mCancelled)
        return;
    // With an empty list this is reached straight from start(), so the finish signal comes before
    // start() returns and receivers must be connected by then.
    if (mIndex >= mFolders.size()) {
        emit searchFinished(mEmptyFolders, mFailures, mUnsafeCount);
        return;
    }
    // Deleting the old controller also drops its connections, so it can deliver nothing into the
    // new folder's counts. It must not happen inside one of that controller's own signals, which
    // is why nextFolder() queues the call.
    delete mSearch;
    mSearch = new StovaSearchController(mUserDetails, this);
    mSearch->setDaemonRoad(mRoad);
    QString root = mFolders.at(mIndex);
    if (!root.startsWith(QLatin1Char('/')))
        root.prepend(QLatin1Char('/'));
    mSearch->setPathRoot(root);
    mSearch->setSearchKey(QStringLiteral("*"));
    mFolderFiles = 0;
    connect(mSearch, &StovaSearchController::searchDidReceiveData, this, [this](const QVariantList &hits) {
        if (mCancelled)
            return;
        QStringList names;
        quint64 bytes = 0;
        for (const QVariant &value : hits) {
            const QVariantMap hit = value.toMap();
            const QString name = listedName(hit);
            // An empty name means either a folder's entry or a refused file name; only the second
            // is counted.
            if (name.isEmpty()) {
                const QString found = hit.value(QStringLiteral("FileName")).toString();
                if (!found.endsWith(QLatin1Char('/')) && hit.value(QStringLiteral("FileType")).toString() != QLatin1String("D"))
                    ++mUnsafeCount;
                continue;
            }
            names << name;
            // A negative size would become a huge number as quint64, so it adds 0 instead.
            bytes += quint64(std::max<qint64>(0, hit.value(QStringLiteral("FileSize")).toLongLong()));
        }
        // Raw hits are counted, not accepted names: a full page made up mostly of folders must
        // still lead to the next page.
        mPageHits += hits.size();
        if (!hits.isEmpty())
            mLastRefId = hits.constLast().toMap().value(QStringLiteral("RefId")).toString();
        mFolderFiles += names.size();
        if (!names.isEmpty())
            emit filesFound(names, bytes);
    });
    connect(mSearch, &StovaSearchController::searchDidFinishSuccessfully, this, [this] {
        if (mCancelled)
            return;
        // A full page has more after its last hit.
        if (mPageHits >= StovaSearchController::kPageLimit && !mLastRefId.isEmpty()) {
            mPageHits = 0;
            mSearch->searchRow(mLastRefId.toLongLong());
            return;
        }
        if (mFolderFiles == 0)
            mEmptyFolders << mFolders.at(mIndex);
        nextFolder();
    });
    connect(mSearch, &StovaSearchController::searchDidFailWithError, this, [this](const QString &error) {
        if (mCancelled)
            return;
        // Files already announced from this folder stay announced; the failure ends only this
        // folder and the run goes on.
        mFailures << QStringLiteral("%1: %2").arg(mFolders.at(mIndex), error.trimmed());
        nextFolder();
    });
    mPageHits = 0;
    mLastRefId.clear();
    mSearch->startPaginationSearch();
}

void KVRRestoreSetSearch::nextFolder()
{
    ++mIndex;
    // The next search starts once this one's signal has returned.
    QMetaObject::invokeMethod(this, [this] { searchFolder(); }, Qt::QueuedConnection);
}
