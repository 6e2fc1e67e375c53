#pragma once
#include <QString>

// The second name a restore run gives a file it keeps aside while it writes
// the file anew: ".<name>.kavora-local-<pid>-<count>" in the file's folder,
// the pid the run's process and the count the run's own (1 for its first
// file). Spelled out here, not taken from the restore, so that a change of
// the name that later runs and other readers look for fails the tests.
inline QString keptAsideFileName(const QString &name, qint64 pid, int count = 1)
{
    return QStringLiteral(".%1.kavora-local-%2-%3").arg(name).arg(pid).arg(count);
}

inline QString keptAsidePath(const QString &folder, const QString &name, qint64 pid, int count = 1)
{
    return folder + QLatin1Char('/') + keptAsideFileName(name, pid, count);
}
