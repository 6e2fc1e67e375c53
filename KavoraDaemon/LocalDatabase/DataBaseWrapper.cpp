#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"

#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "Platform/NotificationCenter.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <atomic>

using kavora::daemon::DataBaseWrapper;

namespace {

// One merge at a time in the whole daemon.
std::atomic<bool> gShouldGoInSide{false};

void mergeTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

} // namespace

DataBaseWrapper::DataBaseWrapper() : FlEnumDatabaseInterface(std::make_unique<LocalKVDatabaseWrapper>()) {}

DataBaseWrapper::~DataBaseWrapper() = default;

void DataBaseWrapper::unInitializeDatabase()
{
    QMutexLocker locker(&mLock);
    if (!FlEnumDatabaseInterface)
        return;
    FlEnumDatabaseInterface->unInitializeDatabase();
    FlEnumDatabaseInterface.reset();
}

void DataBaseWrapper::removeDataBase()
{
    QMutexLocker locker(&mLock);
    if (!FlEnumDatabaseInterface)
        return;
    FlEnumDatabaseInterface->removeDataBase();
    FlEnumDatabaseInterface.reset();
}

bool DataBaseWrapper::generateBackupFileSetFor(const QString &folder, const QString &user)
{
    QMutexLocker locker(&mLock);
    QStringList paths;
    if (!FlEnumDatabaseInterface || !FlEnumDatabaseInterface->SlectAllFilesTobackupFrom(folder, user, &paths, nullptr))
        return false;
    return writeFileSet(paths, kBackupFileSetChunk);
}

bool DataBaseWrapper::generateBackedupFilesetFor(const QString &folder, const QString &user)
{
    QMutexLocker locker(&mLock);
    QStringList paths;
    if (!FlEnumDatabaseInterface || !FlEnumDatabaseInterface->SlectAllBackedUpFilesFrom(folder, user, &paths, nullptr))
        return false;
    return writeFileSet(paths, kBackedUpFileSetChunk);
}

bool DataBaseWrapper::writeFileSet(const QStringList &paths, qsizetype chunk)
{
    if (mFileSetFolder.isEmpty())
        return false;
    // Every full chunk is a file, and the rest one more, even when empty:
    // a reader of the set knows it has all when a file is short.
    for (qsizetype first = 0;; first += chunk) {
        const qsizetype count = std::min(chunk, paths.size() - first);
        QSaveFile file(QDir(mFileSetFolder).filePath(QStringLiteral("%1.txt").arg(mBackupsetFileCount)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray text;
        for (qsizetype i = first; i < first + count; ++i)
            text += paths.at(i).toUtf8() + '\n';
        if (file.write(text) != text.size() || !file.commit())
            return false;
        ++mBackupsetFileCount;
        if (count < chunk)
            return true;
    }
}

bool DataBaseWrapper::updateMasterDataBase(const QString &folder, const QString &user)
{
    if (gShouldGoInSide.exchange(true))
        return false;
    QMutexLocker locker(&mLock);
    bool merged = false;
    bool lookedAt = false;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        if (QFileInfo(name).suffix() != QLatin1String("trt"))
            continue;
        lookedAt = true;
        LocalKVDatabaseWrapper journal;
        journal.setIsDedupServer(mIsDedupServer);
        QString error;
        if (!journal.openDatabaseAtPath(folder, name, &error)) {
            mergeTrace(QStringLiteral("DB Error tempDB %1 code %2").arg(error).arg(0));
            continue;
        }
        SqlDatabase *handle = journal.dataBaseHandle();
        // A file of another layout is left where it is.
        if (handle->tableColumns(LocalKVDatabaseWrapper::kJournalTable).size() != LocalKVDatabaseWrapper::kJournalColumns) {
            mergeTrace(QStringLiteral("DB Error tempDB1 %1 code %2").arg(handle->lastError()).arg(handle->lastErrorCode()));
            continue;
        }
        if (journal.updateMasterDatabase(folder, user, &error)) {
            journal.removeDataBaseAtPath(QDir(folder).filePath(name));
            merged = true;
        } else {
            mergeTrace(QStringLiteral("Local DB path %1 merge error %2 DB Error : %3").arg(folder).arg(0).arg(error));
        }
    }
    // The account's restore view shows what the merges changed; the daemon
    // hands the notice on to the account's application clients.
    if (lookedAt)
        NotificationCenter::defaultCenter()->postNotification(kUpdateRestoreView, {{QStringLiteral("UserName"), user}});
    gShouldGoInSide = false;
    return merged;
}
