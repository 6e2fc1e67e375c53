/*
 * Keeps a map from each deleted path to the newest listing row known when its deletion was sent,
 * mirrored to a JSON file so it outlives a restart. sending() adds entries, isEcho() compares a
 * listed row with them, and a listingStarted() and listingPassed() pair drops the ones a complete
 * listing has covered. The public methods take the lock, and write() relies on its caller holding
 * it.
 */
#include "KavoraSync/Engine/SyncSentDeletions.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

void SyncSentDeletions::setFile(const QString &file)
{
    QMutexLocker lock(&mLock);
    mFile = file;
    // Cleared before the file is opened, so an early return leaves an empty record rather than the
    // previous file's entries.
    mSent.clear();
    mSentSinceListingStarted.clear();
    QFile stored(file);
    if (file.isEmpty() || !stored.open(QIODevice::ReadOnly))
        return;
    QByteArray data;
    QString reason;
    if (!InputBounds::readAll(stored, &data, &reason)) {
        SyncTrace::daemon(QStringLiteral("The deletions sent before are not read: %1").arg(reason));
        return;
    }
    const QJsonObject entries = QJsonDocument::fromJson(data).object();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        bool number = false;
        // Rows are stored as strings: "42" loads, while a bare 42 reads as an empty string, fails
        // to convert and is skipped.
        const quint64 row = it.value().toString().toULongLong(&number);
        if (KVServerNames::isAcceptableRecord(it.key()) && number)
            mSent.insert(it.key(), row);
    }
    if (!mSent.isEmpty())
        SyncTrace::daemon(QStringLiteral("%1 deletion(s) sent before the last stop wait for the listing to tell them back").arg(mSent.size()));
}

bool SyncSentDeletions::sending(const QStringList &relativePaths, quint64 listedUpTo)
{
    QMutexLocker lock(&mLock);
    for (const QString &path : relativePaths) {
        mSent.insert(path, listedUpTo);
        mSentSinceListingStarted.insert(path);
    }
    return write();
}

bool SyncSentDeletions::isEcho(const QString &relativePath, quint64 row) const
{
    QMutexLocker lock(&mLock);
    // Sent at row 120: a listed row 121 is the echo, 120 is not, and 0 counts as one.
    const auto sent = mSent.constFind(relativePath);
    // A row the deletion's sender had listed already is older than it.
    return sent != mSent.cend() && (row == 0 || row > *sent);
}

void SyncSentDeletions::listingStarted()
{
    QMutexLocker lock(&mLock);
    mSentSinceListingStarted.clear();
}

void SyncSentDeletions::listingPassed()
{
    QMutexLocker lock(&mLock);
    const qsizetype before = mSent.size();
    // Entries loaded from disk are not in the set, so the first completed listing drops them
    // unless they were sent again meanwhile.
    mSent.removeIf([this](const auto &entry) { return !mSentSinceListingStarted.contains(entry.key()); });
    if (mSent.size() != before)
        write();
}

QSet<QString> SyncSentDeletions::paths() const
{
    QMutexLocker lock(&mLock);
    return QSet<QString>(mSent.keyBegin(), mSent.keyEnd());
}

bool SyncSentDeletions::write()
{
    if (mFile.isEmpty())
        return false;
    // An empty record is stored as no file; one already absent counts as success.
    if (mSent.isEmpty())
        return QFile::remove(mFile) || !QFileInfo::exists(mFile);
    QJsonObject entries;
    for (auto it = mSent.cbegin(); it != mSent.cend(); ++it)
        entries.insert(it.key(), QString::number(it.value())); // rows are 64-bit
    QDir().mkpath(QFileInfo(mFile).path());
    QString error;
    // On disk before the tool deletes anything.
    if (AtomicFile::write(mFile, QJsonDocument(entries).toJson(QJsonDocument::Compact), &error))
        return true;
    SyncTrace::daemon(QStringLiteral("The deletions sent could not be recorded on disk: %1").arg(error));
    return false;
}
