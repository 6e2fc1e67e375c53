// Merges journals into a master of 100,000 rows and prints the rows merged
// per second: ten journals of 10,000 rows, then 200 journals of 50 rows (what
// the sync engine writes while files come and go one burst at a time), once
// with the master otherwise closed and once while another connection holds
// it open (the cycle's questions keep one). The merge's deliberate pauses
// (0.5 s per 50 rows) are switched off to measure the work itself.
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using kavora::sync::DataBaseWrapper;

namespace {

constexpr int kMasterRows = 100000;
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
void writeJournals(const QString &folder, int journals, int rowsPerJournal)
{
    int next = 0;
    for (int j = 0; j < journals; ++j) {
        DataBaseWrapper journal;
        journal.initializewithDatabase(folder, kUser);
        journal.beginTransaction();
        for (int r = 0; r < rowsPerJournal; ++r, ++next) {
            const bool known = next % 2 == 0;
            const int id = known ? next : kMasterRows + next;
            journal.insert({QStringLiteral("/folder%1/file%2.txt").arg(id % 100).arg(id), "2024-03-02 10:00:00 +0000",
                            QString::number(id), "NA", "NA", 0, "NA", "NA", "0", known ? "0" : "1", "1", " "});
        }
        journal.commitTransaction();
        journal.unInitializeDatabase();
    }
}

bool run(int journals, int rowsPerJournal, bool masterHeldOpen)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    fillMaster(folder);
    writeJournals(folder, journals, rowsPerJournal);
    SqlDatabase other;
    if (masterHeldOpen)
        other.open(KVDatabaseWrapper::masterPath(folder, kUser));
    QElapsedTimer timer;
    timer.start();
    DataBaseWrapper facade;
    const bool merged = facade.updateMasterDataBase(folder, kUser);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int rows = journals * rowsPerJournal;
    std::printf("%d journals of %d rows (%d rows), master %s: %s, %.2f s, %.0f rows per second, %.1f us per row\n",
                journals, rowsPerJournal, rows, masterHeldOpen ? "held open elsewhere" : "otherwise closed",
                merged ? "ok" : "FAILED", seconds, rows / seconds, seconds * 1e6 / rows);
    std::fflush(stdout);
    return merged;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SyncPacing::setSleeper([](double) {});
    std::printf("merges into a master of %d rows\n", kMasterRows);
    bool ok = true;
    for (const bool held : {false, true}) {
        ok = run(10, 10000, held) && ok;
        ok = run(200, 50, held) && ok;
    }
    return ok ? 0 : 1;
}
