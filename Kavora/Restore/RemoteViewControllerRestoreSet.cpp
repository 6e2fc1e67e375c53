// The restore page's restore set: saved from the tree after its ticks
// change, read back as the tree's pending ticks and the list beside it,
// and restored from by the restore start. One queue writes the files, in
// the order the page asks, off the window's thread.
#include "RemoteViewController.h"

#include "KVAppUser.h"
#include "PropertyList.h"
#include "RestoreTreeModel.h"
#include "RestoreSetFiles.h"
#include "RestoreView.h"
#include "RestoresetView.h"
#include "RestoresetViewController.h"
#include "SerialQueue.h"
#include "TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

QStringList RemoteViewController::restoreSetFiles(int detailedType) const
{
    const QStringList account = {accountUserName()};
    const auto pair = [&account](const char *selection, const char *records) {
        return QStringList{KVAppUser::homePath(QLatin1String(selection), account), KVAppUser::homePath(QLatin1String(records), account)};
    };
    // The daemon reads the set of a restore from a deduplicated account's
    // trash tree from files of their own.
    if (detailedType == 3 && TRUtility::isDedupServer())
        return pair("RestoresetPathTS", "RestoreSetSizePathTS");
    if (detailedType == 2 && !mLocalSource.isEmpty())
        return pair("LocalRestoresetPath", "LocalRestoreSetSizePath");
    if (isSnapShotForDedup)
        return pair("RestoresetPathSnapShot", "RestoresetSizePathSnapShot");
    return pair("RestoresetPath", "RestoreSetSizePath");
}

QString RemoteViewController::localRestoreSourceVolume() const
{
    return mLocalSource.isEmpty() ? QString() : QFileInfo(mLocalSource).fileName();
}

void RemoteViewController::saveDataToDisk()
{
    mSaveTimer->stop();
    if (!mController)
        return;
    QVariantList records = mController->restoreSetRecords(isSnapShotForDedup);
    if (records.isEmpty()) {
        saveEmptyDataToDisk();
        return;
    }
    const quint64 generation = ++mSaveGeneration;
    mRestoreSetQueue->async([this, generation, records = std::move(records), files = restoreSetFiles(),
                             names = mController->snapshotNames(), volume = localRestoreSourceVolume(),
                             written = mRestoreSetWritten] {
        QVariantMap selection;
        written->store(RestoreSetFiles::write(files, records, names, volume, &selection));
        QMetaObject::invokeMethod(
            this, [this, generation, selection, keys = selection.keys()] { restoreSetSaved(generation, selection, keys); },
            Qt::QueuedConnection);
    });
}

void RemoteViewController::saveEmptyDataToDisk()
{
    mSaveTimer->stop();
    const quint64 generation = ++mSaveGeneration;
    mRestoreSetQueue->async([this, generation, files = restoreSetFiles(), volume = localRestoreSourceVolume(),
                             written = mRestoreSetWritten] {
        written->store(RestoreSetFiles::remove(files, volume));
        QMetaObject::invokeMethod(this, [this, generation] { restoreSetSaved(generation, {}, {}); }, Qt::QueuedConnection);
    });
}

bool RemoteViewController::writeRestoreSetFiles(const QVariantList &records, int detailedType)
{
    // A save of the tree still waiting goes first, not over these records.
    flushRestoreSet();
    bool written = false;
    QVariantMap selection;
    const QStringList files = restoreSetFiles(detailedType);
    const RestoreTreeModel::SnapshotNames names = mController ? mController->snapshotNames() : RestoreTreeModel::SnapshotNames{};
    mRestoreSetQueue->sync([&] { written = RestoreSetFiles::write(files, records, names, QString(), &selection); });
    return written;
}

void RemoteViewController::flushRestoreSet()
{
    if (mSaveTimer->isActive())
        saveDataToDisk();
    mRestoreSetQueue->sync([] {});
}

void RemoteViewController::restoreSetSaved(quint64 generation, const QVariantMap &selection, const QStringList &keys)
{
    if (generation != mSaveGeneration)
        return;
    mRestoresetViewController->setMIsLocalRemoteView(!mLocalSource.isEmpty());
    mRestoresetViewController->showRestoreSet(selection, keys);
}

QVariantList RemoteViewController::savedRestoreSetRecords() const
{
    return PropertyList::readFile(restoreSetFiles().at(1)).toList();
}

void RemoteViewController::loadPendingSelection()
{
    const RestoreSetFiles::Saved saved = RestoreSetFiles::read(restoreSetFiles(), localRestoreSourceVolume());
    mController->setPendingSelection(saved.records);
    mRestoresetViewController->setMIsLocalRemoteView(!mLocalSource.isEmpty());
    mRestoresetViewController->showRestoreSet(saved.selection, saved.selection.keys());
}

// ================= the list beside the tree

void RemoteViewController::setRestoresetView()
{
    RestoresetView *list = mRestoresetViewController->makeView();
    QSplitter *beside = mRestoreView->mRestoreSetSplitView;
    beside->addWidget(list);
    // The tree keeps four fifths of any width: its names need it.
    beside->setStretchFactor(0, 4);
    beside->setStretchFactor(1, 1);
    beside->setSizes({800, 200});
    list->hide();
}

void RemoteViewController::showRestoresetView()
{
    // A deduplicated account's pages keep the tree alone.
    if (restoreView() && mRestoresetViewController->view())
        mRestoresetViewController->view()->setVisible(!TRUtility::isDedupServer());
}

void RemoteViewController::removeRestoresetView()
{
    if (restoreView() && mRestoresetViewController->view())
        mRestoresetViewController->view()->hide();
}

void RemoteViewController::reloadData()
{
    if (restoreView())
        mRestoreView->mOutlineView->viewport()->update();
}
