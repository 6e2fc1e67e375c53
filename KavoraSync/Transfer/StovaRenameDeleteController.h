#pragma once
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Transfer/User.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Repeats local renames and deletions on the server, a batch per run of the
// storage tool: the collective rename of "--O=" / "--N=" pairs, the
// deletion of a list of paths, and the return of deleted paths from the
// trash. The results say, item by item, what the
// server did.
class StovaRenameDeleteController
{
public:
    using Pair = QPair<QString, QString>;  // old path, new path (relative, with "/")

    struct RenameResult
    {
        QList<Pair> renamed;
        QList<Pair> taken;      // the new path already existed on the server
        QList<Pair> failed;     // failed for another reason, after one retry
        QString error;          // a run failure ("kvstova error:" and the like)
    };
    struct DeleteResult
    {
        QStringList deleted;
        QStringList missing;    // not on the server (IOERROR lines)
        QString error;
    };

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }
    // Where the list files are written (a private folder of the engine).
    void setWorkFolder(const QString &folder) { mWorkFolder = folder; }

    RenameResult rename(const QList<Pair> &pairs);
    DeleteResult remove(const QStringList &paths);
    // Moves deleted items from the account's trash back to their places;
    // the paths put back (deleted is reused for them).
    DeleteResult putBack(const QStringList &paths);

    static void parseRenameLines(const QStringList &lines, RenameResult *result, QList<Pair> *retry);
    static void parseDeleteLines(const QStringList &lines, DeleteResult *result);

private:
    QString WriteFilesFromArray(const QStringList &lines, const QString &name) const;
    // One run of the tool over a list of server paths, with the option and
    // any more before the remote argument.
    SyncToolInvocation::Result runOnPaths(const QString &option, const QStringList &paths, const QString &listName,
                                          const QStringList &more);

    QString mExecutorPath;
    kavora::sync::User mUser;
    QString mWorkFolder;
};
