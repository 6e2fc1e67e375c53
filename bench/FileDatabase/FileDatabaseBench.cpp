// Inserts 100,000 files in 2,000 folders into a backup-set file database and
// reads them back page by page; prints rows per second. Runs in a private
// temporary root.
#include "DataBaseAccountInfo.h"
#include "DataBaseController.h"
#include "SqlDatabase.h"
#include "SqlDatabaseQueue.h"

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
    int typeOfUser(const QString &) override { return 2; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("bench"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

void report(const char *what, qint64 rows, qint64 elapsedMs)
{
    const double seconds = qMax<qint64>(elapsedMs, 1) / 1000.0;
    std::printf("%-44s %8lld rows %8.2f s %10.0f rows/s\n", what, static_cast<long long>(rows), seconds, rows / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("KAVORA_ROOT", root.path().toUtf8());
    DataBaseAccountInfo::install(std::make_shared<BenchAccount>());
    const QString profile = QStringLiteral("bench");
    const QString online = QStringLiteral("Online");
    DataBaseController db(QStringLiteral("user"), profile);
    db.initializeMainDataBase(true);

    QElapsedTimer timer;
    timer.start();
    QVariantList batch;
    qint64 inserted = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            batch.append(QVariantMap{
                {QStringLiteral("filePath"),
                 QStringLiteral("/home/bench/set/d%1/sub%2/file%3.dat").arg(folder / 100).arg(folder).arg(file)},
                {QStringLiteral("LMD"), QStringLiteral("01-31-2024 10:00:00")},
                {QStringLiteral("fileSize"), qint64(1000 + file)},
                {QStringLiteral("isExcluded"), 0}});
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
    return read == inserted ? 0 : 1;
}
