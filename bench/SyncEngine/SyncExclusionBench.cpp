// The exclusion rules' share of a file's notice in the sync engine, on a
// tree of 10,000 small files in 100 folders, each folder with a ".hidden"
// list of a few names: the question each notice asks (the look at the
// entry and the rules), close to how it was (the folder's list read at
// every question, the rules' own look for a link) and as it is now (the list
// read once a pass, the notice's look standing for the link check), three
// questions a file as a file's created and closed notices and the upload
// set's filter ask. The anchor, in the same run: rsync -a --dry-run over the
// same tree, which looks at each file once.
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kQuestionsPerFile = 3;

QStringList writeTree(const QString &root)
{
    QStringList files;
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/folder%2").arg(root).arg(f);
        QDir().mkpath(folder);
        QFile list(folder + QStringLiteral("/.hidden"));
        if (list.open(QIODevice::WriteOnly))
            list.write("notes.txt\nscratch\nold draft.doc\n");
        for (int n = 0; n < kFilesPerFolder; ++n) {
            const QString path = QStringLiteral("%1/file%2.txt").arg(folder).arg(n);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
            files.append(path);
        }
    }
    return files;
}

// Seconds for every file's questions; excluded counts the files left out
// (none of these names is on a list: all are asked of in full).
double ask(const QStringList &files, bool asBefore, int *excluded)
{
    ExcludedFilesCollections rules;
    QElapsedTimer timer;
    timer.start();
    int out = 0;
    for (int q = 0; q < kQuestionsPerFile; ++q) {
        for (const QString &path : files) {
            const SyncFileRecord now = SyncFileRecord::ofEntry(path);
            bool left;
            if (asBefore) {
                // Close to before, not the same: the list is read as now (its
                // folder opened without links, its names made a set) where
                // the old code opened it by path and compared line by line.
                rules.hiddenNames().forgetAll();
                left = rules.shouldExcludeFile(path);
            } else {
                left = rules.shouldExcludeLookedFile(path);
            }
            out += (left || !now.exists) ? 1 : 0;
        }
    }
    *excluded = out;
    return timer.nsecsElapsed() / 1e9;
}

double rsyncDryRun(const QString &from, const QString &to)
{
    QElapsedTimer timer;
    timer.start();
    QProcess rsync;
    rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--dry-run"), from + QLatin1Char('/'), to});
    if (!rsync.waitForFinished(-1) || rsync.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    const QStringList files = writeTree(root);
    const int asked = int(files.size()) * kQuestionsPerFile;
    for (int round = 1; round <= 3; ++round) {
        int excludedBefore = 0;
        int excludedNow = 0;
        const double before = ask(files, true, &excludedBefore);
        const double now = ask(files, false, &excludedNow);
        const double anchor = rsyncDryRun(root, dir.filePath(QStringLiteral("copy")));
        std::printf("round %d: %d questions of %lld files: lists read at every question %.3f s (%.2f us each), "
                    "once a pass %.3f s (%.2f us each), %.1fx faster; files left out %d / %d; "
                    "rsync -a --dry-run of the tree %.3f s\n",
                    round, asked, static_cast<long long>(files.size()), before, before * 1e6 / asked, now,
                    now * 1e6 / asked, now > 0 ? before / now : 0.0, excludedBefore, excludedNow, anchor);
    }
    return 0;
}
