#include "StandInUpload.h"

#include "StandInDedupLine.h"
#include "StandInDeviceCompanion.h"
#include "StandInFastCopy.h"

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
    mControl.setBeforeWait([this] { mSession.report().flush(); });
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
    // The catalogue records the run's files together, as a storage service
    // commits a session, in a few syncs rather than one per file.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    int exit = StandInSession::Ok;
    bool recorded = true;
    for (const Item &item : items) {
        exit = transfer(item);
        if (exit != StandInSession::Ok || !(recorded = catalog.commitBatchOlderThan(kLongestBatchMsecs)))
            break;
    }
    recorded = catalog.commitBatch() && recorded;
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
        addSource(QDir::cleanPath(base + QLatin1Char('/') + listed), listed, name, &items);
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
    // An unchanged file is known from the look taken with the list.
    if (item.seen && item.seen->regular
        && reportedInSync(item, *item.seen, mSession.store().catalog().entry(remotePath(item), false)))
        return StandInSession::Ok;
    const LocalItem local = lookAt(item.local);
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

    // No other run waits for the catalogue's lock during a large copy.
    if (entry.size >= kCommitBeforeBytes && !catalog.commitBatchOlderThan(0))
        return mSession.fail(QStringLiteral("kvstova error: the catalogue could not be written: %1").arg(catalog.lastError()),
                             StandInSession::Partial);
    mReporter.beginFile(item.name, entry.size, current ? QStringLiteral("INCREMENTAL") : QStringLiteral("FULL"));
    const QString partial = mSession.store().newPartialPath();
    int exit = StandInSession::Ok;
    if (!copyIn(item, entry.size, entry.mtime, partial, &exit))
        return exit;
    QString error;
    if (mDedup)
        entry.checksum = StandInContentId::checksum(partial, &error);
    entry.rowId = catalog.addIndexRow({0, entry.path, QStringLiteral("F"), QStringLiteral("upload"),
                                       mSession.arguments().value(QStringLiteral("--app-id")), entry.device});
    if (!mSession.store().install(partial, entry, !mSession.arguments().has(QStringLiteral("--no-versions")), &error)) {
        QFile::remove(partial);
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2").arg(bracketName(item), error));
        ++mFailed;
        return StandInSession::Ok;
    }
    mUsed += entry.size;
    if (mDedup) {
        catalog.addDedupRecord({0, entry.path, entry.checksum, entry.version, QStringLiteral("NA"), false,
                                StandInContentId::seekIds(entry.path).fullPath, entry.size});
    }
    const StandInAttributes attributes = doneAttributes(item, entry);
    if (mStagesForDevice && !stageForDevice(entry, attributes)) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : the staged copy could not be written").arg(bracketName(item)));
        ++mFailed;
        return StandInSession::Ok;
    }
    mReporter.done(attributes);
    return StandInSession::Ok;
}

QString StandInUpload::remotePath(const Item &item) const
{
    return StandInSession::clean(mRemoteBase + QLatin1Char('/') + item.name);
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
        item.local, partial,
        [this, size](qint64 done, qint64 chunk) {
            mReporter.moved(qMin(done, size));
            return mControl.checkpoint(chunk);
        },
        &error);
    if (result == StandInFastCopy::Result::Done
        && StandInFastCopy::setModificationTime(partial, mtime))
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
