// Change capture under load. Two modes:
//
//   ContinuousBackupBench watch <folder> <changes> [changes per second]
//     watches the folder with the daemon's watcher (fanotify where allowed;
//     KAVORA_BENCH_INOTIFY=1 for the fallback) while a writer that is no
//     child of this process makes the changes: a third creations, a third
//     writes, a sixth renames and a sixth deletions. Prints the changes per
//     second made, the events per second delivered to the watch list, the
//     changes missed and the kernel overflows. 0 changes per second: as fast
//     as it can.
//
//   ContinuousBackupBench write <folder> <changes> [changes per second]
//     makes the same changes and prints "last change at <ns since 1970>" and
//     the paths that remain at the end to <folder>.expected (one a line).
#include "KavoraDaemon/Enumeration/FSWatcher.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Change
{
    int kind; // FSData type expected
    QByteArray path1;
    QByteArray path2;
};

// Files f<i> are created and written; the first half is renamed to g<i>,
// the second half deleted: changes = 3 x files.
QList<Change> plan(const QByteArray &folder, int changes)
{
    const int files = std::max(1, (changes + 2) / 3);
    QList<Change> list;
    auto name = [&](char prefix, int i) { return folder + '/' + prefix + QByteArray::number(i); };
    for (int i = 0; i < files; ++i)
        list.append({FSData::Created, name('f', i), {}});
    for (int i = 0; i < files; ++i)
        list.append({FSData::ContentModified, name('f', i), {}});
    for (int i = 0; i < files / 2; ++i)
        list.append({FSData::Renamed, name('f', i), name('g', i)});
    for (int i = files / 2; i < files; ++i)
        list.append({FSData::Deleted, name('f', i), {}});
    return list;
}

void apply(const Change &change)
{
    switch (change.kind) {
    case FSData::Created: {
        const int fd = ::open(change.path1.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        break;
    }
    case FSData::ContentModified: {
        const int fd = ::open(change.path1.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "changed\n", 8);
            ::close(fd);
        }
        break;
    }
    case FSData::Renamed:
        ::rename(change.path1.constData(), change.path2.constData());
        break;
    case FSData::Deleted:
        ::unlink(change.path1.constData());
        break;
    }
}

// Makes the changes, at most rate a second (0: no limit); the time of the
// last one as ns since 1970.
qint64 makeChanges(const QList<Change> &changes, int rate)
{
    const auto start = Clock::now();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (rate > 0) {
            const auto due = start + std::chrono::microseconds(i * 1000000 / rate);
            if (Clock::now() < due)
                std::this_thread::sleep_until(due);
        }
        apply(changes.at(i));
    }
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

QByteArray key(int kind, const QByteArray &path)
{
    return QByteArray::number(kind) + ':' + path;
}

class Counter : public FSWatcherDelegate
{
public:
    void eventOccured(const FSData &data) override
    {
        std::lock_guard lock(mutex);
        if (events == 0)
            first = Clock::now();
        last = Clock::now();
        ++events;
        if (data.type == FSData::DroppedEvents)
            ++overflows;
        seen.insert(key(data.type, QFile::encodeName(data.type == FSData::Renamed ? data.path2 : data.path1)));
    }
    void watchingWith(KernelFileEvents::Source source) override
    {
        std::lock_guard lock(mutex);
        this->source = source;
    }

    std::mutex mutex;
    qint64 events = 0;
    int overflows = 0;
    Clock::time_point first;
    Clock::time_point last;
    QSet<QByteArray> seen;
    KernelFileEvents::Source source = KernelFileEvents::Source::None;
};

// Runs the writer in a grandchild that init adopts, so that the watcher does
// not take its changes for the program's own.
void runForeignWriter(const QList<Change> &changes, int rate, int ready[2], int done[2])
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            while (::getppid() != 1 && ::getppid() != 0) {
                // wait to be adopted; the middle process ends at once
                std::this_thread::yield();
            }
            char go;
            [[maybe_unused]] const ssize_t got = ::read(ready[0], &go, 1);
            const qint64 lastChange = makeChanges(changes, rate);
            [[maybe_unused]] const ssize_t sent = ::write(done[1], &lastChange, sizeof lastChange);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

int watch(const QByteArray &folder, int count, int rate)
{
    const QList<Change> changes = plan(folder, count);
    Counter counter;
    FSWatcher watcher;
    watcher.setDelegate(&counter);
    watcher.setAllowFanotify(qgetenv("KAVORA_BENCH_INOTIFY") != "1");
    watcher.addPaths({QFile::decodeName(folder)});
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0)
        return 1;
    runForeignWriter(changes, rate, ready, done);
    std::thread watching([&] { watcher.startMonitoring(); });
    while (true) {
        {
            std::lock_guard lock(counter.mutex);
            if (counter.source != KernelFileEvents::Source::None)
                break;
        }
        std::this_thread::yield();
    }
    const auto start = Clock::now();
    [[maybe_unused]] const ssize_t sent = ::write(ready[1], "g", 1);
    qint64 lastChange = 0;
    [[maybe_unused]] const ssize_t got = ::read(done[0], &lastChange, sizeof lastChange);
    const auto written = Clock::now();
    // What the kernel still holds arrives within moments; wait until it is quiet.
    qint64 before = -1;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard lock(counter.mutex);
        if (counter.events == before)
            break;
        before = counter.events;
    }
    watcher.stopMonitoring();
    watching.join();

    int missed = 0;
    for (const Change &change : changes)
        if (!counter.seen.contains(key(change.kind, change.kind == FSData::Renamed ? change.path2 : change.path1)))
            ++missed;
    const double makeSeconds = std::chrono::duration<double>(written - start).count();
    const double deliverSeconds = std::chrono::duration<double>(counter.last - counter.first).count();
    std::printf("source %s\n", qPrintable(KernelFileEvents::sourceName(counter.source)));
    std::printf("changes made %lld in %.2f s: %.0f changes/s (limit %s)\n", qlonglong(changes.size()), makeSeconds,
                changes.size() / makeSeconds, rate > 0 ? qPrintable(QString::number(rate) + QStringLiteral("/s")) : "none");
    std::printf("events delivered %lld in %.2f s: %.0f events/s\n", qlonglong(counter.events), deliverSeconds,
                deliverSeconds > 0 ? counter.events / deliverSeconds : 0.0);
    std::printf("changes missed %d of %lld, kernel overflows %d\n", missed, qlonglong(changes.size()), counter.overflows);
    return 0;
}

int write(const QByteArray &folder, int count, int rate)
{
    const QList<Change> changes = plan(folder, count);
    const qint64 lastChange = makeChanges(changes, rate);
    QFile expected(QFile::decodeName(folder) + QStringLiteral(".expected"));
    if (!expected.open(QIODevice::WriteOnly))
        return 1;
    for (const Change &change : changes)
        if (change.kind == FSData::Renamed)
            expected.write(change.path2 + '\n');
    std::printf("last change at %lld\n", lastChange);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s watch|write <folder> <changes> [changes per second]\n", argv[0]);
        return 2;
    }
    const QByteArray mode(argv[1]);
    const QByteArray folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath().toLocal8Bit();
    QDir().mkpath(QFile::decodeName(folder));
    const int count = std::atoi(argv[3]);
    const int rate = argc > 4 ? std::atoi(argv[4]) : 0;
    if (mode == "watch")
        return watch(folder, count, rate);
    if (mode == "write")
        return write(folder, count, rate);
    return 2;
}
