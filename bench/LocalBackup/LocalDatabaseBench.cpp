// The drive's database during a local backup of 100,000 files: the batches
// of 1,000 rows the backup writes, each opening the keyed database anew as
// the daemon's batches do, and what opening it alone costs. Prints the
// times per batch and per opening. Runs in a private temporary folder.
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBatches = 100;
constexpr int kFilesPerFolder = 50;

// One batch's rows as the backup hands them over: stored path, time, size,
// the placeholders, version, folder id, computer and stored name.
QVariantList batchRows(int batch)
{
    QVariantList rows;
    for (int i = 0; i < LocalKavoraDBManager::kBatchSize; ++i) {
        const int file = batch * LocalKavoraDBManager::kBatchSize + i;
        const int folder = file / kFilesPerFolder;
        rows << QVariant(QVariantList{QStringLiteral("/bench/home/user/tree/folder %1/file-%2").arg(folder).arg(file),
                                      QStringLiteral("07/31/2024 09:15:00"), qint64(1024), QStringLiteral("NA"),
                                      QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"),
                                      QString::number(1000 + folder), QStringLiteral("bench"),
                                      QStringLiteral("enc-%1").arg(file)});
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QElapsedTimer timer;
    timer.start();
    qint64 slowest = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        const QVariantList rows = batchRows(batch);
        QString error;
        const qint64 before = timer.nsecsElapsed();
        // What a batch of the backup does with the drive's database.
        LocalKVDatabaseWrapper database;
        if (!database.updateMasterDatabaseTable(folder.path(), QStringLiteral("bench"), rows, QStringLiteral("Insert"), &error)) {
            std::fprintf(stderr, "batch %d: %s\n", batch, qPrintable(error));
            return 1;
        }
        slowest = qMax(slowest, timer.nsecsElapsed() - before);
    }
    const double batches = timer.nsecsElapsed() / 1e6;
    std::printf("%d batches of %d rows: %.0f ms, %.1f ms a batch (slowest %.1f ms)\n", kBatches,
                LocalKavoraDBManager::kBatchSize, batches, batches / kBatches, slowest / 1e6);

    constexpr int kOpenings = 20;
    const QString path = folder.filePath(QStringLiteral("bench.trenc"));
    timer.restart();
    for (int i = 0; i < kOpenings; ++i) {
        SqlDatabase database;
        QString error;
        if (!database.open(path, &error, KVDatabaseKey::databaseKey())) {
            std::fprintf(stderr, "opening: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("opening the keyed database: %.1f ms a time, the mean of %d\n",
                timer.nsecsElapsed() / 1e6 / kOpenings, kOpenings);
    return 0;
}
