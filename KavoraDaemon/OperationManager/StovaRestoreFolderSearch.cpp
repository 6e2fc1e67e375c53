/*
 * Searches a list of folders one at a time and hands the files found to one callback, then the
 * total size or an error to another. start stores the list and callbacks, and searchNext sets up a
 * new search for the first folder left, with this object as its delegate. Received records become
 * paths below that folder; a finished search leads back to searchNext until the list is empty. A
 * failure or a cancel ends the whole run, with the folders left unsearched. These ways out meet in
 * end, which calls the done callback at most once per start. setOlderAccount belongs before start,
 * as its settings are read anew for each folder.
 */
#include "KavoraDaemon/OperationManager/StovaRestoreFolderSearch.h"

#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/StovaErrorLines.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// A search may end inside its own report: it goes once that report is over.
void release(KavoraRestoreSearchController *search)
{
    if (!search)
        return;
    // The delegate goes at once, the object later, so nothing reported in between reaches the
    // owner.
    search->setDelegate(nullptr);
    // The application is the timer's context, so the deletion still runs when the owner has been
    // destroyed by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [search] { KavoraRestoreSearchController::deleteOnMainThread(search); });
}

} // namespace

// The user data is copied, so the password change in setOlderAccount stays within this object.
StovaRestoreFolderSearch::StovaRestoreFolderSearch(const KavoraUserData &user, const QString &account,
                                                   const QString &profile, const QString &tool)
    : mUser(std::make_shared<KavoraUserData>(user)),
      mOperation(std::make_shared<KavoraOperationDataModel>()),
      mAccount(account),
      mProfile(profile),
      mTool(tool)
{
    // A restore from the account: the search's plain online form.
    mOperation->setOperationType(2);
    mOperation->setOperationDetailedType(0);
}

StovaRestoreFolderSearch::~StovaRestoreFolderSearch()
{
    if (mSearch) {
        mSearch->cancelSearch();
        release(mSearch);
    }
}

// The listing runs as the engines do: the login name and its password in
// the client's environment, through the restore's connection.
void StovaRestoreFolderSearch::setOlderAccount(const QString &accountFolder)
{
    mOlderAccount = true;
    mAccountFolder = accountFolder;
    mUser->setEncodedPwd(mUser->loggedPassword());
}

// With an empty list, done is called before start returns, with 0 bytes and no error.
void StovaRestoreFolderSearch::start(const QStringList &folders, Found found, Done done)
{
    mFolders = folders;
    mFileCount = 0;
    mEmptyFolders.clear();
    mBytes = 0;
    mFound = std::move(found);
    mDone = std::move(done);
    searchNext();
}

// This passes the request on and leaves the callbacks in place: done is called once the search
// reports searchDidCancel. Between runs it does nothing.
void StovaRestoreFolderSearch::cancel()
{
    if (mSearch)
        mSearch->cancelSearch();
}

void StovaRestoreFolderSearch::searchNext()
{
    release(std::exchange(mSearch, nullptr));
    if (mFolders.isEmpty()) {
        end(QString());
        return;
    }
    mFolder = mFolders.takeFirst();
    // The count runs over all folders, so its value here is what later tells whether this folder
    // added any files.
    mFilesBefore = mFileCount;
    KVSupportFileManager paths;
    paths.setProfileName(mProfile);
    paths.setUserName(mAccount);
    paths.setKavoraUserName(mAccount);
    mSearch = new KavoraRestoreSearchController(mUser);
    mSearch->setDelegate(this);
    mSearch->setIsStova(!mOlderAccount);
    mSearch->setExecutorPath(mTool);
    mSearch->setMKVSupportFileManger(paths);
    mSearch->setProxyDetails(ProxyController().proxyArgument());
    mSearch->setSearchKey(QString());
    mSearch->setMIsLocalSearch(false);
    mSearch->setOpType(0);
    if (mOlderAccount) {
        // The client names each file below the folder's parent, starting
        // with the folder's own name.
        const QString parent = QFileInfo(mFolder).path();
        // No separator is added: "acct" and "/docs" give "acct/docs", so the folder has to begin
        // with "/".
        mSearch->setPathRoot(mAccountFolder + mFolder);
        // The parent ends in exactly one "/": "/a/b" gives "/a/", while "/b" has the parent "/",
        // which stays as it is.
        mSearch->setParentFolderPath(parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/'));
    } else {
        // The remote form is "home/<root>": the folder without its leading "/".
        mSearch->setPathRoot(mFolder.mid(1));
        mSearch->setParentFolderPath(mFolder);
    }
    mSearch->startSearchWithProcessLib();
}

// A search names its files below the folder searched.
void StovaRestoreFolderSearch::searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *)
{
    QStringList files;
    for (const QVariant &record : records) {
        const QVariantMap fields = record.toMap();
        const QString name = fields.value(QStringLiteral("FileName")).toString();
        if (name.isEmpty())
            continue;
        // A name from the server becomes a path of the restore: one that
        // would leave the folder searched restores nothing.
        const QString path = QDir::cleanPath(name.startsWith(QLatin1Char('/')) ? name : mFolder + QLatin1Char('/') + name);
        // The path is compared after cleaning, and with the closing "/". For the folder "/data/a",
        // the name "../b/x" becomes "/data/b/x" and is left out, as is "/data/ab/x"; "sub/../x"
        // becomes "/data/a/x" and stays.
        if (!path.startsWith(mFolder + QLatin1Char('/'))) {
            TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("The search of %1 named a file outside it; it is left out: %2").arg(mFolder, name), true);
            continue;
        }
        files << path;
        mBytes += fields.value(QStringLiteral("FileSize")).toULongLong();
    }
    // Files left out count neither here nor in the bytes. The found callback runs once per batch
    // that has files left, so a folder may report several times.
    mFileCount += files.size();
    if (!files.isEmpty() && mFound)
        mFound(files);
}

void StovaRestoreFolderSearch::searchDidFinishSuccessfully(KavoraRestoreSearchController *)
{
    // A folder whose named files were all left out is listed as empty too.
    if (mFileCount == mFilesBefore)
        mEmptyFolders << mFolder;
    searchNext();
}

void StovaRestoreFolderSearch::searchDidFailWithError(const QString &error, KavoraRestoreSearchController *)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("The search of %1 failed: %2").arg(mFolder, error), true);
    mFailureText = error;
    // end takes an empty text as success, so a failure without a message gets one here.
    end(error.isEmpty() ? QStringLiteral("the search of %1 failed").arg(mFolder) : StovaErrorLines::restoreSearchFailure(error));
}

void StovaRestoreFolderSearch::searchDidCancel(KavoraRestoreSearchController *)
{
    end(QStringLiteral("the search was cancelled"));
}

void StovaRestoreFolderSearch::end(const QString &error)
{
    release(std::exchange(mSearch, nullptr));
    mFound = nullptr;
    // The callback is taken out of the member before it is called, so it may call start again
    // without its new callbacks being cleared here, and a second end finds nothing to call. With
    // an error the size is given as 0, even when files were already handed over.
    if (Done done = std::exchange(mDone, nullptr))
        done(error.isEmpty() ? mBytes : 0, error);
}
