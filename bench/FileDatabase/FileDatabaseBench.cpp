// Inserts 100,000 files in 2,000 folders into a backup-set file database and
// reads them back page by page; for a deduplicating account then records
// changes in the change journal as during a backup and replays them; last,
// an unchanged re-run: the walk offers every file again and the updater
// marks every file backed up, three times (the second as a re-run finds
// the rows, the third after the statuses were reset). Prints rows per second. Runs in a
// private temporary root; the account type is the first argument (2 when
// none is given).
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 50;
constexpr int kBatch = 1000;

class BenchAccount : public DataBaseAccountInfo
{
public:
    explicit BenchAccount(int type) : mType(type) {}
    int typeOfUser(const QString &) override { return mType; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("bench"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }

private:
    int mType;
};

QString filePath(int folder, int file)
{
    return QStringLiteral("/home/bench/set/d%1/sub%2/file%3.dat").arg(folder / 100).arg(folder).arg(file);
}

QVariantMap change(const char *type, const QString &path, const QString &newPath = QString())
{
    return {{QStringLiteral("Type"), QString::fromLatin1(type)}, {QStringLiteral("filePath"), path},
            {QStringLiteral("newPath"), newPath}, {QStringLiteral("isFolder"), false},
            {QStringLiteral("LMD"), QStringLiteral("07-31-2024 09:15:00")}, {QStringLiteral("fileSize"), qint64(2000)},
            {QStringLiteral("isExcluded"), false}};
}

void report(const char *what, qint64 rows, qint64 elapsedMs)
{
    const double seconds = qMax<qint64>(elapsedMs, 1) / 1000.0;
    std::printf("%-44s %8lld rows %8.2f s %10.0f rows/s\n", what, static_cast<long long>(rows), seconds, rows / seconds);
}

// While a backup runs: 10,000 files written five times each, in turn (each
// keeps one journal row), then 2,000 files saved through a temporary file;
// then the journal is replayed into the file rows.
bool journalRoad(DataBaseController &db, const QString &profile, const QString &online, QElapsedTimer &timer)
{
    db.dbq()->inTransaction(
        [](SqlDatabase &sql) { return sql.exec(QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 0")); });
    QVariantList changes;
    for (int round = 0; round < 5; ++round) {
        for (int file = 0; file < 10000; ++file)
            changes.append(change("Content_Modified", filePath(file / 50, file % 50)));
    }
    for (int save = 0; save < 2000; ++save) {
        const QString path = filePath(1000 + save / 50, save % 50);
        changes.append(change("Creation", path + QStringLiteral(".tmp")));
        changes.append(change("Rename", path + QStringLiteral(".tmp"), path));
    }
    timer.restart();
    for (qsizetype first = 0; first < changes.size(); first += kBatch)
        db.updateCDPChangesDuringBackupWithDetails(changes.mid(first, kBatch), profile, online);
    report("journal: record changes (batches of 1000)", changes.size(), timer.elapsed());
    qint64 journalRows = 0;
    db.cdpDbQ()->inDatabase([&](SqlDatabase &sql) {
        journalRows = sql.scalar(QStringLiteral("SELECT COUNT(*) FROM cdp_temp")).toLongLong();
    });
    timer.restart();
    const bool replayed = db.replayCdpChangesForProfileName(profile, online, {});
    report("journal: replay into the file rows", journalRows, timer.elapsed());
    const qint64 pending =
        db.getNonSyncCountAndFileSizeForProfile(profile, online).value(QStringLiteral("fileCount")).toLongLong();
    std::printf("journal rows %lld, pending files after the replay %lld (expected 12000)\n",
                static_cast<long long>(journalRows), static_cast<long long>(pending));
    return replayed && pending == 12000;
}

// As the engines report files: the updater writes each batch of 2000 it
// gathers, in its own order, and the completion writes the rest.
void markThroughUpdater(KavoraDBManager &updater, const QStringList &paths)
{
    for (qsizetype first = 0; first < paths.size(); first += KavoraDBManager::kBatchSize) {
        for (const QString &path : paths.mid(first, KavoraDBManager::kBatchSize))
            updater.addBackedUpFile(path);
        updater.updateDBinBackground();
    }
    updater.updateDataIntoMainDB();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("KAVORA_ROOT", root.path().toUtf8());
    // Account type 2 (deduplicating, one computer) unless another is given.
    const int accountType = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2;
    DataBaseAccountInfo::install(std::make_shared<BenchAccount>(accountType));
    const QString profile = QStringLiteral("bench");
    const QString online = QStringLiteral("Online");
    DataBaseController db(QStringLiteral("user"), profile);
    db.initializeMainDataBase(accountType != 0);

    QElapsedTimer timer;
    timer.start();
    QVariantList batch;
    QVariantList records;
    QStringList paths;
    qint64 inserted = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            batch.append(QVariantMap{
                {QStringLiteral("filePath"), filePath(folder, file)},
                {QStringLiteral("LMD"), QStringLiteral("01-31-2024 10:00:00")},
                {QStringLiteral("fileSize"), qint64(1000 + file)},
                {QStringLiteral("isExcluded"), 0}});
            records.append(batch.last());
            paths.append(filePath(folder, file));
            if (batch.size() == kBatch) {
                db.addFilestoDBWithFilePathDetails(batch, profile, online);
                inserted += batch.size();
                batch.clear();
            }
        }
    }
    report("insert (batches of 1000, folder chains)", inserted, timer.elapsed());


    timer.restart();
    qint64 read = 0;
    qint64 lastRowId = 0;
    for (;;) {
        QVariantList page = db.fetchFilesFromDBForCheckSumCalculationWithOffSet(lastRowId, profile, online, true);
        if (page.isEmpty())
            break;
        lastRowId = page.takeLast().toLongLong();
        read += page.size();
    }
    report("read back, files without checksum (4000/page)", read, timer.elapsed());

    db.dbq()->inTransaction([](SqlDatabase &sql) { return sql.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = 'h'")); });
    timer.restart();
    read = 0;
    lastRowId = 0;
    for (;;) {
        const QVariantMap page = db.fetchFilesFromDBwithOffSet(lastRowId, profile, online);
        if (!page.contains(QStringLiteral("ROW_ID")))
            break;
        lastRowId = page.value(QStringLiteral("ROW_ID")).toLongLong();
        read += page.size() - 1 - (page.contains(QStringLiteral("TOTAL_FILE_SIZE")) ? 1 : 0);
    }
    report("read back, pending file records (4000/page)", read, timer.elapsed());

    timer.restart();
    const QVariantMap counts = db.getFileCountAndFileSizeForProfile(profile, online);
    report("count and size of the set", counts.value(QStringLiteral("fileCount")).toLongLong(), timer.elapsed());

    // The change journal belongs to the deduplicating layout.
    const bool journalled = accountType == 0 || journalRoad(db, profile, online, timer);

    // An unchanged re-run: the walk offers every row again, then every file
    // is marked backed up (and added to the cleanup table) in the batches the
    // backup's updater writes.
    timer.restart();
    for (qsizetype first = 0; first < records.size(); first += kBatch)
        db.addFilestoDBWithFilePathDetails(records.mid(first, kBatch), profile, online);
    report("insert again, unchanged (batches of 1000)", records.size(), timer.elapsed());
    KavoraDBManager updater;
    auto user = std::make_shared<KavoraUserData>();
    user->setUserName(QStringLiteral("user"));
    updater.setCoreOperationUserObject(user, profile, [&db] {
        return std::shared_ptr<DataBaseController>(&db, [](DataBaseController *) {});
    });
    timer.restart();
    markThroughUpdater(updater, paths);
    report("mark backed up + cleanup rows (updater)", paths.size(), timer.elapsed());
    // What an unchanged re-run writes: every row and cleanup row holds its marks already.
    timer.restart();
    markThroughUpdater(updater, paths);
    report("mark again, rows unchanged (updater)", paths.size(), timer.elapsed());
    db.resetStatusinMainDBForFilePaths({{QStringLiteral("profile"), profile}, {QStringLiteral("backupType"), online}});
    timer.restart();
    markThroughUpdater(updater, paths);
    report("mark again, cleanup rows kept (updater)", paths.size(), timer.elapsed());
    return read == inserted && journalled ? 0 : 1;
}
