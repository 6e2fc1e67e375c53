#pragma once
#include "StovaBackupManager.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Sends the sync session logs to the sync account, below
// "/backup_restore_logs_do_not_delete/<computer>/", where the account keeps
// the logs of its computers' operations. The listing passes that folder over,
// so no other computer fetches them into its sync folder.
//
// A log that a run wrote to waits; the cycle sends the waiting ones at most
// once an interval (a busy cycle ends a run every few seconds). Each is
// copied into a staging folder first, since the cycle goes on writing the
// day's log, and one run of the storage tool sends the copies; the staging
// folder goes whatever the run's end. A log that did not go up waits for the
// next time.
class OnlineLogController
{
public:
    // runner: the uploads' own runner, set up for the account (its folders
    // are set here); stagingRoot: a folder of the engine's own.
    OnlineLogController(StovaBackupManager *runner, const QString &stagingRoot, const QString &machineName,
                        qint64 intervalMs);

    // "/backup_restore_logs_do_not_delete/<machine name>/" (the computer's
    // name of letters and digits only).
    static QString serverFolder(const QString &machineName);

    // A run wrote to the log at this path.
    void logWritten(const QString &path);
    // Sends the waiting logs when the interval since the last sending has
    // passed (on the cycle's thread; returns when the run has ended).
    void backupSessionFiles(qint64 nowMs);

private:
    bool backupSessionFile(const QStringList &logs);

    StovaBackupManager *mRunner;
    QString mStagingRoot;
    qint64 mIntervalMs;
    qint64 mLastMs = -1;
    QSet<QString> mWaiting;
};
