/*
 * Writes zip archives through an instance and extracts them through class functions, in both cases
 * chunk by chunk over minizip. Writing runs createAt, then addFile for each entry, then close,
 * whose result also covers entries that failed earlier. Extraction turns each entry name into a
 * path below the folder and gathers the failures into one message instead of stopping at the
 * first. compressFile and uncompressFile put the path checks, the log lines and the process-wide
 * lock around these steps.
 */
#include "CommonSources/Utility/ArchiveHelper.h"

#include "CommonSources/Utility/ClientTRLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSaveFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

constexpr qint64 kZipChunkBytes = 256 * 1024;

// A write the device takes only in part is followed by one for the rest,
// which fails with the device's reason (a full device) rather than none.
bool writeWhole(QSaveFile &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        // Zero counts as a failure too; a device that takes nothing would otherwise keep the loop
        // running for ever.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Writes the current entry of an open archive into the file at target; the
// reason in *error when it could not. The entry is written beside the target
// and takes its place only once whole: an entry cut short (a full device, a
// broken archive) leaves the copy of an earlier backup as it was.
bool extractCurrentEntry(unzFile archive, const QString &target, QString *error)
{
    if (!QDir().mkpath(QFileInfo(target).path())) {
        *error = QStringLiteral("its folder could not be made");
        return false;
    }
    // A link left at the place is replaced, never written through.
    if (QFileInfo(target).isSymLink() || QFileInfo(target).isDir())
        QFile::remove(target);
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        *error = QStringLiteral("the archive entry cannot be read");
        return false;
    }
    QSaveFile out(target);
    // Unbuffered, so that a write the device refuses fails with its reason.
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QByteArray buffer(kZipChunkBytes, Qt::Uninitialized);
    // Becomes 0 at the entry's end and negative on a read error. It also stays 0 when the output
    // file did not open, which is why ok is tracked apart from it.
    int read = 0;
    while (ok && (read = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()))) > 0)
        ok = writeWhole(out, buffer.constData(), read);
    // Closing checks the entry's CRC.
    const bool whole = unzCloseCurrentFile(archive) == UNZ_OK && read == 0;
    // All three must hold: the chunks were written, the entry was read to its end with a matching
    // CRC, and the file took its final name. The message blames the entry only when the writing
    // went well but the reading did not.
    if (ok && whole && out.commit())
        return true;
    *error = !ok || whole ? out.errorString() : QStringLiteral("the archive entry is damaged");
    // Drops what was written so far, so that a partial entry does not appear at the target.
    out.cancelWriting();
    return false;
}

} // namespace

// An archive left open is finished here, but its outcome is lost; a caller that needs it has to
// call close first.
ArchiveHelper::~ArchiveHelper()
{
    if (mZip)
        zipClose(static_cast<zipFile>(mZip), nullptr);
}

bool ArchiveHelper::createAt(const QString &path)
{
    // An archive still open is ended first, since its handle would be lost when mZip is
    // overwritten below; its result is dropped.
    if (mZip)
        close();
    // Where a link stands at the path, this removes the link itself, so the archive is not written
    // into the file it points to.
    QFile::remove(path);
    mZip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    mFailed = false;
    return mZip != nullptr;
}

// Adds one file as a deflated entry. A failure is returned and also kept in mFailed, so that close
// reports it even when the caller passed over this result; createAt clears the mark again.
bool ArchiveHelper::addFile(const QString &path, const QString &entryName)
{
    QFile in(path);
    if (!mZip || !in.open(QIODevice::ReadOnly)) {
        mFailed = true;
        return false;
    }
    // The zeroed info hands over no date or attributes of the source file. The last argument of
    // the call below asks for the zip64 form from 0xffffffff bytes (one byte short of 4 GiB)
    // upwards, because the 32-bit size fields cannot hold such an entry.
    zip_fileinfo info = {};
    const QByteArray name = entryName.toUtf8();
    // Bit 11: the entry name is UTF-8.
    if (zipOpenNewFileInZip4_64(static_cast<zipFile>(mZip), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, 1 << 11, in.size() >= 0xffffffffLL)
        != ZIP_OK) {
        mFailed = true;
        return false;
    }
    bool ok = true;
    // An empty file skips the loop and gives an empty entry. An empty chunk before the end means
    // that reading failed, and it ends the loop as an error.
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kZipChunkBytes);
        ok = !chunk.isEmpty()
             && zipWriteInFileInZip(static_cast<zipFile>(mZip), chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    }
    // The close call stands before ok in the condition so that it runs after a failed write too;
    // the other way round, the entry would stay open.
    ok = zipCloseFileInZip(static_cast<zipFile>(mZip)) == ZIP_OK && ok;
    mFailed = mFailed || !ok;
    return ok;
}

bool ArchiveHelper::close()
{
    // With nothing open the answer is false, so a second close in a row does not repeat the first
    // one's success.
    if (!mZip)
        return false;
    const bool closed = zipClose(static_cast<zipFile>(mZip), nullptr) == ZIP_OK;
    // The handle is spent whatever zipClose returned; clearing it keeps the destructor from
    // closing it a second time.
    mZip = nullptr;
    return closed && !mFailed;
}

// Rebuilds the name from its parts without the empty ones: "/a//b/" becomes "a/b", so a leading
// slash cannot make the path absolute. A "." or ".." part anywhere, a backslash or a NUL character
// gives an empty result, and so does a name made of slashes alone.
QString ArchiveHelper::safeEntryPath(const QString &entryName)
{
    const QStringList parts = entryName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || entryName.contains(QLatin1Char('\\')) || entryName.contains(QChar(0)))
        return QString();
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return QString();
    }
    return parts.join(QLatin1Char('/'));
}

// The error pointer must not be null: it is written on success as well, where the text becomes
// empty. Several failures are joined with "; " in the order of the entries.
bool ArchiveHelper::extractAll(const QString &zipPath, const QString &folder, const EntryExtracted &onEntry, QString *error)
{
    unzFile archive = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!archive) {
        *error = QStringLiteral("cannot open the archive %1").arg(zipPath);
        return false;
    }
    QStringList failures;
    for (int step = unzGoToFirstFile(archive); step == UNZ_OK; step = unzGoToNextFile(archive)) {
        unz_file_info64 info;
        char name[4096];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            failures << QStringLiteral("an unreadable entry");
            continue;
        }
        const QString entryName = QString::fromUtf8(name);
        const QString relative = safeEntryPath(entryName);
        if (relative.isEmpty()) {
            failures << QStringLiteral("the entry \"%1\" would leave the folder").arg(entryName);
            continue;
        }
        const QString target = QDir(folder).filePath(relative);
        // Preset for a folder entry, one whose name ends in a slash, because mkpath gives no
        // reason of its own. A file entry that fails replaces it with the reason from
        // extractCurrentEntry.
        QString reason = QStringLiteral("its folder could not be made");
        if (entryName.endsWith(QLatin1Char('/')) ? !QDir().mkpath(target) : !extractCurrentEntry(archive, target, &reason)) {
            failures << QStringLiteral("the entry \"%1\" could not be written: %2").arg(entryName, reason);
            continue;
        }
        // An empty callback is allowed. Entries that failed do not get here, so the callback hears
        // only of those that came out.
        if (onEntry)
            onEntry(entryName);
    }
    unzClose(archive);
    *error = failures.join(QStringLiteral("; "));
    return failures.isEmpty();
}

// ---- checked operations

namespace {

// The lock has to be recursive: compressFile and uncompressFile hold it while canArchive reaches
// checkFileAcessStatus, which takes it again on the same thread. A plain mutex would deadlock
// there.
QRecursiveMutex &operationLock()
{
    static QRecursiveMutex lock;
    return lock;
}

void logError(const QString &message)
{
    ClientTRLogger::logErrorToFile(ClientTRLogger::archiveHelperLogPath(), message);
}

void logSuccess(const QString &message)
{
    ClientTRLogger::logSuccessToFile(ClientTRLogger::archiveHelperLogPath(), message);
}

} // namespace

// The tests run in a fixed order and the first problem decides the code, so a missing item is not
// reported as unreadable or unwritable.
int ArchiveHelper::checkFileAcessStatus(const QString &path, bool isDirectory)
{
    QMutexLocker locker(&operationLock());
    const QFileInfo item(path);
    if (isDirectory) {
        if (!item.isDir()) {
            logError(QStringLiteral("Requested directory at path [%1] does not exists").arg(path));
            return FolderMissing;
        }
        if (!item.isWritable()) {
            logError(QStringLiteral("Requested directory at path [%1] is not writeable").arg(path));
            return FolderNotWritable;
        }
        return NoProblem;
    }
    // exists() follows links and is false for a link whose target is gone. The second test lets
    // such a link pass, so it is reported as not readable rather than missing.
    if (!item.exists() && !item.isSymLink()) {
        logError(QStringLiteral("Requested file at path [%1] does not exists").arg(path));
        return FileMissing;
    }
    if (!item.isReadable()) {
        logError(QStringLiteral("Requested file at path [%1] is not readable").arg(path));
        return FileNotReadable;
    }
    // A file goes with its entry in the folder that holds it.
    if (!QFileInfo(item.path()).isWritable()) {
        logError(QStringLiteral("Requested file at path [%1] is not deletable").arg(path));
        return FileNotDeletable;
    }
    return NoProblem;
}

// Only a missing or unreadable file fails here. FileNotDeletable still counts as readable, so an
// archive in a read-only folder can be extracted, although that problem has gone to the log.
bool ArchiveHelper::isFileExists(bool &exists, bool &readable, const QString &path)
{
    const int status = checkFileAcessStatus(path, false);
    exists = status != FileMissing;
    readable = exists && status != FileNotReadable;
    return exists && readable;
}

bool ArchiveHelper::isDirExists(bool &exists, bool &writable, const QString &path)
{
    const int status = checkFileAcessStatus(path, true);
    exists = status != FolderMissing;
    writable = exists && status != FolderNotWritable;
    return exists && writable;
}

bool ArchiveHelper::canArchive(const QString &verb, const QString &file, const QString &folder, const QString &from,
                               const QString &to)
{
    bool fileExists = true;
    bool fileReadable = true;
    bool folderExists = true;
    bool folderWritable = true;
    // Checked before the condition, not inside it, so that both checks run whatever the other
    // gives and the log line shows real flags instead of the initial true values.
    const bool fileFine = isFileExists(fileExists, fileReadable, file);
    if (!(isDirExists(folderExists, folderWritable, folder) && fileFine)) {
        logError(QStringLiteral("Failed to %1 file from path [%2] to [%3]. Due to the flags: [isZipFileExists = "
                                "%4], [isZipFileReadable = %5], [v = %6], [isDirectoryWriteable = %7]")
                     .arg(verb, from, to)
                     .arg(int(fileExists))
                     .arg(int(fileReadable))
                     .arg(int(folderExists))
                     .arg(int(folderWritable)));
        return false;
    }
    // Turns "compress" into "Compressing" for the log line; the verb must not be empty, as its
    // first letter is changed in place.
    QString doing = verb + QStringLiteral("ing");
    doing[0] = doing[0].toUpper();
    logSuccess(QStringLiteral("%1 file from path [%2] to [%3]").arg(doing, from, to));
    return true;
}

bool ArchiveHelper::uncompressFile(const QString &zipPath, const QString &folder, const EntryExtracted &onEntry,
                                   QString *error)
{
    // Held until the extraction ends, so onEntry runs under the lock. The callback may call the
    // class functions again on this thread, but must not wait for another thread that does.
    QMutexLocker locker(&operationLock());
    if (!canArchive(QStringLiteral("uncompress"), zipPath, folder, zipPath, folder)) {
        *error = QStringLiteral("the archive %1 or the folder %2 cannot be used").arg(zipPath, folder);
        return false;
    }
    return extractAll(zipPath, folder, onEntry, error);
}

// Adds the files below folder under their relative names: for the folder "/a", the file
// "/a/b/c.txt" becomes "b/c.txt". Only files are listed, so an empty folder leaves no entry.
// addFile stands before ok so that one failure does not keep the remaining files from being tried.
bool ArchiveHelper::addTree(ArchiveHelper &archive, const QString &folder)
{
    bool ok = true;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        ok = archive.addFile(path, QDir(folder).relativeFilePath(path)) && ok;
    }
    return ok;
}

bool ArchiveHelper::compressFile(const QString &source, const QString &zipPath)
{
    QMutexLocker locker(&operationLock());
    if (!canArchive(QStringLiteral("compress"), source, QFileInfo(zipPath).path(), source, zipPath))
        return false;
    ArchiveHelper archive;
    if (!archive.createAt(zipPath))
        return false;
    const QFileInfo item(source);
    // A link to a folder goes to addFile, which cannot open a folder as a file, so the operation
    // fails instead of walking the link's target.
    const bool added = item.isDir() && !item.isSymLink() ? addTree(archive, source) : archive.addFile(source, item.fileName());
    // Closed even when adding failed, so that the file is no longer in use when it is removed
    // below.
    const bool closed = archive.close();
    if (added && closed)
        return true;
    // An incomplete archive is not left behind. createAt has already removed whatever stood at
    // zipPath, so after a failure here the earlier archive is gone too.
    QFile::remove(zipPath);
    return false;
}
