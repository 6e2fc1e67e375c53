// Starts a short program many times one after another, the way an engine
// starts the storage tool for each list, and prints what a start and its
// end cost: wall time per run and this program's processor time per run
// (the reaping included, on whatever thread it happens). The runs are
// started from a thread at nice 10, as an engine's are. Arguments: the
// program (/bin/true by default) and the number of runs (2000).
#include "Platform/BackgroundPriority.h"
#include "Platform/ChildProcess.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace {

double processorSeconds()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/bin/true");
    const int runs = argc > 2 ? std::atoi(argv[2]) : 2000;
    int failed = 0;
    const double cpuBefore = processorSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::thread([&] {
        BackgroundPriority::applyToCurrentThread();
        for (int run = 0; run < runs; ++run) {
            ChildProcess child;
            child.setArguments({program});
            if (!child.start() || !child.waitForFinished(-1) || child.exitCode() != 0)
                ++failed;
        }
    }).join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = processorSeconds() - cpuBefore;
    std::printf("%d runs of %s: %.1f us wall per run, %.1f us processor time of this program per run, %d failed\n", runs,
                qPrintable(program), wall / runs * 1e6, cpu / runs * 1e6, failed);
    return failed == 0 ? 0 : 1;
}
