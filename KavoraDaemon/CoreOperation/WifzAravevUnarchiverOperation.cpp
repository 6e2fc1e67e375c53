/*
 * Carries out one step of a batch, either placing the zip at its destination or unpacking it into
 * a folder. The step runs wholly inside main, on the caller's thread, and its outcome goes to the
 * delegate before main returns. Once cancelled, it sends no outcome, so a caller must not wait for
 * one.
 */
#include "KavoraDaemon/CoreOperation/WifzAravevUnarchiverOperation.h"

#include "CommonSources/Utility/ArchiveHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

WifzAravevUnarchiverOperation::WifzAravevUnarchiverOperation(const QString &zipFilePath, const QString &locationPath)
    : mZipFilePath(QDir::cleanPath(zipFilePath)),
      mLocationPath(QDir::cleanPath(locationPath))
{
}

QString WifzAravevUnarchiverOperation::batchNumberOf(const QString &zipPath)
{
    // For a path ending in "zipFile_12.zip" this gives "12"; with no such ending the result is an
    // empty string.
    static const QRegularExpression number(QStringLiteral("zipFile_(\\d+)\\.zip$"));
    return number.match(zipPath).captured(1);
}

void WifzAravevUnarchiverOperation::main()
{
    if (mCancelled)
        return;
    if (mIsTransfer)
        performTranfer();
    else
        performUnarchive();
}

// Copy, then copy again after making the folder, then once more after
// clearing the place.
void WifzAravevUnarchiverOperation::performTranfer()
{
    QString error;
    bool copied = QFile::copy(mZipFilePath, mLocationPath);
    if (!copied) {
        QDir().mkpath(QFileInfo(mLocationPath).path());
        copied = QFile::copy(mZipFilePath, mLocationPath);
    }
    // QFile::copy does not overwrite, so whatever occupies the target must be removed first. The
    // link test catches a dangling link, for which exists() is false.
    if (!copied) {
        QFile stale(mLocationPath);
        const QFileInfo place(mLocationPath);
        const bool removed = (!place.exists() && !place.isSymLink()) || stale.remove();
        QFile source(mZipFilePath);
        copied = removed && source.copy(mLocationPath);
        // When the old item could not be removed, that is the error to report, as no third copy
        // was tried.
        error = removed ? source.errorString() : stale.errorString();
    }
    if (mCancelled || !mDelegate)
        return;
    if (copied)
        mDelegate->didFinishTransferForFile(mLocationPath);
    else
        mDelegate->didFailToTransferForFile(mLocationPath, error);
}

void WifzAravevUnarchiverOperation::performUnarchive()
{
    if (mDelegate)
        mDelegate->didStartUnarchivingOfZipFileIndex(mUnArchiverCount);
    QString error;
    QDir().mkpath(mLocationPath);
    const bool extracted = ArchiveHelper::uncompressFile(mZipFilePath, mLocationPath, [this](const QString &entry) {
        if (!mCancelled && mDelegate)
            mDelegate->didCompleteArchivingOfFile(entry);
    }, &error);
    if (mCancelled || !mDelegate)
        return;
    if (extracted)
        mDelegate->didFinishUnArchiverForFiles(batchNumberOf(mZipFilePath));
    else
        mDelegate->didFailToUnArchiverForFiles(batchNumberOf(mZipFilePath), error);
}
