// The anchor the window-thread benches print from the same run: rsync
// looking at the same files (a dry run that lists each, as a tree lists
// its folder).
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cstdio>

inline void printRsyncListingAnchor(const QString &folder, const QString &scratch, int files)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    QProcess listing;
    QElapsedTimer listed;
    listed.start();
    if (!rsync.isEmpty())
        listing.start(rsync, {QStringLiteral("-a"), QStringLiteral("--dry-run"), QStringLiteral("--out-format=%n"),
                              folder + QLatin1Char('/'), scratch + QStringLiteral("/rsync-copy/")});
    if (rsync.isEmpty() || !listing.waitForFinished(600000) || listing.exitCode() != 0)
        std::printf("anchor: rsync did not run\n");
    else
        std::printf("anchor rsync: lists %d files in %lld ms (-a --dry-run --out-format=%%n)\n", files, listed.elapsed());
}
