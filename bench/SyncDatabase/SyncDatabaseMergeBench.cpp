// Merges journals of 100,000 rows in all into a master of 100,000 rows and
// prints the rows merged per second. The merge's deliberate pauses (0.5 s
// per 50 rows) are switched off to measure the work itself.
#include "DataBaseWrapper.h"
#include "KVDatabaseWrapper.h"
#include "SqlDatabase.h"
#include "SyncPacing.h"
#include "SyncTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kMasterRows = 100000;
constexpr int kJournals = 10;
constexpr int kRowsPerJournal = 10000;
const QString kUser = QStringLiteral("bench");

void fillMaster(const QString &folder)
{
    SqlDatabase db;
    db.open(KVDatabaseWrapper::masterPath(folder, kUser));
    db.exec(SyncSchema::kCreateMaster);
    db.transaction([&] {
        for (int i = 0; i < kMasterRows; ++i) {
            db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
                    {QStringLiteral("/folder%1/file%2.txt").arg(i % 100).arg(i), "2024-03-01 10:00:00 +0000", qint64(i),
                     "NA", "NA", 0, "NA", "NA", "1", "1", QStringLiteral("REF%1").arg(i), qint64(i) * 1000000000LL});
        }
        return true;
    });
}

// Half the rows change files the master knows (newer time, no checksum),
// half add new files.
void writeJournals(const QString &folder)
{
    int next = 0;
    for (int j = 0; j < kJournals; ++j) {
        DataBaseWrapper journal;
        journal.initializewithDatabase(folder, kUser);
        journal.beginTransaction();
        for (int r = 0; r < kRowsPerJournal; ++r, ++next) {
            const bool known = next % 2 == 0;
            const int id = known ? next : kMasterRows + next;
            journal.insert({QStringLiteral("/folder%1/file%2.txt").arg(id % 100).arg(id), "2024-03-02 10:00:00 +0000",
                            QString::number(id), "NA", "NA", 0, "NA", "NA", "0", known ? "0" : "1", "1", " "});
        }
        journal.commitTransaction();
        journal.unInitializeDatabase();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SyncPacing::setSleeper([](double) {});
    QTemporaryDir dir;
    const QString folder = dir.path();
    fillMaster(folder);
    writeJournals(folder);
    QElapsedTimer timer;
    timer.start();
    DataBaseWrapper facade;
    const bool merged = facade.updateMasterDataBase(folder, kUser);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int rows = kJournals * kRowsPerJournal;
    std::printf("merged %d journals of %d rows (%d rows) into a master of %d rows: %s\n", kJournals, kRowsPerJournal,
                rows, kMasterRows, merged ? "ok" : "FAILED");
    std::printf("time %.2f s, %.0f rows per second\n", seconds, rows / seconds);
    return merged ? 0 : 1;
}
