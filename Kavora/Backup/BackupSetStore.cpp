#include "Kavora/Backup/BackupSetStore.h"
#include "Kavora/Backup/FolderEnumerator.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/DedupBackupsetData.h"
#include "CommonSources/Utility/InOrderMapWalk.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/PathKinds.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

void makeFolderOf(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
}

// The daemon's flag already says of this user's sizes that they are
// measured (empty), wanted (the name) or being measured (".progress"
// after it): a save that changed no size leaves it as it stands, since
// raising it again would have the whole set measured once more.
bool flagHoldsSizesOf(const QString &flagPath, const QString &userName)
{
    QFile flag(flagPath);
    if (!flag.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(flag.read(4096)).trimmed();
    return text.isEmpty() || text == userName || text == userName + QLatin1String(".progress");
}

void writeHistory(const BackupSetStore::Save &save, PathKinds &kinds, BackupSetFileMemo &memo)
{
    if (save.files.history.isEmpty())
        return;
    QStringList missing;
    for (const QString &chosen : save.chosen) {
        if (!kinds.exists(chosen))
            missing << chosen;
    }
    makeFolderOf(save.files.history);
    if (!memo.writeIfChanged(save.files.history, missing))
        KVAppTrace::log(QStringLiteral("The chosen items that are not on disk could not be written to %1").arg(save.files.history));
}

// The size file keeps every known size; a new path waits for the daemon's
// size calculation ("--"), volumes get their size at once, by the rule the
// daemon sizes them with ("/" less her exclusions on it). The flag file,
// written last, tells the daemon whose sizes to compute.
void writeSizes(const BackupSetStore::Save &save, BackupSetFileMemo &memo)
{
    const BackupSetStore::Files &files = save.files;
    const QVariantMap old = memo.readDictionary(files.sizes);
    const QStringList volumes = save.volumeUsedSpace ? QStringList() : TRUtility::listMountedVolumesPaths();
    const auto usedSpace = [&](const QString &path) -> std::optional<quint64> {
        if (save.volumeUsedSpace)
            return save.volumeUsedSpace(path);
        return volumes.contains(path) ? TRUtility::volumeUsedSpace(path) : std::nullopt;
    };
    // Only "/" takes the exclusions off: the settings are read for it alone.
    const QVariantMap exclusions = save.rootLessExclusions && save.set.contains(QStringLiteral("/"))
                                       ? BackupSetFiles::readDictionary(BackupSetFiles::exclusionSettingsPath())
                                       : QVariantMap();
    QVariantMap sizes;
    InOrderLookup<QVariant> known(old);
    for (const QString &path : save.set) {
        if (const std::optional<quint64> used = usedSpace(path))
            insertInOrder(sizes, path,
                          QVariant(QString::number(TRUtility::sizeOfVolumeItem(path, *used, save.userName, exclusions))));
        else
            insertInOrder(sizes, path, known.value(path, QStringLiteral("--")));
    }
    // The sizes and their records are made again by the next save (the
    // window's open, a sign-in) and measured again by the daemon: their
    // replacement does not wait for the disk.
    bool sizesWritten = false;
    if (memo.writeIfChanged(files.sizes, sizes, &sizesWritten, nullptr, BackupSetFileMemo::Sync::NoWait)) {
        const QVariantMap stored = memo.readDictionary(files.companion);
        // The records keep their values for paths still in the set and take
        // the new paths' sizes: one walk of both sorted maps side by side.
        QVariantMap companion;
        bool changed = false;
        auto kept = stored.cbegin();
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            for (; kept != stored.cend() && kept.key() < it.key(); ++kept)
                changed = true; // no longer in the set
            if (kept != stored.cend() && kept.key() == it.key()) {
                companion.insert(companion.cend(), kept.key(), kept.value());
                ++kept;
            } else {
                companion.insert(companion.cend(), it.key(), it.value());
                changed = true;
            }
        }
        changed |= kept != stored.cend();
        if (changed && !memo.writeIfChanged(files.companion, companion, nullptr, nullptr, BackupSetFileMemo::Sync::NoWait))
            KVAppTrace::log(QStringLiteral("The size records could not be written to %1").arg(files.companion));
    } else {
        KVAppTrace::log(QStringLiteral("The backup-set sizes could not be written to %1").arg(files.sizes));
    }
    if (!sizesWritten && !save.askForSizes && flagHoldsSizesOf(files.flag, save.userName))
        return;
    makeFolderOf(files.flag);
    if (!KVStringExtensions::saveToFile(save.userName, files.flag))
        KVAppTrace::log(QStringLiteral("The size flag could not be written to %1").arg(files.flag));
}

// The ordered set and the per-path records of a deduplicated enumeration:
// volumes, then folders, then files, each group by name. The ordered set is
// what the daemon's deduplicated walk backs up, read as it stands when a
// scheduled run comes (after a reboot too, before any save made it again):
// a deduplicating account's waits for the disk as the set does. Another
// account's daemon backs up from the set itself, and the next save makes
// the ordered set again. The records are made again by the next save and
// the daemon reads them only for its sizes: they do not wait.
void writeDedup(const BackupSetStore::Save &save, PathKinds &kinds, BackupSetFileMemo &memo)
{
    const DedupBackupsetData data =
        DedupBackupsetData::of(save.set, memo.readDictionary(save.files.dedupSizes), TRUtility::listMountedVolumesPaths(), kinds);
    if (!memo.writeIfChanged(save.files.dedupOrder, data.order, nullptr, nullptr,
                             save.orderWaits ? BackupSetFileMemo::Sync::Wait : BackupSetFileMemo::Sync::NoWait))
        KVAppTrace::log(QStringLiteral("The ordered backup set could not be written to %1").arg(save.files.dedupOrder));
    if (!memo.writeIfChanged(save.files.dedupSizes, data.records, nullptr, nullptr, BackupSetFileMemo::Sync::NoWait))
        KVAppTrace::log(QStringLiteral("The backup-set records could not be written to %1").arg(save.files.dedupSizes));
}

} // namespace

BackupSetStore::BackupSetStore(QObject *parent) : QObject(parent), mQueue(std::make_unique<SerialQueue>(QStringLiteral("backup set files")))
{
    mIdle.setSingleShot(true);
    mIdle.setInterval(30000);
    connect(&mIdle, &QTimer::timeout, this, [this] {
        enqueue([this] { mMemo.rest(); });
    });
}

void BackupSetStore::used()
{
    if (QThread::currentThread() != thread())
        return;
    mIdle.start();
    enqueue([this] { mMemo.wake(); });
}

void BackupSetStore::enqueue(std::function<void()> work)
{
    queued();
    mQueue->async([this, work = std::move(work)] {
        const Finishing finishing{this};
        starting();
        work();
    });
}

void BackupSetStore::runNow(const std::function<void()> &work)
{
    queued();
    mQueue->sync([&] {
        const Finishing finishing{this};
        starting();
        work();
    });
}

void BackupSetStore::queued()
{
    // The piece that starts a run: its looks are the run's first.
    if (mQueued.fetch_add(1) == 0)
        mRunStarted = QDateTime::currentMSecsSinceEpoch();
}

void BackupSetStore::starting()
{
    // A run may never end while the daemon's size pass keeps the list's
    // refreshes coming: looks older than a refresh's interval are taken
    // again, so a folder deleted meanwhile shows as missing.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - mRunStarted.load() > mLookupsKept.load()) {
        mKinds.clear();
        mRunStarted = now;
    }
}

void BackupSetStore::finished()
{
    // The last piece of the run: what it saw of the entries may be stale by
    // the next.
    if (--mQueued == 0)
        mKinds.clear();
}

void BackupSetStore::setIdleDrop(int milliseconds)
{
    mIdle.setInterval(milliseconds);
}

void BackupSetStore::setLookupsKept(int milliseconds)
{
    mLookupsKept = milliseconds;
}

BackupSetStore::~BackupSetStore()
{
    // What is queued still reaches the files; its answers are dropped with
    // this object.
    mQueue.reset();
}

QSet<QString> BackupSetStore::readStored(const Files &files, BackupSetFileMemo &memo)
{
    QSet<QString> stored;
    qsizetype namingNothing = 0;
    for (const QString &path : memo.readArray(files.set)) {
        // One that names nothing would become the whole disk, and the
        // sign-in's save would keep it so.
        if (QString entry = FolderEnumerator::setEntry(path); !entry.isEmpty())
            stored.insert(std::move(entry));
        else
            ++namingNothing;
    }
    if (namingNothing > 0)
        KVAppTrace::log(QStringLiteral("%1 entries of the backup set in %2 name no item and are left out").arg(namingNothing).arg(files.set));
    if (!files.history.isEmpty()) {
        for (const QString &path : memo.readArray(files.history))
            stored.insert(path);
    }
    return stored;
}

bool BackupSetStore::write(const Save &save, BackupSetFileMemo &memo, PathKinds &kinds)
{
    // What the save stores of each entry (away from the disk, a file or a
    // folder) is the daemon's to act on: it is looked at afresh, and what
    // the list shows after the save shares these looks.
    kinds.clear();
    makeFolderOf(save.files.set);
    QString error;
    // Each file of the set is written only when its bytes change: most saves
    // of a large set (the window opened, a sign-in) write what the files
    // hold already, and each write waits for the disk to take the file
    // whole, which on a busy disk takes seconds.
    if (!memo.writeIfChanged(save.files.set, save.set, nullptr, &error)) {
        KVAppTrace::log(QStringLiteral("Failed to store array : %1 \n for path : %2 state is : %3 (%4)")
                            .arg(save.set.join(QStringLiteral(", ")), save.files.set)
                            .arg(0)
                            .arg(error));
        return false;
    }
    writeHistory(save, kinds, memo);
    if (save.sizes)
        writeSizes(save, memo);
    if (save.dedup)
        writeDedup(save, kinds, memo);
    return true;
}

void BackupSetStore::run(std::function<std::function<void()>()> work)
{
    enqueue([this, work = std::move(work)] {
        std::function<void()> answer = work();
        // The store is alive while its queue runs (its destructor ends the
        // queue first); a posted answer dies with the store.
        if (answer)
            QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
    });
}

void BackupSetStore::read(const Files &files, std::function<void(QSet<QString>)> done)
{
    used();
    run([this, files, done = std::move(done)]() -> std::function<void()> {
        QSet<QString> stored = readStored(files, mMemo);
        return [done, stored = std::move(stored)]() mutable { done(std::move(stored)); };
    });
}

QSet<QString> BackupSetStore::readNow(const Files &files)
{
    used();
    QSet<QString> stored;
    runNow([&] { stored = readStored(files, mMemo); });
    return stored;
}

void BackupSetStore::Save::makePaths()
{
    if (setFromTree)
        set = setFromTree->paths();
    if (chosenFromTree)
        chosen = chosenFromTree->paths();
    // The tree's data is let go here, on the worker.
    setFromTree.reset();
    chosenFromTree.reset();
}

void BackupSetStore::save(const Save &given, std::function<void(bool)> done)
{
    used();
    run([this, save = given, done = std::move(done)]() mutable -> std::function<void()> {
        save.makePaths();
        const bool written = write(save, mMemo, mKinds);
        // The paths are let go here, on the worker: a large set takes its
        // time to free.
        save = Save();
        if (!done)
            return {};
        return [done, written] { done(written); };
    });
}

bool BackupSetStore::saveNow(const Save &given)
{
    used();
    bool written = false;
    runNow([&] {
        Save save = given;
        save.makePaths();
        written = write(save, mMemo, mKinds);
    });
    return written;
}

void BackupSetStore::drain()
{
    runNow([] {});
}
