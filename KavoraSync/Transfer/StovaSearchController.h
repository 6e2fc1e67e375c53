#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>

namespace kavora::sync { class StovaSearchController; }

// What a search tells the sync cycle.
class StovaSearchControllerDelegate
{
public:
    virtual ~StovaSearchControllerDelegate() = default;
    virtual void searchDidStart(kavora::sync::StovaSearchController *runner) { Q_UNUSED(runner); }
    // Hits in the order the tool gave them; a long search hands them over in
    // several lists.
    virtual void searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *runner) = 0;
    // A hit whose name no local path may take (KVServerNames) is left out of
    // the lists and told here: name as the tool gave it, the reason.
    virtual void searchDidRefuseHit(const QString &name, const QString &reason, kavora::sync::StovaSearchController *runner)
    {
        Q_UNUSED(name);
        Q_UNUSED(reason);
        Q_UNUSED(runner);
    }
    virtual void searchDidFinishSuccessfully(kavora::sync::StovaSearchController *runner) { Q_UNUSED(runner); }
    virtual void searchDidFailWithError(const QString &error, kavora::sync::StovaSearchController *runner)
    {
        Q_UNUSED(error);
        Q_UNUSED(runner);
    }
};

namespace kavora::sync {

// Lists everything the account holds below one server folder (the path root
// followed by the search text): one blocking run of the storage tool, whose
// output file is read once the tool has ended. Each hit is a dictionary of
// "FileName", "VersionInfo", "FileSize", "FileModificationDate",
// "ThumbnailStatus", "InTrash", "ref_id" and "FileType", built in that order
// and cut at the first value the line did not carry.
class StovaSearchController
{
public:
    StovaSearchController() = default;

    void setExecutorPath(const QString &path) { mKVSExecutorPath = path; }
    void setUser(const kavora::sync::User &user) { mUserObject = user; }
    kavora::sync::User &userInfo() { return mUserObject; }
    void setPathRoot(const QString &folder) { mRootPath = folder; }
    QString rootPath() const { return mRootPath; }
    void setSearchKey(const QString &text) { mSearchkey = text; }
    // A search of the folder as it stood folderVersion versions back: its
    // files only, each with its current version, so that the difference
    // names the version to take.
    void setIsFolderVersionRestore(bool on) { isFolderVersionRestore = on; }
    void setFolderVersion(qint64 version) { folderVersion = version; }
    void setDelegate(StovaSearchControllerDelegate *delegate) { mDelegateObj = delegate; }
    // The folder that takes the tool's output and error files.
    void setOutputFolder(const QString &folder) { mOutputFolder = folder; }

    // Runs the search and returns once every hit has gone to the delegate;
    // true when it ended well.
    bool startSearch();
    // Any thread: the running tool is stopped and no more hits are handed on.
    void cancelSearch() { mSearchWasCancelled = true; }
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    bool isRunning() const { return mIsRunning; }

    // The hit of one output line; empty when the line names no file.
    static QVariantMap hitForLine(const QString &line);

private:
    QStringList arguments(const QString &outputFile, const QString &errorFile) const;
    // False when the output holds the tool's error mark (*error gets the line).
    static bool outputIsClean(const QString &outputFile, QString *error);
    void handOverHits(const QString &outputFile);

    QString mKVSExecutorPath;
    kavora::sync::User mUserObject;
    StovaSearchControllerDelegate *mDelegateObj = nullptr;
    QString mOutputFolder;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    bool isFolderVersionRestore = false;
    qint64 folderVersion = 0;
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> mSearchWasCancelled{false};
};

} // namespace kavora::sync
