#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Engine/SelectiveSyncSet.h"
#include "KavoraSync/Engine/SyncChoiceFile.h"
#include "KavoraSync/Transfer/StovaSearchController.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

class BeneathFolder;
class ExcludedFilesCollections;

// The folders the user keeps off this computer. A changed choice is applied
// by the cycle's pass: the local copies of newly unselected folders go into
// the cache (files waiting for upload stay), a local folder in the way of
// one selected again is moved aside and goes up under its new name, and
// the folders selected again are searched on the account at each listing
// until all their files came. It owns the choice, its file, the folders
// selected again and the search runner, on the cycle's thread; the choice
// is read from any thread.
class SyncSelectiveFolders
{
public:
    // What the folders ask of the cycle that drives them.
    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        virtual bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) = 0;
        // The entry is set aside into today's folder of the cache; its place
        // there (empty: not moved).
        virtual QString moveToCache(const QString &relativePath) = 0;
        // The database's rows of synced files at or below the folder, and
        // the number and bytes of its rows (for the trace).
        virtual QStringList syncedRowsBelow(const QString &relativeFolder) = 0;
        virtual double recordedBytes(const QString &relativeFolder, qint64 *rows) = 0;
        // The row of the path goes from the database (the file left sync).
        virtual void forgetRow(const QString &relativePath) = 0;
        // A folder's files and empty folders go up (a walk of it).
        virtual void walkForUploads(const QString &fullFolder) = 0;
        // A listing of the account is due.
        virtual void listingDue() = 0;
        // A pass may still run a tool (no pause, no stop).
        virtual bool mayRunTools() const = 0;
        virtual bool makeServerFolder(const QString &relativeFolder) = 0;
        // A search hit, as a listed item of operation "4".
        virtual void validateFiles(const QVariantMap &item, const QString &operation) = 0;
        virtual void showActivity(const QString &toolTip) = 0;
        virtual void endActivity(const QString &toolTip) = 0;
        // While a changed choice is applied, the queued uploads and
        // downloads are not written: those below the folders leaving sync
        // (relative paths) are dropped, the others wait for the release.
        virtual void holdQueuedTransfers(const QSet<QString> &foldersLeaving) = 0;
        virtual void releaseQueuedTransfers() = 0;
    };

    struct Links
    {
        ExcludedFilesCollections &excluded;
        const BeneathFolder &tree;
    };

    SyncSelectiveFolders(Cycle &cycle, const Links &links, QString syncRoot);

    // The names a folder in the way may be moved aside as: the plain
    // " (Selective Sync Conflict)" and its numbered forms, as many in all as
    // the engine's other conflict names try. With every one taken the folder
    // stays where it is, told in the trace.
    static constexpr int kConflictNames = 100;

    // The application's file of the choice, read at once.
    void setChoiceFile(const QString &path);
    kavora::sync::StovaSearchController &search() { return mSearch; }

    // Any thread.
    bool isUnselected(const QString &relativePath) const { return mSelective.isUnselected(relativePath); }
    // The unselected folders, full paths.
    QStringList fullPaths() const;
    // The choice changed: the next pass applies it (the pass also notices a
    // written file by itself).
    void modified() { mChanged = true; }

    // On the cycle's thread: applies the choice when it changed.
    void applyIfChanged();
    void apply();
    // The folders selected again whose files have not all come down yet.
    QSet<QString> selectedAgain() const { return mSelectedAgain; }
    // Searches each of them; gives back those searched well.
    QSet<QString> searchSelectedAgain();
    // Their files all came.
    void allCame(const QSet<QString> &folders) { mSelectedAgain.subtract(folders); }
    // A rebuild lists the whole account: nothing waits for a search.
    void forgetSelectedAgain() { mSelectedAgain.clear(); }
    // The hits of a search: folders are made, files are handled as listed.
    void searchHits(const QVariantList &hits, const QString &root);

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    QString relative(const QString &fullPath) const;
    void takeAwayUnselectedFolder(const QString &relativeFolder);
    // A local folder in the way of a folder selected again is renamed and
    // its files go up under the new name.
    void moveAsideSelectedAgain(const QString &relativeFolder);

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    SelectiveSyncSet mSelective;
    SyncChoiceFile mChoiceFile;
    std::atomic<bool> mChanged{false};
    QSet<QString> mSelectedAgain;
    kavora::sync::StovaSearchController mSearch;
};
