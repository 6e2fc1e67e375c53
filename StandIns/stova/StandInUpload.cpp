#include "StandInUpload.h"

#include "StandInDedupLine.h"
#include "StandInDeviceCompanion.h"
#include "StandInFastCopy.h"
#include "StandInPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

StandInUpload::LocalItem StandInUpload::lookAt(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode), S_ISDIR(info.st_mode), qint64(info.st_size), qint64(info.st_mtim.tv_sec)};
}

StandInUpload::StandInUpload(StandInSession &session)
    : mSession(session),
      mControl(session.transferControl()),
      mReporter(session.transferReporter())
{
    // A run that waits has recorded, and reported, the files it copied.
    mControl.setBeforeWait([this] {
        recordCopied();
        mSession.report().flush();
    });
}

int StandInUpload::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const bool portable = arguments.has(QStringLiteral("--portable"));
    const int opened = portable
        ? mSession.openPortable(arguments.value(QStringLiteral("--portable-dest")), QStringLiteral("upload"))
        : mSession.connect(arguments.positionals().constLast(), QStringLiteral("upload"));
    if (opened != StandInSession::Ok)
        return opened;
    mSession.report().setFileErrorLog(arguments.value(QStringLiteral("--errlog-from")));
    mRemoteBase = portable ? QStringLiteral("/") : mSession.accountPath(mSession.remote().path);
    mDedup = !portable && mSession.account()->dedup;
    mStagesForDevice = portable && arguments.positionals().constLast().contains(QLatin1String("::home"));
    // Summing the account's content reads the whole catalogue: only a quota needs it.
    if (mSession.account() && mSession.account()->quotaBytes > 0)
        mUsed = mSession.store().catalog().usedBytes();
    bool ok = false;
    const QList<Item> items = collect(&ok);
    if (!ok)
        return StandInSession::Usage;
    // Growing these by copying what they hold would cost more than the files.
    mCopied.reserve(items.size());
    mReporter.reserve(items.size());
    // The catalogue records the run's files together, as a storage service
    // commits a session, in a few syncs rather than one per file. Its
    // lookups share read snapshots, renewed at the same age.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    int exit = StandInSession::Ok;
    for (const Item &item : items) {
        exit = transfer(item);
        if (!mCopied.isEmpty() && mFirstCopied.elapsed() >= kLongestBatchMsecs)
            recordCopied();
        if (exit != StandInSession::Ok || !mRecorded || !catalog.commitBatchOlderThan(kLongestBatchMsecs))
            break;
    }
    const bool recorded = recordCopied() && catalog.commitBatch();
    if (!recorded && exit == StandInSession::Ok)
        return mSession.fail(QStringLiteral("kvstova error: the catalogue could not be written: %1").arg(catalog.lastError()),
                             StandInSession::Partial);
    return exit != StandInSession::Ok ? exit : mSession.transferResult(mFailed);
}

QList<StandInUpload::Item> StandInUpload::collect(bool *ok)
{
    const StandInArguments &arguments = mSession.arguments();
    QStringList sources = arguments.positionals();
    sources.removeLast();
    QList<Item> items;
    *ok = true;
    if (!arguments.has(QStringLiteral("--files-from"))) {
        const bool relative = arguments.has(QStringLiteral("--relative"));
        for (const QString &source : std::as_const(sources)) {
            const QString name = relative ? StandInSession::clean(source).mid(1)
                                          : (source.endsWith(QLatin1Char('/')) ? QString() : QFileInfo(source).fileName());
            addSource(source, source, name, &items);
        }
        return items;
    }
    QStringList lines;
    *ok = mSession.readList(&lines);
    if (!*ok)
        return items;
    const QString base = sources.value(0, QStringLiteral("/"));
    const bool relative = !arguments.has(QStringLiteral("--no-relative"));
    items.reserve(lines.size());
    for (const QString &line : std::as_const(lines)) {
        const std::optional<StandInDedupLine> dedup = StandInDedupLine::parse(line);
        const QString listed = dedup ? dedup->path : line;
        const QString name = relative ? StandInSession::clean(listed).mid(1) : QFileInfo(listed).fileName();
        const qsizetype before = items.size();
        addSource(StandInPaths::join({base, listed}), listed, name, &items);
        if (dedup && items.size() == before + 1) {
            items.last().seekIds = StandInContentId::SeekIds{dedup->fileSeekId, dedup->folderSeekId, dedup->fullPathSeekId};
            items.last().listedChecksum = dedup->checksum;
        }
    }
    return items;
}

void StandInUpload::addSource(const QString &source, const QString &listed, const QString &name,
                              QList<Item> *items) const
{
    const LocalItem seen = lookAt(source);
    if (!seen.folder) {
        items->append({source, listed, name, std::nullopt, QString(), seen});
        return;
    }
    QDirIterator walk(source, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    const QDir folder(source);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString below = folder.relativeFilePath(path);
        const QString belowName = name.isEmpty() ? below : name + QLatin1Char('/') + below;
        items->append({path, QDir::cleanPath(listed + QLatin1Char('/') + below), belowName, std::nullopt, QString(),
                       std::nullopt});
    }
}

QString StandInUpload::bracketName(const Item &item) const
{
    if (!item.seekIds)
        return item.listed;
    return item.listed + QLatin1String("$$$") + item.seekIds->fullPath + QLatin1String("$$$") + item.listedChecksum;
}

int StandInUpload::transfer(const Item &item)
{
    if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++mFileNumber))
        return mSession.fail(fault->text, fault->exitCode);
    if (mControl.cancelled())
        return StandInSession::Cancelled;
    // A listed file is known from the look taken with the list.
    const LocalItem local = item.seen ? *item.seen : lookAt(item.local);
    if (!local.exists) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : No such file or directory (2)").arg(bracketName(item)));
        ++mFailed;
        return StandInSession::Ok;
    }
    if (!local.regular) {
        mSession.report().output(QStringLiteral("skipping non-regular file \"%1\"").arg(item.name));
        return StandInSession::Ok;
    }
    StandInEntry entry;
    entry.path = remotePath(item);
    entry.size = local.size;
    entry.mtime = local.mtime;
    entry.device = mSession.deviceId();
    StandInCatalog &catalog = mSession.store().catalog();
    const std::optional<StandInEntry> current = catalog.entry(entry.path, false);
    if (reportedInSync(item, local, current))
        return StandInSession::Ok;
    const qint64 quota = mSession.account() ? mSession.account()->quotaBytes : 0;
    if (quota > 0 && mUsed + entry.size > quota)
        return mSession.fail(
            QStringLiteral("kvstova error: some files could not be transferred due to quota over limit (code 23)"),
            StandInSession::Partial);

    // The files copied before a long copy are not left waiting behind it.
    if (entry.size >= kCommitBeforeBytes && !recordCopied())
        return mSession.fail(QStringLiteral("kvstova error: the catalogue could not be written: %1").arg(catalog.lastError()),
                             StandInSession::Partial);
    mReporter.beginFile(item.name, entry.size, current ? QStringLiteral("INCREMENTAL") : QStringLiteral("FULL"));
    const QString partial = mSession.store().newPartialPath();
    int exit = StandInSession::Ok;
    if (!copyIn(item, entry.size, entry.mtime, partial, &exit))
        return exit;
    if (mDedup) {
        QString error;
        entry.checksum = StandInContentId::checksum(partial, &error);
    }
    mUsed += entry.size;
    if (mCopied.isEmpty())
        mFirstCopied.start();
    mCopied.append({item, entry, partial, mReporter.doneLater()});
    return StandInSession::Ok;
}

bool StandInUpload::recordCopied()
{
    if (mCopied.isEmpty())
        return mRecorded;
    StandInCatalog &catalog = mSession.store().catalog();
    // The write lock is taken here, after the copies, so other runs wait
    // only for these moves and rows. Under it the stored entries are the
    // latest: two runs that meet on a file give it distinct versions.
    QList<std::optional<StandInEntry>> installed;
    installed.reserve(mCopied.size());
    const bool committed = catalog.transaction([&] {
        for (const Copied &copied : std::as_const(mCopied))
            installed.append(install(copied));
        return true;
    }) && catalog.commitBatchOlderThan(0);
    for (qsizetype i = 0; i < mCopied.size(); ++i) {
        if (committed && installed.at(i)) {
            reportRecorded(mCopied.at(i), *installed.at(i));
        } else {
            // Its partial goes, unless the file was put in place.
            QFile::remove(mCopied.at(i).partial);
            mReporter.drop(mCopied.at(i).line);
        }
    }
    mCopied.clear();
    mReporter.writeHeld();
    mRecorded = mRecorded && committed;
    return mRecorded;
}

std::optional<StandInEntry> StandInUpload::install(const Copied &copied)
{
    StandInCatalog &catalog = mSession.store().catalog();
    StandInEntry entry = copied.entry;
    entry.rowId = catalog.addIndexRow({0, entry.path, QStringLiteral("F"), QStringLiteral("upload"),
                                       mSession.arguments().value(QStringLiteral("--app-id")), entry.device});
    QString error;
    if (!mSession.store().install(copied.partial, entry, !mSession.arguments().has(QStringLiteral("--no-versions")),
                                  &error)) {
        QFile::remove(copied.partial);
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2").arg(bracketName(copied.item), error));
        ++mFailed;
        return std::nullopt;
    }
    if (mDedup) {
        catalog.addDedupRecord({0, entry.path, entry.checksum, entry.version, QStringLiteral("NA"), false,
                                StandInContentId::seekIds(entry.path).fullPath, entry.size});
    }
    return entry;
}

void StandInUpload::reportRecorded(const Copied &copied, const StandInEntry &entry)
{
    const StandInAttributes attributes = doneAttributes(copied.item, entry);
    if (mStagesForDevice && !stageForDevice(entry, attributes)) {
        mSession.report().fileError(
            QStringLiteral("IOERROR: [%1], : the staged copy could not be written").arg(bracketName(copied.item)));
        ++mFailed;
        mReporter.drop(copied.line);
        return;
    }
    mReporter.release(copied.line, attributes);
}

QString StandInUpload::remotePath(const Item &item) const
{
    return StandInPaths::join({u"", mRemoteBase, item.name});
}

bool StandInUpload::reportedInSync(const Item &item, const LocalItem &local, const std::optional<StandInEntry> &stored)
{
    if (!stored || stored->size != local.size || stored->mtime != local.mtime)
        return false;
    mReporter.inSync(item.name, local.size, doneAttributes(item, *stored));
    return true;
}

// The small-file run of a Wi-Fi device backup leaves each file, and its
// "_.chk" companion, at "<dest>/<folder id>/<encoded name>", where the
// daemon's uploader takes them to the device.
bool StandInUpload::stageForDevice(const StandInEntry &entry, const StandInAttributes &attributes) const
{
    QString folderId;
    QString encodedName;
    for (const auto &[key, value] : attributes) {
        if (key == QLatin1String("folder_id"))
            folderId = value;
        else if (key == QLatin1String("enc_name"))
            encodedName = value;
    }
    const QString staged = QDir(mSession.arguments().value(QStringLiteral("--portable-dest")))
                               .filePath(folderId + QLatin1Char('/') + encodedName);
    QString error;
    const QString checksum = StandInContentId::checksum(mSession.store().contentPath(entry, true), &error);
    QFile::remove(staged);
    return !folderId.isEmpty() && !encodedName.isEmpty() && !checksum.isEmpty() && QDir().mkpath(QFileInfo(staged).path())
        && QFile::copy(mSession.store().contentPath(entry, true), staged)
        && StandInDeviceCompanion{checksum, entry.mtime, entry.path}.write(staged);
}

bool StandInUpload::copyIn(const Item &item, qint64 size, qint64 mtime, const QString &partial, int *exit)
{
    QString error;
    const StandInFastCopy::Result result = StandInFastCopy::copy(
        item.local, partial, size,
        [this, size](qint64 done, qint64 chunk) {
            mReporter.moved(qMin(done, size));
            return mControl.checkpoint(chunk);
        },
        &error, mtime);
    if (result == StandInFastCopy::Result::Done)
        return true;
    QFile::remove(partial);
    if (result == StandInFastCopy::Result::Stopped) {
        *exit = StandInSession::Cancelled;
        return false;
    }
    mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2").arg(bracketName(item), error));
    ++mFailed;
    return false;
}

StandInAttributes StandInUpload::doneAttributes(const Item &item, const StandInEntry &entry) const
{
    StandInAttributes attributes = {{QStringLiteral("file_ver"), QString::number(entry.version)},
                                    {QStringLiteral("ref_id"), QString::number(entry.rowId)}};
    // Worked out only when a line carries them: they take three digests.
    const auto ids = [&item, &entry] { return item.seekIds ? *item.seekIds : StandInContentId::seekIds(entry.path); };
    if (mDedup || mSession.arguments().has(QStringLiteral("--seekid"))) {
        const bool changed = !item.listedChecksum.isEmpty() && item.listedChecksum != QLatin1String("NA")
            && !entry.checksum.isEmpty() && item.listedChecksum != entry.checksum;
        attributes += {{QStringLiteral("chk"), entry.checksum.isEmpty() ? QStringLiteral("NA") : entry.checksum},
                       {QStringLiteral("complete_seekid"), ids().fullPath},
                       {QStringLiteral("version"), QString::number(entry.version)},
                       {QStringLiteral("checksum_changed"), changed ? QStringLiteral("1") : QStringLiteral("0")},
                       {QStringLiteral("initial_checksum"),
                        item.listedChecksum.isEmpty() ? entry.checksum : item.listedChecksum}};
    }
    if (mSession.arguments().has(QStringLiteral("--portable"))) {
        attributes += {{QStringLiteral("enc_name"), QFileInfo(entry.path).fileName()},
                       {QStringLiteral("mpc"), mSession.arguments().value(QStringLiteral("--nick-name"))},
                       {QStringLiteral("folder_id"), ids().folder}};
    }
    return attributes;
}
