// What one trace line costs the daemon: lines of a backup's length appended
// to a trace in a private temporary root, flushed one by one as most trace
// calls ask, with the size cap looked at after each write.
//   reached afresh  every append walks to the log from "/" (each folder
//                   checked, the file opened, locked, written, closed) and
//                   looks at its size by path: the way traces were written
//                   before their descriptors were kept;
//   kept open       writeToFile now: the descriptor held, its name looked at;
//   logger          the whole trace call (line made, queue, write, cap).
// The anchor, from the same run: rsync writing one log line per file of a
// tree of files (a dry run, so that only its walk and its log count).
// Prints lines per second and microseconds per line, and the processor time
// per line. KAVORA_BENCH_TRACE_LINES sets the line count (default 100000).
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/NoFollowFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAnchorFiles = 20000;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString lineOf(int index)
{
    return TRBackupProgressLogger::traceLine(
        QStringLiteral("[Backup] File transferred: /home/demo/many tree/folder %1/file-%2 size %3 ").arg(index / 1000).arg(index).arg(64 + index % 1985));
}

// One append and the cap, the former way.
void appendReachedAfresh(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const int fd = NoFollowFolder::open(info.absolutePath()).openFile(info.fileName(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) == 0) {
        struct stat before {};
        ::fstat(fd, &before);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            ::ftruncate(fd, before.st_size);
    }
    ::close(fd);
    const QFileInfo after(path);
    if (after.isFile() && after.size() >= TRBackupProgressLogger::kLogSizeCap) {
        const int again = NoFollowFolder::open(info.absolutePath()).openFile(info.fileName(), O_WRONLY, 0600);
        if (again >= 0 && ::flock(again, LOCK_EX) == 0)
            ::ftruncate(again, 0);
        if (again >= 0)
            ::close(again);
    }
}

struct Figure
{
    double wall = 0;
    double cpu = 0;
};

template <class Work>
Figure measure(int lines, Work work)
{
    QElapsedTimer wall;
    const double cpuStart = processSeconds();
    wall.start();
    for (int index = 0; index < lines; ++index)
        work(index);
    return {wall.nsecsElapsed() / 1e9, processSeconds() - cpuStart};
}

void print(const char *name, int lines, const Figure &figure)
{
    std::printf("%-16s %9.0f lines/s  %7.2f us/line wall  %7.2f us/line processor\n", name, lines / figure.wall,
                figure.wall * 1e6 / lines, figure.cpu * 1e6 / lines);
}

// rsync's log of a tree's files: seconds of wall time, or a negative
// number when rsync cannot run.
double anchorSeconds(const QString &work)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (rsync.isEmpty())
        return -1;
    const QString tree = work + QStringLiteral("/tree");
    for (int index = 0; index < kAnchorFiles; ++index) {
        const QString folder = tree + QStringLiteral("/folder %1").arg(index / 1000);
        if (index % 1000 == 0)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/file-%1").arg(index));
        if (!file.open(QIODevice::WriteOnly))
            return -1;
    }
    QElapsedTimer wall;
    wall.start();
    QProcess process;
    process.start(rsync, {QStringLiteral("-a"), QStringLiteral("--dry-run"), QStringLiteral("--log-file=") + work + QStringLiteral("/rsync.log"),
                          QStringLiteral("--log-file-format=%i %n %l"), tree + QLatin1Char('/'), work + QStringLiteral("/copy/")});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return wall.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int asked = qEnvironmentVariableIntValue("KAVORA_BENCH_TRACE_LINES");
    const int lines = asked > 0 ? asked : 100000;
    QTemporaryDir root;
    qputenv("KAVORA_ROOT", root.path().toUtf8());
    QDir().mkpath(root.filePath(QStringLiteral("var/log/kavora")));
    const QString path = TRLocalizedString(QStringLiteral("OperationTraceFilePath"));
    std::printf("%d trace lines to %s (%d folders deep)\n", lines, qPrintable(path),
                int(QFileInfo(path).absolutePath().count(QLatin1Char('/'))));

    QList<QByteArray> bytes;
    for (int index = 0; index < lines; ++index)
        bytes << lineOf(index).toUtf8();

    QFile::remove(path);
    print("reached afresh", lines, measure(lines, [&](int index) { appendReachedAfresh(path, bytes.at(index)); }));
    QFile::remove(path);
    print("kept open", lines, measure(lines, [&](int index) {
              writeToFile(path, QString::fromUtf8(bytes.at(index)));
              TRBackupProgressLogger::progressLogger()->clearLogs(path);
          }));
    QFile::remove(path);
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    const QString message = QStringLiteral("[Backup] File transferred: /home/demo/many tree/folder 7/file-7001 size 1000 ");
    print("logger", lines, measure(lines, [&](int) { logger->logOperationTrace(message, true); }));

    const double anchor = anchorSeconds(root.filePath(QStringLiteral("anchor")));
    if (anchor < 0)
        std::printf("anchor: rsync did not run\n");
    else
        std::printf("anchor rsync     %9.0f files logged/s (%d files, dry run, --log-file)\n", kAnchorFiles / anchor, kAnchorFiles);
    return 0;
}
