// Enumerates a tree of 100,000 files in 2,000 folders into a backup-set file
// database (an account without deduplication: every file becomes a row) and
// times `find -printf` on the same tree; with --million it also enumerates a
// tree of 1,000,000 small files. Prints files per second, the ratio to find
// and the peak memory of this process. The trees are made once in the work
// folder (first argument, /tmp/kavora-enumeration-bench by default).
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

namespace {

class BenchAccount : public DataBaseAccountInfo
{
public:
    int typeOfUser(const QString &) override { return 0; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("bench"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

// Makes folders x files of a few bytes below tree, unless a marker says so.
void makeTree(const QString &tree, int folders, int filesPerFolder)
{
    if (QFile::exists(tree + QStringLiteral("/.complete")))
        return;
    QDir(tree).removeRecursively();
    for (int folder = 0; folder < folders; ++folder) {
        const QString dir = QStringLiteral("%1/d%2/sub%3").arg(tree).arg(folder / 100).arg(folder);
        QDir().mkpath(dir);
        for (int file = 0; file < filesPerFolder; ++file) {
            QFile out(QStringLiteral("%1/file%2.dat").arg(dir).arg(file));
            out.open(QIODevice::WriteOnly);
            out.write("bench");
        }
    }
    QFile(tree + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
}

// Processor seconds (user and system) of this process, or of its ended
// children: on a loaded machine they say more than the wall clock.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double enumerate(const QString &tree)
{
    const QString home = QDir(qEnvironmentVariable("KAVORA_ROOT")).filePath(QStringLiteral("home/root"));
    const QString set = home + QStringLiteral("/.local/share/kavora/user/Backupset.plist");
    QDir().mkpath(QFileInfo(set).path());
    PropertyList::writeFile(set, QStringList{tree});
    auto database = std::make_shared<DataBaseController>(QStringLiteral("user"), QStringLiteral("root"));
    database->initializeMainDataBase(false);
    database->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false);
    DedupFileEnumeration enumerator;
    enumerator.setUserName(QStringLiteral("user"));
    enumerator.setProfileName(QStringLiteral("root"));
    enumerator.setAccountType(0);
    enumerator.setDataBaseController(database);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const double walkBefore = cpuSeconds(RUSAGE_THREAD);
    enumerator.startEnumeration();
    const double seconds = clock.elapsed() / 1000.0;
    // The walk runs on this thread; the rows are written on the database's.
    std::printf("  rows in the file database: %d, processor time %.2f s, of it the walk's thread %.2f s\n",
                database->getTotalFileCountForProfile(QStringLiteral("root"), QStringLiteral("Online")),
                cpuSeconds(RUSAGE_SELF) - cpuBefore, cpuSeconds(RUSAGE_THREAD) - walkBefore);
    return seconds;
}

double timeFind(const QString &tree)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-printf"), QStringLiteral("%p %s %T@\\n")});
    find.waitForFinished(-1);
    std::printf("  find processor time %.2f s\n", cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
    return clock.elapsed() / 1000.0;
}

// The backup-set size of the tree, timed against du on it.
void timeSizeCalculation(const QString &tree)
{
    KVSizeCalculator calculator;
    QElapsedTimer clock;
    clock.start();
    const KVItemSize size = calculator.sizeOfFolder(tree);
    const double seconds = clock.elapsed() / 1000.0;
    QProcess du;
    du.setStandardOutputFile(QProcess::nullDevice());
    clock.restart();
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("--apparent-size"), tree});
    du.waitForFinished(-1);
    const double duSeconds = clock.elapsed() / 1000.0;
    std::printf("size calculation: %lld files, %lld bytes in %.2f s, du %.2f s, ratio %.2f\n", size.count, size.size, seconds,
                duSeconds, seconds / duSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool million = arguments.contains(QStringLiteral("--million"));
    QStringList folders = arguments;
    folders.removeAll(QStringLiteral("--million"));
    const QString work = folders.value(0, QStringLiteral("/tmp/kavora-enumeration-bench"));
    const QString root = work + QStringLiteral("/root");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/etc"));
    QDir().mkpath(root + QStringLiteral("/var/lib/kavora"));
    QFile passwd(root + QStringLiteral("/etc/passwd"));
    passwd.open(QIODevice::WriteOnly);
    passwd.write("root:x:0:0:root:/home/root:/bin/sh\n");
    passwd.close();
    QDir().mkpath(root + QStringLiteral("/home/root"));
    qputenv("KAVORA_ROOT", root.toUtf8());
    // No pauses in the walk: the benchmark measures the work itself.
    PropertyList::writeFile(root + QStringLiteral("/var/lib/kavora/FileEnumerationSettings.plist"),
                            QVariantMap{{QStringLiteral("filedelay"), 0.0}, {QStringLiteral("folderdelay"), 0.0}});
    DataBaseAccountInfo::install(std::make_shared<BenchAccount>());

    const QString small = work + QStringLiteral("/tree-100k");
    makeTree(small, 2000, 50);
    const double walk = enumerate(small);
    const double find = timeFind(small);
    std::printf("100,000 files in 2,000 folders: enumeration %.2f s (%.0f files/s), find %.2f s, ratio %.2f, peak %ld MB\n",
                walk, 100000 / walk, find, walk / find, peakKilobytes() / 1024);
    timeSizeCalculation(small);
    if (million) {
        const QString large = work + QStringLiteral("/tree-1m");
        makeTree(large, 1000, 1000);
        const double seconds = enumerate(large);
        std::printf("1,000,000 files: enumeration %.2f s (%.0f files/s), peak %ld MB\n", seconds, 1000000 / seconds,
                    peakKilobytes() / 1024);
    }
    return 0;
}
