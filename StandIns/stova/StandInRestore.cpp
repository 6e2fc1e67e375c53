#include "StandInRestore.h"

#include "StandInContentId.h"
#include "StandInDeviceCompanion.h"
#include "StandInFastCopy.h"
#include "StandInPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

#include <sys/stat.h>

namespace {
bool climbsOut(QStringView listed)
{
    for (const QStringView component : listed.tokenize(QLatin1Char('/'))) {
        if (component == QLatin1String(".."))
            return true;
    }
    return false;
}
} // namespace

StandInRestore::StandInRestore(StandInSession &session)
    : mSession(session),
      mControl(session.transferControl()),
      mReporter(session.transferReporter())
{
    mControl.setBeforeWait([this] { mSession.report().flush(); });
}

int StandInRestore::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const QStringList positionals = arguments.positionals();
    const QString source = positionals.at(positionals.size() - 2);
    mFromDevice = arguments.has(QStringLiteral("--portable"));
    if (mFromDevice) {
        const StandInRemote remote = StandInRemote::parse(source);
        if (!remote.valid)
            return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: bad remote %1").arg(source),
                                 StandInSession::Usage);
        mSourceBase = remote.path;
    } else {
        const int connected = mSession.connect(source, QStringLiteral("restore"));
        if (connected != StandInSession::Ok)
            return connected;
        mSourceBase = mSession.accountPath(mSession.remote().path);
    }
    mDestination = positionals.constLast();
    mTrash = arguments.has(QStringLiteral("--trash"));
    mRelative = !arguments.has(QStringLiteral("--no-relative"));
    QStringList lines;
    if (!arguments.has(QStringLiteral("--files-from")))
        lines.append(QString());
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    QList<Item> items;
    items.reserve(lines.size());
    // The list is looked up in one read snapshot of the catalogue, ended
    // before the copies so that a long one holds nothing of it.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    for (const QString &listed : std::as_const(lines)) {
        if (climbsOut(listed) || !(mFromDevice ? resolveOnDevice(listed, &items) : resolve(listed, &items))) {
            mSession.report().fileError(QStringLiteral("IOERROR: [%1], : Path not Found").arg(listed));
            ++mFailed;
        }
    }
    catalog.commitBatch();
    for (const Item &item : std::as_const(items)) {
        const int exit = transfer(item);
        if (exit != StandInSession::Ok)
            return exit;
    }
    return mSession.transferResult(mFailed);
}

StandInRestore::Item StandInRestore::makeItem(const StandInEntry &entry, bool isCurrent, const QString &name) const
{
    const QString kept = mRelative ? name : QFileInfo(name).fileName();
    return {entry, isCurrent, name, StandInPaths::join({mDestination, kept})};
}

bool StandInRestore::resolve(const QString &listed, QList<Item> *items)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const QString path = StandInPaths::join({u"", mSourceBase, listed});
    const QString name = listed.isEmpty() ? QFileInfo(path).fileName() : StandInSession::clean(listed).mid(1);
    if (const std::optional<StandInEntry> entry = catalog.entry(path, mTrash)) {
        items->append(makeItem(*entry, true, name));
        return true;
    }
    const QList<StandInEntry> below = catalog.entriesBelow(path, mTrash);
    for (const StandInEntry &entry : below) {
        const QString inside = entry.path.mid(path == QLatin1String("/") ? 1 : path.size() + 1);
        items->append(makeItem(entry, true, name.isEmpty() ? inside : name + QLatin1Char('/') + inside));
    }
    if (!below.isEmpty())
        return true;
    QString basePath;
    qint64 version = 0;
    if (!StandInAccountStore::splitVersionedName(path, &basePath, &version))
        return false;
    QString baseName;
    StandInAccountStore::splitVersionedName(name, &baseName, &version);
    if (const std::optional<StandInEntry> entry = catalog.entry(basePath, mTrash); entry && entry->version == version) {
        items->append(makeItem(*entry, true, baseName));
        return true;
    }
    for (const StandInEntry &older : catalog.versions(basePath, mTrash)) {
        if (older.version == version) {
            items->append(makeItem(older, false, baseName));
            return true;
        }
    }
    return false;
}

// A file the tool staged on a device: it goes back only when its bytes
// still match the checksum recorded beside it.
bool StandInRestore::resolveOnDevice(const QString &listed, QList<Item> *items)
{
    const QString file = StandInSession::clean(mSourceBase + QLatin1Char('/') + listed);
    const QFileInfo info(file);
    const std::optional<StandInDeviceCompanion> companion = StandInDeviceCompanion::read(file);
    if (listed.isEmpty() || !companion || info.isSymLink() || !info.isFile())
        return false;
    QString error;
    if (StandInContentId::checksum(file, &error) != companion->checksum) {
        mSession.report().fileError(
            QStringLiteral("IOERROR: [%1], : the copy on the device does not match its checksum").arg(listed));
        ++mFailed;
        return true;
    }
    StandInEntry entry;
    entry.path = companion->path;
    entry.size = info.size();
    entry.mtime = companion->mtime;
    Item item = makeItem(entry, true, companion->path.mid(1));
    item.source = file;
    items->append(item);
    return true;
}

// A list names many files of each folder: a folder made (or found) once in
// this run is not asked for again. One removed meanwhile fails only the
// files still to come into it, as any other missing folder would.
bool StandInRestore::folderReady(const QString &folder)
{
    if (folder == mReadyFolder)
        return true;
    if (!QDir().mkpath(folder))
        return false;
    mReadyFolder = folder;
    return true;
}

int StandInRestore::transfer(const Item &item)
{
    if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++mFileNumber))
        return mSession.fail(fault->text, fault->exitCode);
    if (mControl.cancelled())
        return StandInSession::Cancelled;
    const StandInAttributes attributes = {{QStringLiteral("file_ver"), QString::number(item.entry.version)}};
    // One look at the target, in seconds as the catalogue keeps times.
    struct stat existing;
    const bool exists = ::stat(QFile::encodeName(item.target).constData(), &existing) == 0;
    if (exists && S_ISREG(existing.st_mode) && existing.st_size == item.entry.size
        && existing.st_mtim.tv_sec == item.entry.mtime) {
        mReporter.inSync(item.name, item.entry.size, attributes);
        return StandInSession::Ok;
    }
    mReporter.beginFile(item.name, item.entry.size, exists ? QStringLiteral("INCREMENTAL") : QStringLiteral("FULL"));
    QString error;
    const QString folder = QFileInfo(item.target).path();
    const QString partial = QDir(folder).filePath(QStringLiteral(".stova-%1.partial")
                                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    StandInFastCopy::Result result = StandInFastCopy::Result::Failed;
    if (folderReady(folder)) {
        result = StandInFastCopy::copy(
            item.source.isEmpty() ? mSession.store().contentPath(item.entry, item.isCurrent) : item.source, partial,
            StandInFastCopy::kToTheEnd, [this](qint64 done, qint64 chunk) {
                mReporter.moved(done);
                return mControl.checkpoint(chunk);
            },
            &error, item.entry.mtime);
    } else {
        error = QStringLiteral("A file name with the same directory name already exists");
    }
    if (result == StandInFastCopy::Result::Done && std::rename(partial.toLocal8Bit().constData(), item.target.toLocal8Bit().constData()) == 0) {
        mReporter.done(attributes);
        return StandInSession::Ok;
    }
    QFile::remove(partial);
    if (result == StandInFastCopy::Result::Stopped)
        return StandInSession::Cancelled;
    mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2")
                                    .arg(item.name, error.isEmpty() ? QStringLiteral("write failed") : error));
    ++mFailed;
    return StandInSession::Ok;
}
