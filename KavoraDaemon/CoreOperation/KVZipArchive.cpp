/*
 * Writes zip archives from files on disk and unpacks them below a folder, moving file data through
 * minizip in chunks of at most 256 KiB. Writing keeps state: createAt opens the handle, addFile
 * appends entries to it, and close ends the archive and also reports an addFile that failed
 * earlier, because mFailed stays set until the next createAt. Extraction uses none of that state;
 * it walks the archive, lets safeEntryPath judge the names, and collects failures instead of
 * stopping at the first.
 */
#include "KVZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

constexpr qint64 kZipChunkBytes = 256 * 1024;

// Writes the current entry of an open archive into the file at target.
bool extractCurrentEntry(unzFile archive, const QString &target)
{
    if (!QDir().mkpath(QFileInfo(target).path()))
        return false;
    // A link left at the place is replaced, never written through.
    if (QFileInfo(target).isSymLink() || QFileInfo(target).isDir())
        QFile::remove(target);
    QFile out(target);
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    // The target is truncated only after the entry has opened, so an entry that cannot be opened
    // leaves an existing plain file as it was.
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(kZipChunkBytes, Qt::Uninitialized);
    int read = 0;
    // unzReadCurrentFile returns 0 at the end of the entry and a negative code on an error. The
    // loop stops on both, which is why the result below also asks for read == 0.
    while (ok && (read = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()))) > 0)
        ok = out.write(buffer.constData(), read) == read;
    // Closing checks the entry's CRC.
    return unzCloseCurrentFile(archive) == UNZ_OK && ok && read == 0 && out.flush();
}

} // namespace

KVZipArchive::~KVZipArchive()
{
    // The outcome is lost here; a caller that must know whether the archive is complete has to
    // call close() itself.
    if (mZip)
        zipClose(static_cast<zipFile>(mZip), nullptr);
}

bool KVZipArchive::createAt(const QString &path)
{
    // An archive still open is ended first, since overwriting mZip would leak its handle.
    if (mZip)
        close();
    QFile::remove(path);
    mZip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    mFailed = false;
    return mZip != nullptr;
}

bool KVZipArchive::addFile(const QString &path, const QString &entryName)
{
    QFile in(path);
    if (!mZip || !in.open(QIODevice::ReadOnly)) {
        mFailed = true;
        return false;
    }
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
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kZipChunkBytes);
        // An empty chunk before the end of the file means the read failed; without this test the
        // loop would never finish.
        ok = !chunk.isEmpty()
             && zipWriteInFileInZip(static_cast<zipFile>(mZip), chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    }
    // The close call stands left of "&& ok" so that the entry is ended even after a failed write.
    ok = zipCloseFileInZip(static_cast<zipFile>(mZip)) == ZIP_OK && ok;
    mFailed = mFailed || !ok;
    return ok;
}

bool KVZipArchive::close()
{
    if (!mZip)
        return false;
    const bool closed = zipClose(static_cast<zipFile>(mZip), nullptr) == ZIP_OK;
    mZip = nullptr;
    return closed && !mFailed;
}

QString KVZipArchive::safeEntryPath(const QString &entryName)
{
    // Empty parts are dropped, so "/a//b" becomes the relative "a/b". The dot tests compare whole
    // parts: "a/../b" is refused, "a..b" is allowed.
    const QStringList parts = entryName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || entryName.contains(QLatin1Char('\\')) || entryName.contains(QChar(0)))
        return QString();
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return QString();
    }
    return parts.join(QLatin1Char('/'));
}

bool KVZipArchive::extractAll(const QString &zipPath, const QString &folder, const EntryExtracted &onEntry, QString *error)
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
        // A trailing slash marks a folder entry. The archive's own name is tested because
        // safeEntryPath has already removed the slash from relative.
        if (entryName.endsWith(QLatin1Char('/')) ? !QDir().mkpath(target) : !extractCurrentEntry(archive, target)) {
            failures << QStringLiteral("the entry \"%1\" could not be written").arg(entryName);
            continue;
        }
        if (onEntry)
            onEntry(entryName);
    }
    unzClose(archive);
    *error = failures.join(QStringLiteral("; "));
    return failures.isEmpty();
}
