// Feeds the storage tool's output lines of 100,000 files, in lists of 1,000
// read at once, through two engines side by side into one operation manager,
// as an online backup's engines take them: first "in sync" lines (an
// unchanged re-run), then lines of transferred files. Prints the processor
// time of each engine thread per line and the wall time. Runs in a private
// temporary root; no tool runs.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <thread>

namespace {

constexpr int kEngines = 2;
constexpr int kListsPerEngine = 50;
constexpr int kFilesPerList = 1000;

// One list's output: one XML line per file, as the tool writes it.
QString listOutput(int engine, int list, const char *type)
{
    QString text;
    for (int file = 0; file < kFilesPerList; ++file) {
        const int size = 64 + (list * 997 + file) % 1985;
        text += QStringLiteral("<item offset=\"%1\" size=\"%1\" tottrf_sz=\"%1\" tot_sz=\"%1\" cum_size=\"%1\" per=\"100\" "
                               "rate_trf=\"0.00kB/s\" remain_time=\"00:00:00\" trf_type=\"%2\" "
                               "fname=\"home/demo/many tree/folder %3/file-%4\" />\n")
                    .arg(size)
                    .arg(QLatin1String(type))
                    .arg(engine * kListsPerEngine + list)
                    .arg(file);
    }
    return text;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Each engine thread runs its lists, a fresh engine per list; returns its
// processor seconds.
void runEngine(KavoraCoreOperationManager &manager, int engine, const char *type, double *seconds)
{
    QList<QString> outputs;
    for (int list = 0; list < kListsPerEngine; ++list)
        outputs << listOutput(engine, list, type);
    const double start = threadSeconds();
    for (const QString &output : std::as_const(outputs)) {
        KavoraCoreOperationEngineOperation operation(engine + 1, {});
        operation.setManagerDelegate(&manager);
        operation.setUserName(QStringLiteral("bench"));
        operation.taskDidReceiveData(output, nullptr);
        operation.taskDidFinishedForEngine(nullptr);
    }
    *seconds = threadSeconds() - start;
}

void runStep(const char *what, const char *type)
{
    KavoraEnumerateBackupManager manager;
    auto record = std::make_shared<KavoraOperationDataModel>();
    record->setOperationCurrentState(KavoraOperationDataModel::Running);
    manager.setOperationData(record);
    double seconds[kEngines] = {};
    QElapsedTimer wall;
    wall.start();
    std::thread threads[kEngines];
    for (int engine = 0; engine < kEngines; ++engine)
        threads[engine] = std::thread(runEngine, std::ref(manager), engine, type, &seconds[engine]);
    for (std::thread &thread : threads)
        thread.join();
    const double lines = double(kListsPerEngine) * kFilesPerList;
    std::printf("%-12s engine 1 %6.2f us/line, engine 2 %6.2f us/line, wall %6.3f s (with making the lines)\n", what,
                seconds[0] / lines * 1e6, seconds[1] / lines * 1e6, wall.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("KAVORA_ROOT", root.path().toUtf8());
    for (int round = 0; round < 3; ++round) {
        runStep("in sync", "SYNC");
        runStep("transferred", "FULL");
    }
    return 0;
}
