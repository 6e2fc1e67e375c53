#pragma once
#include "KavoraSync/KVSyncUtil/KVVersion.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "CommonSources/StovaLib/KVCommandDelegate.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Transfer/User.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class KVCommandExcecuter;
class QThread;
class SyncFolderVersionRestore;

// The versions tool's logic for one desktop user: lists the stored versions
// of a file of the sync folder with the sync storage tool, downloads one
// into a folder the user picks, or makes one the current version on the
// server and then brings that current file into the sync folder. Given a
// folder, it lists the folder's versions ("Most Recent", "2nd Most
// Recent", ...) and restores the folder as it stood at one, in its place or
// into a folder the user picks (SyncFolderVersionRestore, on a worker
// thread).
//
// The listing runs on a worker thread (it blocks in the tool and, the first
// time, in the encoding of the account's secrets); the download and the
// make-current run each on the storage-tool runner's own thread (its file
// mode: the tool writes its results into files the runner reads at its
// end). Results come back as signals on the thread of this object.
class KVVersionController : public QObject, private KVCommandDelegate
{
    Q_OBJECT
public:
    explicit KVVersionController(const QString &consoleUser, QObject *parent = nullptr);
    ~KVVersionController() override;

    // The account of the sync details, its secrets encoded for the tool
    // (blocking: the tool does the encoding).
    static kavora::sync::User setUserData(const QString &consoleUser);
    // "--port=" with the port file's number, else "--port=443".
    QString portParam() const;
    QString proxyArgument() const;

    // Starts a listing of the file's versions; returns at once.
    void showVersionHistory(const QString &fullPath);

    const QList<KVVersion> &versionsArray() const { return mVersionsArray; }
    // The listed file, relative to the sync folder, and that folder.
    QString pathForRestore() const { return mPathForRestore; }
    QString syncFolder() const { return mSyncFolder; }
    // The folder that holds the listed file in the sync folder.
    QString fileFolder() const;
    bool isRestoring() const { return mIsRestoring; }
    bool isChangingVersion() const { return mIsChangingVersion; }
    bool isListing() const { return mListings > 0; }
    // The listed item is a folder: each row is a state of it, the most
    // recent first, whose versionID counts the versions back.
    bool isFolder() const { return mIsFolder; }

    // "Make this current" on a row: the server makes that version current,
    // then the current file is downloaded into the file's folder. Of a
    // folder: its files are put back in the sync folder as they stood at
    // that version.
    void restoreFiles(int row);
    // Download of a row's version into a folder the chooser gives (an empty
    // answer: the user cancelled). Of a folder: its files as they stood at
    // that version, below the chosen folder by their paths in the account.
    void downloadFiles(int row);
    void setFolderChooser(std::function<QString(const QString &startFolder)> chooser) { mChooseFolder = std::move(chooser); }
    void cancelRestore();

    QString traceFile() const;

signals:
    // A listing succeeded: versionsArray holds its rows (maybe none).
    void versionsListed();
    // A listing, download or make-current failed, with the reason to show;
    // whatever was listed before stays.
    void failed(const QString &message);
    // A download or make-current ended well, with what it did.
    void done(const QString &message);
    // A download or make-current started or ended, or a listing.
    void busyChanged();
    // Files of a folder's restore done so far, of all its files.
    void restoreProgress(int done, int total);

private:
    struct Listing;
    void listingFinished(const Listing &listing);
    void setCurrentVersion(const KVVersion &version);
    void versionRestore(const KVVersion &version, bool currentFile, const QString &destination);
    void restoreFolderVersion(const KVVersion &version, const QString &destination, bool intoSyncFolder);
    struct FolderRestoreEnd;
    void folderRestoreFinished(const FolderRestoreEnd &end);
    static QString toolFailure(const KVCommandExcecuter &engine);
    // Notes the start or end of a restore (a make-current with its
    // download counts as one) in the record of version restores.
    void noteRestore(bool started) const;

    void getOutput(const QString &) override {}
    void getError(const QString &) override {}
    void onTaskCompletion() override {}
    // From the runner's thread: the run is over.
    void stovaTaskFinished(KVCommandExcecuter *engine) override;
    void processFinishedOfEngine(KVCommandExcecuter *engine);
    // Whether the file at a download's place holds work the server's
    // current version does not: another size, or a later change.
    bool holdsWorkNotOnServer(const QString &target) const;

    QString mConsoleUser;
    QString mApplicationSupportFolderPath;
    QString mSyncFolder;
    QString mPathForRestore;
    kavora::sync::User mUser;
    QString mExecutable;
    QList<KVVersion> mVersionsArray;
    KVVersion mSelectedVersionObj;
    SyncToolInvocation::OperationPaths mOperation;
    QString mRestoreFilePath;
    bool mIsRestoring = false;
    bool mIsChangingVersion = false;
    bool mCancelled = false;
    bool mIsFolder = false;
    int mListings = 0;
    std::shared_ptr<SyncFolderVersionRestore> mFolderRestore;
    QThread *mFolderThread = nullptr;
    std::unique_ptr<KVCommandExcecuter> mEngineOne;
    std::unique_ptr<KVCommandExcecuter> mChangeVersionEngine;
    std::function<QString(const QString &)> mChooseFolder;
    // The file a download of a version lands on, kept aside while the tool
    // runs when it holds work the server's current version does not.
    std::unique_ptr<KavoraRestoreExistingFiles> mExisting;
};
