// Runs a merge or writes a journal and kills itself with SIGKILL part way,
// so the tests can show what a crash leaves behind.
//   SyncMergeCrashChild merge <folder> <user> <row>
//   SyncMergeCrashChild write <folder> <user> <row> <rows>
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/SyncJournalMerger.h"
#include "KavoraSync/Database/SyncPacing.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>

using kavora::sync::DataBaseWrapper;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString folder = args.at(2);
    const QString user = args.at(3);
    const qint64 killAt = args.at(4).toLongLong();
    SyncPacing::setSleeper([](double) {});
    if (args.at(1) == QLatin1String("merge")) {
        SyncJournalMerger::setRowObserver([killAt](qint64 rows) {
            if (rows == killAt)
                std::raise(SIGKILL);
        });
        DataBaseWrapper().updateMasterDataBase(folder, user);
        return 0;
    }
    const qint64 total = args.value(5).toLongLong();
    DataBaseWrapper journal;
    journal.initializewithDatabase(folder, user);
    journal.beginTransaction();
    for (qint64 i = 1; i <= total; ++i) {
        journal.insert({QStringLiteral("/w%1").arg(i), "2024-03-01 10:00:00 +0000", "1", "NA", "NA", 0, "NA", "NA",
                        "0", "1", "1", "NA"});
        if (i % 50 == 0) {
            journal.commitTransaction();
            journal.beginTransaction();
        }
        if (i == killAt)
            std::raise(SIGKILL);
    }
    journal.commitTransaction();
    journal.unInitializeDatabase();
    return 0;
}
