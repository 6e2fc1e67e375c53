// The walk alone, without the file database: walks a tree (first argument,
// /tmp/prof/tree-100000 by default) a few times (second argument, 5) as the
// profile user "root", asking the built-in exclusion rules about every entry
// as a backup does, and prints for each walk its wall time, the processor
// time of the walk's thread and that of the whole process (the helpers that
// check the files included). The smallest of each is printed last: on a
// shared machine it says the most.
#include "KavoraDaemon/Enumeration/KavoraFileSystemEnumerator.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the backup's enumerator asks and keeps per file, minus the rows.
class CountingDelegate : public fileSystemEnumeratorProtocol
{
public:
    KavoraOperationFileExcludeController rules;
    qint64 files = 0;
    qint64 bytes = 0;
    QStringList batch;

    void didEndEnumeration() override {}
    void didFoundFile(const QString &path) override { didFoundFile(path, KVFileFacts{}); }
    void didFoundFile(const QString &path, const KVFileFacts &facts) override
    {
        ++files;
        bytes += facts.size;
        batch.append(path);
        if (batch.size() >= 4000)
            batch.clear();
    }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        return rules.getBackupSetAfterFiltration({path}).isEmpty();
    }
    bool shouldExcludeFileFromEnumeration(const QString &path, const KVFileFacts &facts) override
    {
        return rules.isWalkedEntryExcluded(path, facts.linkLike);
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString tree = arguments.value(0, QStringLiteral("/tmp/prof/tree-100000"));
    const int walks = std::max(1, arguments.value(1, QStringLiteral("5")).toInt());
    const QString root = QDir::tempPath() + QStringLiteral("/kavora-walk-bench");
    QDir().mkpath(root + QStringLiteral("/etc"));
    QDir().mkpath(root + QStringLiteral("/home/root"));
    QFile passwd(root + QStringLiteral("/etc/passwd"));
    passwd.open(QIODevice::WriteOnly);
    passwd.write("root:x:0:0:root:/home/root:/bin/sh\n");
    passwd.close();
    qputenv("KAVORA_ROOT", root.toUtf8());

    double bestWall = 1e9, bestThread = 1e9, bestProcess = 1e9;
    for (int walk = 0; walk < walks; ++walk) {
        CountingDelegate delegate;
        delegate.rules.setProfileName(QStringLiteral("root"));
        delegate.rules.initializeExcludeDictionary();
        KavoraFileSystemEnumerator walker;
        walker.setDelegate(&delegate);
        walker.setProfileAccess(KVProfileAccess::forUser(QStringLiteral("root")));
        const double threadBefore = cpuSeconds(RUSAGE_THREAD);
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        walker.enumerateSet({tree});
        const double wall = clock.nsecsElapsed() / 1e9;
        const double thread = cpuSeconds(RUSAGE_THREAD) - threadBefore;
        const double process = cpuSeconds(RUSAGE_SELF) - processBefore;
        std::printf("walk %d: %lld files, %.3f s wall, walk's thread %.3f s, all threads %.3f s\n", walk + 1,
                    delegate.files, wall, thread, process);
        bestWall = std::min(bestWall, wall);
        bestThread = std::min(bestThread, thread);
        bestProcess = std::min(bestProcess, process);
    }
    std::printf("smallest: %.3f s wall, walk's thread %.3f s, all threads %.3f s\n", bestWall, bestThread, bestProcess);
    return 0;
}
