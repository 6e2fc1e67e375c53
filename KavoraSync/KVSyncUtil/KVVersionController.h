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

// The versions tool's logic for one desktop user: lists the stored versions
// of a file of the sync folder with the sync storage tool, downloads one
// into a folder the user picks, or makes one the current version on the
// server and then brings that current file into the sync folder.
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

    // "Make this current" on a row: the server makes that version current,
    // then the current file is downloaded into the file's folder.
    void restoreFiles(int row);
    // Download of a row's version into a folder the chooser gives (an empty
    // answer: the user cancelled).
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

private:
    struct Listing;
    void listingFinished(const Listing &listing);
    void setCurrentVersion(const KVVersion &version);
    void versionRestore(const KVVersion &version, bool currentFile, const QString &destination);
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
    int mListings = 0;
    std::unique_ptr<KVCommandExcecuter> mEngineOne;
    std::unique_ptr<KVCommandExcecuter> mChangeVersionEngine;
    std::function<QString(const QString &)> mChooseFolder;
    // The file a download of a version lands on, kept aside while the tool
    // runs when it holds work the server's current version does not.
    std::unique_ptr<KavoraRestoreExistingFiles> mExisting;
};
