#include "Kavora/Restore/RestoreSetStore.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreSetFiles.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <utility>

RestoreSetStore::RestoreSetStore(RemoteViewController *page)
    : QObject(page), mPage(page), mSaveTimer(new QTimer(this)),
      mRestoreSetQueue(std::make_unique<SerialQueue>(QStringLiteral("restoreSetQueue"))),
      mRestoreSetWritten(std::make_shared<std::atomic<bool>>(true))
{
    // Ticks a person makes in a quick run are saved together.
    mSaveTimer->setSingleShot(true);
    mSaveTimer->setInterval(200);
    connect(mSaveTimer, &QTimer::timeout, this, &RestoreSetStore::saveDataToDisk);
}

RestoreSetStore::~RestoreSetStore() = default;

void RestoreSetStore::finish()
{
    mSaveTimer->stop();
    mRestoreSetQueue.reset();
}

void RestoreSetStore::scheduleSave()
{
    mSaveTimer->start();
}

QStringList RestoreSetStore::restoreSetFiles(int detailedType) const
{
    const QStringList account = {mPage->accountUserName()};
    const auto pair = [&account](const char *selection, const char *records) {
        return QStringList{KVAppUser::homePath(QLatin1String(selection), account), KVAppUser::homePath(QLatin1String(records), account)};
    };
    // The daemon reads the set of a restore from a deduplicated account's
    // trash tree from files of their own.
    if (detailedType == 3 && TRUtility::isDedupServer())
        return pair("RestoresetPathTS", "RestoreSetSizePathTS");
    if ((detailedType == 2 || detailedType == 11) && !mPage->localRestoreSource().isEmpty())
        return pair("LocalRestoresetPath", "LocalRestoreSetSizePath");
    if (mPage->isSnapshotView())
        return pair("RestoresetPathSnapShot", "RestoresetSizePathSnapShot");
    return pair("RestoresetPath", "RestoreSetSizePath");
}

void RestoreSetStore::saveDataToDisk()
{
    mSaveTimer->stop();
    RestoreTreeModel *tree = mPage->treeModel();
    if (!tree || !mRestoreSetQueue || mReadPending)
        return;
    // The tree's ticks are the set again.
    mBorrowedFiles.clear();
    // Only the ticked items are taken here; their records are made on the
    // set's queue.
    RestoreTreeModel::Chosen chosen = tree->chosenItems();
    if (chosen.isEmpty()) {
        saveEmptyDataToDisk();
        return;
    }
    const quint64 generation = ++mSaveGeneration;
    mRestoreSetQueue->async([this, generation, chosen = std::move(chosen), withVersions = mPage->isSnapshotView(),
                             files = restoreSetFiles(), names = tree->snapshotNames(), volume = mPage->localRestoreSourceVolume(),
                             written = mRestoreSetWritten] {
        const QVariantList records = RestoreTreeModel::recordsOf(chosen, withVersions);
        QVariantMap selection;
        written->store(RestoreSetFiles::write(files, records, names, volume, &selection));
        QMetaObject::invokeMethod(
            this, [this, generation, selection, keys = selection.keys()] { restoreSetSaved(generation, selection, keys); },
            Qt::QueuedConnection);
    });
}

void RestoreSetStore::saveEmptyDataToDisk()
{
    mSaveTimer->stop();
    // As with a save: the set being read is not the one emptied, and
    // deleting its files behind the read would leave the tree holding
    // ticks that are on disk no more.
    if (!mRestoreSetQueue || mReadPending)
        return;
    mBorrowedFiles.clear();
    const quint64 generation = ++mSaveGeneration;
    mRestoreSetQueue->async([this, generation, files = restoreSetFiles(), volume = mPage->localRestoreSourceVolume(),
                             written = mRestoreSetWritten] {
        written->store(RestoreSetFiles::remove(files, volume));
        QMetaObject::invokeMethod(this, [this, generation] { restoreSetSaved(generation, {}, {}); }, Qt::QueuedConnection);
    });
}

bool RestoreSetStore::writeRestoreSetFiles(const QVariantList &records, int detailedType)
{
    // A save of the tree still waiting goes first, not over these records.
    flushRestoreSet();
    bool written = false;
    QVariantMap selection;
    const QStringList files = restoreSetFiles(detailedType);
    RestoreTreeModel *tree = mPage->treeModel();
    const RestoreTreeModel::SnapshotNames names = tree ? tree->snapshotNames() : RestoreTreeModel::SnapshotNames{};
    // A local search's set is the drive's, as the tree's is.
    const QString volume = detailedType == 11 ? mPage->localRestoreSourceVolume() : QString();
    const bool borrowsTreeFiles = detailedType != 2 && files == restoreSetFiles();
    mRestoreSetQueue->sync([&] {
        if (borrowsTreeFiles && mBorrowedFiles.isEmpty())
            for (const QString &path : files) {
                QFile file(path);
                mBorrowedFiles.append({path, file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt});
            }
        written = RestoreSetFiles::write(files, records, names, volume, &selection);
    });
    return written;
}

void RestoreSetStore::putBackBorrowedRestoreSet()
{
    if (mBorrowedFiles.isEmpty() || !mRestoreSetQueue)
        return;
    mRestoreSetQueue->sync([files = std::exchange(mBorrowedFiles, {})] {
        for (const auto &[path, content] : files) {
            if (!content) {
                QFile::remove(path);
                continue;
            }
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*content) != content->size() || !file.commit())
                KVAppTrace::log(QStringLiteral("The restore set %1 could not be put back: %2").arg(path, file.errorString()));
        }
    });
}

void RestoreSetStore::queueWaitingSave()
{
    if (mSaveTimer->isActive())
        saveDataToDisk();
}

void RestoreSetStore::discardRestoreSet()
{
    dropPendingRead();
    saveEmptyDataToDisk();
}

void RestoreSetStore::flushRestoreSet()
{
    queueWaitingSave();
    if (mRestoreSetQueue)
        mRestoreSetQueue->sync([] {});
}

void RestoreSetStore::restoreSetSaved(quint64 generation, const QVariantMap &selection, const QStringList &keys)
{
    // A save that ended after a read was asked for shows nothing: the list
    // offers no rows until the read is the tree's.
    if (generation != mSaveGeneration || mReadPending)
        return;
    showInList(selection, keys);
}

void RestoreSetStore::showInList(const QVariantMap &selection, const QStringList &keys)
{
    RestoresetViewController *list = mPage->restoresetViewController();
    list->setMIsLocalRemoteView(!mPage->localRestoreSource().isEmpty());
    // The set shown before was made on the set's queue and may hold 100,000
    // items. Freed on the window's thread it stalls it for all of them at
    // once; freed on the queue, each block goes back to the part of the
    // allocator that thread made it in, whose lock the window's thread does
    // not take (ten quick unticks of a set of 99,999 items: 131-219 ms on
    // the window's thread, 10-11 ms this way). The item is the set's last
    // holder, and the queue lets an item go on its own thread once it ran.
    auto before = std::make_shared<std::pair<QVariantMap, QStringList>>(list->restoreMapTable(), list->restoreFiles());
    list->showRestoreSet(selection, keys);
    if (mRestoreSetQueue)
        mRestoreSetQueue->async([before = std::move(before)] {});
}

void RestoreSetStore::updateRestoreSet()
{
    if (!mRestoreSetQueue)
        return;
    queueWaitingSave();
    const quint64 generation = mSaveGeneration;
    const quint64 readGeneration = mReadGeneration;
    mRestoreSetQueue->async([this, generation, readGeneration, file = restoreSetFiles().at(0), volume = mPage->localRestoreSourceVolume()] {
        auto read = std::make_shared<std::pair<QVariantMap, QStringList>>();
        read->first = PropertyList::readFile(file).toMap();
        if (!volume.isEmpty())
            read->first = read->first.value(volume).toMap();
        read->second = read->first.keys();
        QMetaObject::invokeMethod(
            this,
            [this, generation, readGeneration, read]() mutable {
                if (generation == mSaveGeneration && readGeneration == mReadGeneration && !mReadPending)
                    showInList(read->first, read->second);
                // Made on the queue, freed there (see showInList).
                letGoOnQueue(std::move(read));
            },
            Qt::QueuedConnection);
    });
}

void RestoreSetStore::queueLetGo(std::function<void()> holder)
{
    if (mRestoreSetQueue)
        mRestoreSetQueue->async(std::move(holder));
}

void RestoreSetStore::readSavedRecords(std::function<void(const QVariantList &)> read)
{
    if (!mRestoreSetQueue)
        return;
    mRestoreSetQueue->async([this, read = std::move(read), file = restoreSetFiles().at(1)] {
        auto records = std::make_shared<QVariantList>(PropertyList::readFile(file).toList());
        QMetaObject::invokeMethod(
            this,
            [this, read, records]() mutable {
                read(*records);
                // Made on the queue, freed there (see showInList).
                letGoOnQueue(std::move(records));
            },
            Qt::QueuedConnection);
    });
}

void RestoreSetStore::loadPendingSelection(std::function<void()> loaded)
{
    if (!mRestoreSetQueue)
        return;
    const quint64 generation = ++mReadGeneration;
    const auto take = [this, generation, loaded = std::move(loaded)](RestoreTreeModel::PendingTicks kept, const QVariantMap &selection,
                                                                     const QStringList &keys) {
        if (generation != mReadGeneration)
            return;
        mReadPending = false;
        mPage->treeModel()->setPendingSelection(std::move(kept));
        showInList(selection, keys);
        if (loaded)
            loaded();
    };
    // Until the set is read the list offers nothing: what it showed may be
    // another source's set, and a removal from it would be saved over the
    // set being read.
    mReadPending = true;
    showInList({}, {});
    struct Read
    {
        RestoreSetFiles::Saved saved;
        RestoreTreeModel::PendingTicks kept;
        QStringList keys;
    };
    mRestoreSetQueue->async([this, take, files = restoreSetFiles(), volume = mPage->localRestoreSourceVolume()] {
        auto read = std::make_shared<Read>();
        read->saved = RestoreSetFiles::read(files, volume);
        read->kept = RestoreTreeModel::pendingTicksOf(read->saved.records);
        read->keys = read->saved.selection.keys();
        QMetaObject::invokeMethod(
            this,
            [this, take, read]() mutable {
                take(std::move(read->kept), read->saved.selection, read->keys);
                // What the window's thread did not keep a share of (the
                // record list) goes back to be freed on the queue, where it
                // was made (see showInList).
                if (mRestoreSetQueue)
                    mRestoreSetQueue->async([read = std::move(read)] {});
            },
            Qt::QueuedConnection);
    });
}
