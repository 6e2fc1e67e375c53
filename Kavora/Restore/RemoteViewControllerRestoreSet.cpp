// The restore page's restore set: saved from the tree after its ticks
// change, read back as the tree's pending ticks and the list beside it,
// and restored from by the restore start. One queue writes the files, in
// the order the page asks, off the window's thread.
#include "RemoteViewController.h"

#include "KVAppUser.h"
#include "PropertyList.h"
#include "RestoreTreeModel.h"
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

namespace {

const QString kSetFileName = QStringLiteral("FileName");
const QString kSetFileType = QStringLiteral("FileType");

// Writes the selection file (for a local backup keyed by its volume, the
// other volumes' sets dropped) and the record list; the selection written.
bool writeSetFiles(const QStringList &files, const QVariantList &records, const RestoreTreeModel::SnapshotNames &names,
                   const QString &volume, QVariantMap *selection)
{
    QVariantList named;
    named.reserve(records.size());
    for (const QVariant &value : records) {
        QVariantMap record = value.toMap();
        const QString fileName = names.recordPath(record.value(kSetFileName).toString());
        record.insert(kSetFileName, fileName);
        // A pending item saved without its kind is restored by its name
        // alone and not listed.
        if (record.contains(kSetFileType))
            selection->insert(fileName.mid(1), record.value(kSetFileType).toString() == QLatin1String("File"));
        named.append(record);
    }
    const QVariant selectionFile = volume.isEmpty() ? QVariant(*selection) : QVariant(QVariantMap{{volume, *selection}});
    QDir().mkpath(QFileInfo(files.at(0)).path());
    return PropertyList::writeFile(files.at(0), selectionFile) && PropertyList::writeFile(files.at(1), named);
}

// Deletes the set's files; a local backup's selection file loses only
// that volume's entry while others remain.
bool removeSetFiles(const QStringList &files, const QString &volume)
{
    bool removed = true;
    QVariantMap byVolume = volume.isEmpty() ? QVariantMap() : PropertyList::readFile(files.at(0)).toMap();
    byVolume.remove(volume);
    if (!byVolume.isEmpty())
        removed = PropertyList::writeFile(files.at(0), byVolume);
    else if (QFileInfo::exists(files.at(0)))
        removed = QFile::remove(files.at(0));
    if (QFileInfo::exists(files.at(1)))
        removed = QFile::remove(files.at(1)) && removed;
    return removed;
}

} // namespace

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
        written->store(writeSetFiles(files, records, names, volume, &selection));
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
        written->store(removeSetFiles(files, volume));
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
    mRestoreSetQueue->sync([&] { written = writeSetFiles(files, records, names, QString(), &selection); });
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
    QVariantMap selection = PropertyList::readFile(restoreSetFiles().at(0)).toMap();
    if (!mLocalSource.isEmpty())
        selection = selection.value(localRestoreSourceVolume()).toMap();
    QHash<QString, QVariantMap> saved;
    for (const QVariant &value : savedRestoreSetRecords()) {
        const QVariantMap record = value.toMap();
        saved.insert(record.value(kSetFileName).toString(), record);
    }
    // Each chosen item with the record it was saved with; one saved
    // without a record keeps its name alone.
    QVariantList records;
    records.reserve(selection.size());
    for (auto at = selection.cbegin(); at != selection.cend(); ++at) {
        const QString fileName = QLatin1Char('/') + at.key();
        records.append(saved.value(fileName, QVariantMap{{kSetFileName, fileName}}));
    }
    mController->setPendingSelection(records);
    mRestoresetViewController->setMIsLocalRemoteView(!mLocalSource.isEmpty());
    mRestoresetViewController->showRestoreSet(selection, selection.keys());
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
