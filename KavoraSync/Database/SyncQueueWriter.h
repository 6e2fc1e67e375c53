#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The watcher side's queue writer as the event database updater sees it: it
// receives the results of the updater's queries on the master database and
// writes them out as queue entry files. The watcher side implements it.
class SyncQueueWriter
{
public:
    virtual ~SyncQueueWriter() = default;

    // The whole list of paths waiting for upload, before they are added one by one.
    virtual void mainDBQueryFinished(const QStringList &paths) { Q_UNUSED(paths); }
    virtual void addBackupFiles(const QString &path) { Q_UNUSED(path); }
    // One entry: relative path -> size or "NA".
    virtual void addRestoreFiles(const QVariantMap &entry) { Q_UNUSED(entry); }
    virtual void RDDBQueryFinished(const QVariant &result) { Q_UNUSED(result); }
    // A transfer run's results wait in a closed journal the merge has not
    // taken yet: an upload query asked now would answer with the files just
    // sent unless it takes the journals in first.
    virtual bool transferResultsAwaitMerge() { return false; }
    // Files whose transfer results have not reached the database yet (kept,
    // being written, or in a journal the merge has not taken): their rows
    // still ask for the upload just made.
    virtual QSet<QString> transferResultsOnTheirWay() { return {}; }
};
