/*
 * Lists the stored versions of a file or folder below the sync folder and restores a chosen one
 * through the storage tool. A listing runs on a thread of its own with copies of what it needs and
 * posts its result back; the controller's members change only on the controller's thread.
 * Restoring a file in place takes two runs, one that makes the version current on the server and
 * one that downloads it, while a download elsewhere takes only the second. A folder's restore runs
 * on a separate thread. mIsRestoring and mIsChangingVersion keep a second restore from starting
 * meanwhile.
 */
#include "KavoraSync/KVSyncUtil/KVVersionController.h"
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Transfer/StovaPEncodingController.h"
#include "KavoraSync/Transfer/StovaSearchController.h"
#include "KavoraSync/Transfer/SyncFolderVersionRestore.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Shell/SyncStringTable.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Database/SyncVersionRestoreRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

using kavora::sync::User;

namespace {

const QString kTimeout = QStringLiteral("--timeout=900");

// Built anew for each call, so the listing thread and the controller's thread never share a
// SupportFilePaths object.
SupportFilePaths pathsFor(const QString &consoleUser)
{
    SupportFilePaths paths;
    paths.setConsoleUserName(consoleUser);
    return paths;
}

// Read from disk at each call, so a change of the account's details is seen by the next caller.
// Content that is no dictionary gives an empty map, whose values all read as empty strings.
QVariantMap syncDetails(const QString &consoleUser)
{
    return PropertyList::readFile(pathsFor(consoleUser).pathForApplicationFile(26)).toMap();
}

// Replaces the whole content. A write that took fewer bytes than given counts as a failure, just
// as a file that can't be opened does.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A secret in the tool's encoded form, in a file only the user may read.
QString encodedSecretFile(const QString &executable, const QString &folder, const QString &name, const QString &secret)
{
    StovaPEncodingController encoder;
    encoder.setExecutorPath(executable);
    encoder.setWorkFolder(folder);
    const QString encoded = encoder.getEncodedPassword(secret);
    // A secret that could not be encoded writes no file and gives an empty path; Listing::run
    // takes that as an account it can't use and stops before it calls the tool.
    return encoded.isEmpty() ? QString() : SyncToolInvocation::writeSecretFile(folder, name, encoded);
}

QString fileName(const QString &relativePath)
{
    return QFileInfo(relativePath).fileName();
}

// The states of a folder the server keeps: as many as its most changed file
// has versions, at most 30 (the restore reaches 29 versions back).
constexpr qint64 kFolderStatesKept = 30;

// What a search of the folder tells of its files' versions.
class FolderVersions : public StovaSearchControllerDelegate
{
public:
    void searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *) override
    {
        // Adds to the totals instead of setting them, so the hits may come in any number of calls.
        for (const QVariant &hit : hits) {
            const QVariantMap item = hit.toMap();
            // A name that ends in a slash is a folder: it counts neither as a file nor towards the
            // newest version.
            if (item.value(QStringLiteral("FileName")).toString().endsWith(QLatin1Char('/')))
                continue;
            ++files;
            // A hit without a readable version number counts as 0 and so can't raise the maximum.
            // Files with 3, 7 and 1 versions give 7.
            newest = std::max(newest, item.value(QStringLiteral("VersionInfo")).toLongLong());
        }
    }
    void searchDidFailWithError(const QString &text, kavora::sync::StovaSearchController *) override { error = text; }

    int files = 0;
    qint64 newest = 0;
    QString error;
};

} // namespace

// What a listing thread works on and brings back.
struct KVVersionController::Listing
{
    // The first fields are filled in by showVersionHistory before the thread starts. They are
    // copies, as the thread must not read the controller's members while the controller's thread
    // may change them.
    QString fullPath;
    QString consoleUser;
    QString portFile;
    // Goes in as the account the controller holds and comes back with its secret files prepared
    // when run() had to do that.
    User user;
    // From here on run() fills the fields in; the controller reads them only once the listing has
    // been posted back.
    QString executable;
    QString syncFolder;
    QString relativePath;
    bool succeeded = false;
    bool isFolder = false;
    QString message;
    KVVersionListing::Result result;

    void run();
    void listFolder(const QString &applicationFolder);
};

// How a folder's restore ended, for the controller's thread.
struct KVVersionController::FolderRestoreEnd
{
    // The names below travel with the result, so the closing message does not depend on what is
    // selected in the window by then.
    SyncFolderVersionRestore::Result result;
    QString folder;
    QString label;
    QString destination;
};

// There are two runners because processFinishedOfEngine tells the steps apart by the runner that
// reports: mChangeVersionEngine makes a version current on the server, mEngineOne downloads.
KVVersionController::KVVersionController(const QString &consoleUser, QObject *parent)
    : QObject(parent), mConsoleUser(consoleUser),
      mEngineOne(std::make_unique<KVCommandExcecuter>()), mChangeVersionEngine(std::make_unique<KVCommandExcecuter>())
{
    SyncTrace::daemon(QStringLiteral("KVVersionController started\n"));
    mApplicationSupportFolderPath = QFileInfo(pathsFor(consoleUser).pathForApplicationFile(26)).path();
    mEngineOne->setDelegate(this);
    mChangeVersionEngine->setDelegate(this);
}

// A run that still goes on ends with its runner, which tells no one.
KVVersionController::~KVVersionController()
{
    // The delegate is cleared before the stop, so that a run ended here can't call back into an
    // object that is being destroyed.
    for (KVCommandExcecuter *engine : {mEngineOne.get(), mChangeVersionEngine.get()}) {
        engine->setDelegate(nullptr);
        engine->stopProcessForRestore();
    }
    mEngineOne.reset();
    mChangeVersionEngine.reset();
    // The cancel must come before the wait below, which lasts until the restore's run() returns;
    // without it, closing the tool would wait for the whole folder.
    if (mFolderRestore)
        mFolderRestore->cancel();
    if (mFolderThread) {
        // The thread's function holds a pointer to this object and posts to it, so the thread has
        // to be over before the object goes. A result already posted is dropped by Qt along with
        // its receiver.
        mFolderThread->wait();
        delete mFolderThread;
    }
}

QString KVVersionController::traceFile() const
{
    return QFileInfo(pathsFor(mConsoleUser).pathForApplicationFile(20)).path() + QStringLiteral("/KVSyncUtilTrace.log");
}

// Builds the account for the tool from the details file. It runs on the listing thread and so
// works from the console user alone, without a member of the controller. When there is no details
// file, the User is returned with nothing set.
User KVVersionController::setUserData(const QString &consoleUser)
{
    User user;
    const SupportFilePaths paths = pathsFor(consoleUser);
    if (!QFileInfo::exists(paths.pathForApplicationFile(26))) {
        SyncTrace::daemon(QStringLiteral("setUserData not exist"));
        return user;
    }
    const QVariantMap details = syncDetails(consoleUser);
    user.setUserName(details.value(QStringLiteral("KavoraSync username")).toString());
    user.setKavoraUsername(details.value(QStringLiteral("Kavora username")).toString());
    // The address first, then the server's name; the engine's details keep
    // the server under "stovaserver".
    for (const char *key : {"IP", "serverName", "stovaserver"}) {
        // The first key with a value wins: with "IP" empty and "serverName" set, "stovaserver" is
        // not looked at.
        const QString server = details.value(QLatin1String(key)).toString();
        if (!server.isEmpty()) {
            user.setStovaServerIP(server);
            break;
        }
    }
    user.setProxySettingsFilePath(paths.pathForApplicationFile(85));
    // Any value but "on", in whatever letter case, counts as off, a missing entry included. The
    // flag also decides which executable is used, so it must be set before executablePath is asked
    // below.
    user.setIsDedup(details.value(QStringLiteral("dedup")).toString().compare(QLatin1String("on"), Qt::CaseInsensitive) == 0);
    // An account without a stored key gets the default one from the string table. A stored key is
    // kept encrypted and has to be decrypted before the tool encodes it in its own form.
    const QString storedKey = details.value(QStringLiteral("Kavora privateKey")).toString();
    user.setPrivateKey(storedKey.isEmpty() ? SyncStringTable::value(QStringLiteral("SyncDefaultPrivateKey"))
                                           : KVStringExtensions::decryptedString(storedKey));
    const QString executable = SyncToolInvocation::executablePath(user.isDedup(), TRUtility::GetMachineHardwareName());
    // A folder of its own: the engine keeps its secrets' files apart.
    const QString folder = QFileInfo(paths.pathForApplicationFile(26)).path() + QStringLiteral("/VersionSession");
    // What the account keeps here are the paths of the secret files, not the secrets: the tool is
    // given them as --pvt-key and --password-file, so its argument list shows neither the key nor
    // the password.
    user.setEncPvtPassword(encodedSecretFile(executable, folder, QStringLiteral("key"), user.PrivateKey()));
    user.setEncPassword(encodedSecretFile(
        executable, folder, QStringLiteral("pw"),
        KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString())));
    return user;
}

// Worked out anew for each run instead of being kept with the account, so a restore does not use a
// port noted at the time of the listing.
QString KVVersionController::portParam() const
{
    return TRUtility::portParam(TRUtility::storageToolPortFile(pathsFor(mConsoleUser).pathForApplicationFile(26)));
}

QString KVVersionController::proxyArgument() const
{
    return SyncToolInvocation::proxyArgument(mUser.ProxySettingsFile());
}

// mPathForRestore begins with a slash, so the two parts join as they are: "/home/u/Sync" and
// "/a/b.txt" give "/home/u/Sync/a". For a listed folder this is the folder that contains it.
QString KVVersionController::fileFolder() const
{
    return QFileInfo(mSyncFolder + mPathForRestore).path();
}

// Starts a listing and returns at once; the outcome arrives in listingFinished. Listings may
// overlap: mListings counts those under way, and the last one to succeed decides which rows are
// shown.
void KVVersionController::showVersionHistory(const QString &fullPath)
{
    SyncTrace::daemon(QStringLiteral("showVersionHistory called for :%1\n").arg(fullPath));
    auto listing = std::make_shared<Listing>();
    listing->fullPath = fullPath;
    listing->consoleUser = mConsoleUser;
    listing->portFile = TRUtility::storageToolPortFile(pathsFor(mConsoleUser).pathForApplicationFile(26));
    // Secret files prepared by an earlier listing are used again through this copy.
    listing->user = mUser;
    ++mListings;
    emit busyChanged();
    QThread *thread = QThread::create([this, listing] {
        listing->run();
        // Posted to the controller's thread, where the members are changed and the signals go out.
        // The lambda shares ownership of the listing, which therefore outlives the thread until
        // the call is delivered.
        QMetaObject::invokeMethod(this, [this, listing] { listingFinished(*listing); }, Qt::QueuedConnection);
    });
    // No member points to the thread, so it has to free itself when it ends.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Runs on the listing thread. Each early return leaves succeeded false and a message for the user.
// The cheap checks of files and paths come first, so the tool is run only for a path that can have
// versions.
void KVVersionController::Listing::run()
{
    SyncTrace::daemon(QStringLiteral("fetchVersionsListInThread called for :%1\n").arg(fullPath));
    const SupportFilePaths paths = pathsFor(consoleUser);
    const QString reference = paths.pathForApplicationFile(112);
    const QString details = paths.pathForApplicationFile(26);
    // Both files are needed: the details name the Kavora user, and the reference maps that name to
    // the user's sync folder.
    for (const QString &needed : {reference, details}) {
        if (!QFileInfo::exists(needed)) {
            SyncTrace::daemon(QStringLiteral("SyncUserFilePath :%1\n not existn").arg(needed));
            message = QStringLiteral("Devar Ereze is not set up for this user, so there are no versions to show.");
            return;
        }
    }
    const QString kavoraUser = syncDetails(consoleUser).value(QStringLiteral("Kavora username")).toString();
    if (kavoraUser.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("from userInfo Kavorausername is nil"));
        message = QStringLiteral("Devar Ereze is not set up for this user, so there are no versions to show.");
        return;
    }
    // cleanPath takes off a trailing slash. The prefix test and the cut below count on that, as
    // both expect the slash to belong to the file's part of the path.
    syncFolder = QDir::cleanPath(PropertyList::readFile(reference).toMap().value(kavoraUser).toString());
    // Only a file below the sync folder has versions on the server.
    if (syncFolder.isEmpty() || syncFolder == QLatin1String(".") || !fullPath.startsWith(syncFolder + QLatin1Char('/'))) {
        message = QStringLiteral("“%1” is not in your Devar Ereze folder, so it has no versions.").arg(fullPath);
        return;
    }
    // The leading slash stays: "/home/u/Sync/a/b.txt" becomes "/a/b.txt". fileFolder and the new
    // listing after a restore join it to the sync folder again without adding one.
    relativePath = fullPath.mid(syncFolder.size());
    // Encoding the secrets is done only when one of the two paths is missing; listingFinished then
    // keeps the account for later listings.
    if (user.encPassword().isEmpty() || user.encPvtPassword().isEmpty()) {
        SyncTrace::daemon(QStringLiteral("gEPPassword or  gEPassword is not set so calling setUserData"));
        user = setUserData(consoleUser);
    }
    if (user.encPassword().isEmpty() || user.encPvtPassword().isEmpty()) {
        message = QStringLiteral("The account's details could not be prepared for the storage tool.");
        return;
    }
    executable = SyncToolInvocation::executablePath(user.isDedup(), TRUtility::GetMachineHardwareName());
    // A folder's history is derived from the versions of the files in it, so it takes another way.
    // A path that is no longer on disk is not a directory here and goes on as a file.
    if (QFileInfo(fullPath).isDir()) {
        listFolder(QFileInfo(pathsFor(consoleUser).pathForApplicationFile(26)).path());
        return;
    }
    // This runner belongs to the thread and hands its output straight back, so a listing leaves
    // the two restore engines alone and can go on beside them.
    KVCommandExcecuter runner;
    runner.setCommandString(executable);
    runner.setCommandArguments({QStringLiteral("--encode"), QStringLiteral("--version-info"),
                                QStringLiteral("--no-relative"), kTimeout,
                                SyncToolInvocation::proxyArgument(user.ProxySettingsFile()),
                                QStringLiteral("--xml-output"), TRUtility::portParam(portFile),
                                QStringLiteral("--password-file=") + user.encPassword(),
                                QStringLiteral("--pvt-key=") + user.encPvtPassword(),
                                SyncToolInvocation::remoteSpec(user, relativePath)});
    QString error;
    qint64 processId = 0;
    const QString output = runner.excecute(error, processId);
    SyncTrace::daemon(QStringLiteral("result :%1  error:%2\n").arg(output, error));
    // A tool that wrote errors, died or failed gives no list: a partial one
    // would pass for the whole history.
    if (!error.isEmpty() || runner.crashed() || runner.terminationStatus() != 0 || output.isNull()) {
        // The tool's own text is preferred; the crash or the exit status is told only when it
        // wrote nothing.
        const QString reason = error.trimmed().isEmpty()
                                   ? (runner.crashed() ? QStringLiteral("the storage tool stopped before it finished")
                                                       : QStringLiteral("the storage tool ended with status %1")
                                                             .arg(runner.terminationStatus()))
                                   : error.trimmed();
        message = QStringLiteral("The versions of “%1” could not be listed: %2").arg(fileName(relativePath), reason);
        return;
    }
    // A run that ended well but listed no version is still a success, with no rows.
    result = KVVersionListing::parse(output, relativePath);
    succeeded = true;
}

// Searches the folder on the server and makes one row for each state it can be restored to. In
// these rows versionID is not a server's version number but the count of versions back from the
// newest, 0 being the present state, and size and date stay unset.
void KVVersionController::Listing::listFolder(const QString &applicationFolder)
{
    isFolder = true;
    FolderVersions versions;
    kavora::sync::StovaSearchController search;
    User withPort = user;
    // The port goes into a copy, so the account that returns to the controller does not carry it;
    // restoreFolderVersion asks for it again.
    withPort.setPort(TRUtility::portParam(portFile));
    search.setExecutorPath(executable);
    search.setUser(withPort);
    search.setDelegate(&versions);
    // Each listing has a folder of its own: two windows may list at once,
    // and one's end must not take the other's output away.
    QDir().mkpath(applicationFolder + QStringLiteral("/Operation"));
    // The folder is removed with all it holds when this method returns, on the failing paths too,
    // so what the search found must be in "versions" by then.
    QTemporaryDir work(applicationFolder + QStringLiteral("/Operation/folderVersionList-XXXXXX"));
    if (!work.isValid()) {
        message = QStringLiteral("The versions of the folder “%1” could not be listed: %2")
                      .arg(fileName(relativePath), work.errorString());
        return;
    }
    search.setOutputFolder(work.path());
    search.setPathRoot(relativePath);
    // The search reports to "versions" while it runs; its error and its newest version are read
    // right after this call.
    const bool searched = search.startSearch();
    if (!searched) {
        message = QStringLiteral("The versions of the folder “%1” could not be listed: %2")
                      .arg(fileName(relativePath), versions.error.isEmpty() ? QStringLiteral("the search failed")
                                                                             : versions.error.trimmed());
        return;
    }
    // A newest version of 7 gives 7 rows with versionID 0 to 6, and 45 gives 30 rows, up to 29. A
    // folder in which no file was found gets no row.
    const qint64 states = std::min(versions.newest, kFolderStatesKept);
    for (qint64 back = 0; back < states; ++back) {
        KVVersion row;
        row.fileName = relativePath;
        row.version = SyncFolderVersionRestore::labelOfVersion(back);
        row.versionID = back;
        result.versions.append(row);
    }
    SyncTrace::daemon(QStringLiteral("folder %1: %2 file(s), %3 version(s)\n").arg(relativePath).arg(versions.files).arg(states));
    succeeded = true;
}

void KVVersionController::listingFinished(const Listing &listing)
{
    --mListings;
    // Kept even when the listing failed later on, so that secrets once prepared are not encoded
    // again. A listing that ended before it had any must not replace a usable account with an
    // empty one.
    if (!listing.user.encPassword().isEmpty())
        mUser = listing.user;
    // A failed listing leaves the rows and paths of the one before it in place.
    if (!listing.succeeded) {
        emit busyChanged();
        emit failed(listing.message);
        return;
    }
    // These members have to change together: a restore combines the chosen row with the sync
    // folder, the path and the executable, and all must come from the same listing.
    mSyncFolder = listing.syncFolder;
    mPathForRestore = listing.relativePath;
    mIsFolder = listing.isFolder;
    mExecutable = listing.executable;
    mVersionsArray = listing.result.versions;
    SyncTrace::daemon(QStringLiteral("versionsArray :%1 version(s), %2 line(s) skipped\n")
                          .arg(mVersionsArray.size())
                          .arg(listing.result.rejectedLines));
    SyncTrace::daemon(QStringLiteral("showVersionHistoryUI started\n"));
    emit busyChanged();
    emit versionsListed();
}

// Restores a row to its own place in the sync folder. A file goes through setCurrentVersion and
// then a download; a folder is handed to its restore thread directly. A row outside the list is
// ignored without a signal.
void KVVersionController::restoreFiles(int row)
{
    SyncTrace::daemon(QStringLiteral("version restoreFilescalled\n"));
    if (row < 0 || row >= mVersionsArray.size())
        return;
    mSelectedVersionObj = mVersionsArray.at(row);
    if (mIsRestoring || mIsChangingVersion) {
        SyncTrace::daemon(QStringLiteral("setCurrentVersion called for file:%1 versionNumber:%2 But some version reste "
                                         "already running verify logs\n")
                              .arg(mSelectedVersionObj.fileName)
                              .arg(mSelectedVersionObj.versionID));
        return;
    }
    if (mIsFolder) {
        // The most recent state is what the folder holds already.
        if (row > 0)
            restoreFolderVersion(mSelectedVersionObj, mSyncFolder, true);
        return;
    }
    SyncTrace::daemon(QStringLiteral("setCurrentVersion called for file:%1 versionNumber:%2\n")
                          .arg(mSelectedVersionObj.fileName)
                          .arg(mSelectedVersionObj.versionID));
    setCurrentVersion(mSelectedVersionObj);
}

// The first of the two steps of a file's restore in place. mIsChangingVersion stays set until the
// download after it has ended, which blocks other restores in between and lets the end be told as
// a change of version.
void KVVersionController::setCurrentVersion(const KVVersion &version)
{
    mIsChangingVersion = true;
    // One start is noted for both steps, as the file manager is to see a single restore; the end
    // is noted when the download finishes or when either step fails.
    noteRestore(true);
    mOperation = SyncToolInvocation::OperationPaths::create(mApplicationSupportFolderPath, QStringLiteral("version"));
    const QString output = mOperation.folder + QStringLiteral("/OutputA");
    mChangeVersionEngine->setCommandString(mExecutable);
    mChangeVersionEngine->setCommandArguments(
        {QStringLiteral("--encode"), QStringLiteral("--xml-output"),
         QStringLiteral("--errlog-from=") + mOperation.errorA, QStringLiteral("--temp=") + mOperation.folder, portParam(),
         kTimeout, proxyArgument(), QStringLiteral("--password-file=") + mUser.encPassword(),
         QStringLiteral("--pvt-key=") + mUser.encPvtPassword(),
         QStringLiteral("--make-current=") + QString::number(version.versionID), QStringLiteral("--o=") + output,
         QStringLiteral("--e=") + mOperation.errorA, SyncToolInvocation::remoteSpec(mUser, version.fileName)});
    emit busyChanged();
    // The outcome is not known here: it comes through stovaTaskFinished, and
    // processFinishedOfEngine then starts the download.
    mChangeVersionEngine->performSynchronousExecutionFor(0, QString());
}

// Brings a version to a folder the user picks, without making it current on the server.
void KVVersionController::downloadFiles(int row)
{
    if (row < 0 || row >= mVersionsArray.size() || mIsRestoring || mIsChangingVersion)
        return;
    mSelectedVersionObj = mVersionsArray.at(row);
    // Without a chooser, or when it returns no folder, the call ends with no signal and nothing
    // started.
    const QString chosen = mChooseFolder ? mChooseFolder(fileFolder()) : QString();
    if (chosen.isEmpty())
        return;
    // mSyncFolder was cleaned in the same way, so the comparison below holds even if the chosen
    // path came with a trailing slash.
    const QString folder = QDir::cleanPath(chosen);
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable() || !info.isReadable()) {
        emit failed(QStringLiteral("The destination folder does not have write permission."));
        return;
    }
    if (mIsFolder) {
        // Only the sync folder itself is marked as such; a folder below it is passed on as an
        // ordinary destination.
        restoreFolderVersion(mSelectedVersionObj, folder, folder == mSyncFolder);
        return;
    }
    versionRestore(mSelectedVersionObj, false, folder);
}

// Starts a folder's restore on its own thread and returns; the end arrives in
// folderRestoreFinished. It serves both the restore in place and the download to another folder,
// which differ in the destination and the last argument.
void KVVersionController::restoreFolderVersion(const KVVersion &version, const QString &destination, bool intoSyncFolder)
{
    // Asked again here because downloadFiles made its check before the folder chooser was opened.
    if (mIsRestoring || mIsChangingVersion) {
        emit failed(QStringLiteral("A version restore is running. Please retry after it completes."));
        return;
    }
    SyncTrace::daemon(QStringLiteral("restoreFolderVersion called for folder:%1 version:%2 into %3\n")
                          .arg(version.fileName)
                          .arg(version.versionID)
                          .arg(destination));
    SyncFolderVersionRestore::Request request;
    request.user = mUser;
    request.user.setPort(portParam());
    request.executable = mExecutable;
    request.applicationFolder = mApplicationSupportFolderPath;
    request.folder = version.fileName;
    // The count of versions back that listFolder put in the row, not a server's version number.
    request.folderVersion = version.versionID;
    request.destination = destination;
    request.destinationIsSyncFolder = intoSyncFolder;
    mFolderRestore = std::make_shared<SyncFolderVersionRestore>(request);
    // The handler only posts the numbers on, so that the signal goes out on the controller's
    // thread even when the restore's thread calls it.
    mFolderRestore->setProgressHandler([this](int done, int total) {
        QMetaObject::invokeMethod(this, [this, done, total] { emit restoreProgress(done, total); }, Qt::QueuedConnection);
    });
    mIsRestoring = true;
    mCancelled = false;
    mRestoreFilePath = destination;
    mSelectedVersionObj = version;
    noteRestore(true);
    emit busyChanged();
    FolderRestoreEnd end{{}, version.fileName, version.version, destination};
    // The thread shares ownership of the restore, while cancelRestore and the destructor reach the
    // same object through mFolderRestore to stop it.
    mFolderThread = QThread::create([this, restore = mFolderRestore, end]() mutable {
        end.result = restore->run();
        QMetaObject::invokeMethod(this, [this, end] { folderRestoreFinished(end); }, Qt::QueuedConnection);
    });
    mFolderThread->start();
}

void KVVersionController::folderRestoreFinished(const FolderRestoreEnd &end)
{
    if (mFolderThread) {
        // The thread posted this call as the last thing it does, so the wait is short. It can't be
        // left out: Qt aborts the program when a QThread is destroyed while still running.
        mFolderThread->wait();
        delete mFolderThread;
        mFolderThread = nullptr;
    }
    // cancelRestore tells a folder's restore from a file's by this pointer, so it must be empty
    // before the next file is restored.
    mFolderRestore.reset();
    mIsRestoring = false;
    // The flag and the record are settled before the signals, so a receiver that starts the next
    // restore finds the controller free.
    noteRestore(false);
    emit busyChanged();
    const SyncFolderVersionRestore::Result &result = end.result;
    const QString name = fileName(end.folder);
    for (const QString &refused : result.refused)
        SyncTrace::daemon(QStringLiteral("refused: %1\n").arg(refused));
    const QString refusedNote =
        result.refusedCount == 0
            ? QString()
            : QStringLiteral(" %1 name(s) the server gave were refused, as they would lead out of the folder.")
                  .arg(result.refusedCount);
    // Asked before success, so a restore the user stopped is told as cancelled and not as a
    // failure.
    if (result.cancelled) {
        emit done(QStringLiteral("The restore of the folder “%1” was cancelled; %2 of its %3 file(s) had arrived.")
                      .arg(name)
                      .arg(result.restored)
                      .arg(result.considered));
    } else if (!result.succeeded) {
        emit failed(QStringLiteral("The folder “%1” could not be restored as it stood at its “%2” version: %3")
                        .arg(name, end.label, result.message)
                    + refusedNote);
    } else {
        QString text = QStringLiteral("The folder “%1” was restored as it stood at its “%2” version to %3: %4 file(s).")
                           .arg(name, end.label, end.destination)
                           .arg(result.restored);
        if (result.keptBoth > 0)
            text += QStringLiteral(" %1 of them came beside a local file whose changes the server does not hold yet.")
                        .arg(result.keptBoth);
        emit done(text + refusedNote);
    }
}

// Downloads one file into the destination. With currentFile it is the second step of a restore in
// place and fetches the copy that was just made current; without it, it fetches the chosen version
// by its versioned name.
void KVVersionController::versionRestore(const KVVersion &version, bool currentFile, const QString &destination)
{
    SyncTrace::daemon(QStringLiteral("versionRestore called\n"));
    // Only mIsRestoring is asked: mIsChangingVersion is rightly set when the make-current step
    // goes on to this one.
    if (mIsRestoring) {
        emit failed(QStringLiteral("Version Restore can be done for only one file at a time. Please retry after "
                                   "version restore completes"));
        return;
    }
    mOperation = SyncToolInvocation::OperationPaths::create(mApplicationSupportFolderPath, QStringLiteral("version"));
    mIsRestoring = true;
    mCancelled = false;
    mRestoreFilePath = destination;
    mSelectedVersionObj = version;
    // The current copy is asked for by its plain path; version 7 of "/a/b.txt" is asked for as
    // "/a/b.txt_TRVER007".
    const QString line = currentFile ? version.fileName
                                     : KVVersionListing::versionedListLine(version.fileName, version.versionID);
    const QString output = mOperation.folder + QStringLiteral("/OutputA");
    // The tool is given both files, so they have to be in place before it starts. The cancel file
    // begins as "0", and cancelRestore later writes "3" into the same file.
    if (!writeText(mOperation.cancel, "0") || !writeText(mOperation.sourceA, line.toUtf8())) {
        mIsRestoring = false;
        // Only the make-current step has noted a start by now; a plain download has not, so it has
        // no end to note either.
        if (mIsChangingVersion)
            noteRestore(false);
        mIsChangingVersion = false;
        emit busyChanged();
        emit failed(QStringLiteral("The restore could not be prepared in %1.").arg(mOperation.folder));
        return;
    }
    // A version downloaded lands by its name: a file there that holds work
    // the server's current version does not (an edit not sent yet, another
    // file of that name) is kept, and the version comes beside it. Over a
    // file that is the current version, nothing is lost.
    mExisting.reset();
    const QString target = QDir(destination).filePath(fileName(version.fileName));
    // A restore in place sets no guard, so mExisting stays empty and there is nothing to settle
    // when the run ends.
    if (!currentFile && holdsWorkNotOnServer(target)) {
        mExisting = std::make_unique<KavoraRestoreExistingFiles>(KavoraRestoreExistingFiles::Choice::KeepBoth);
        for (const QString &note : mExisting->guard(mOperation.sourceA, {target}))
            SyncTrace::daemon(note + QLatin1Char('\n'));
    }
    // A make-current told its start already.
    if (!mIsChangingVersion)
        noteRestore(true);
    mEngineOne->setCommandString(mExecutable);
    // The remote side names only the root; which file to fetch stands in the --files-from list.
    // The last argument is the local destination.
    mEngineOne->setCommandArguments(
        {QStringLiteral("--encode"), QStringLiteral("--no-relative"), QStringLiteral("--add-progress"),
         QStringLiteral("--xml-output"), QStringLiteral("--errlog-from=") + mOperation.errorA,
         QStringLiteral("--temp=") + mOperation.folder, portParam(), kTimeout, proxyArgument(),
         QStringLiteral("--password-file=") + mUser.encPassword(), QStringLiteral("--pvt-key=") + mUser.encPvtPassword(),
         QStringLiteral("--chk-cancel=") + mOperation.cancel, QStringLiteral("--files-from=") + mOperation.sourceA,
         QStringLiteral("--o=") + output, QStringLiteral("--e=") + mOperation.errorA,
         SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/")), mRestoreFilePath});
    emit busyChanged();
    mEngineOne->performSynchronousExecutionFor(0, QString());
}

// A record that can't be written is only traced: the restore itself goes on, but the file manager
// is not told of it.
void KVVersionController::noteRestore(bool started) const
{
    // The sync engine follows this record and tells the file manager.
    const QString record = SyncVersionRestoreRecord::file(mConsoleUser);
    const bool written = started ? SyncVersionRestoreRecord::markStarted(record) : SyncVersionRestoreRecord::markEnded(record);
    if (!written)
        SyncTrace::daemon(QStringLiteral("The record of version restores could not be written at %1\n").arg(record));
}

// Only asks for the stop: the flags stay set until the run reports its end. The make-current step
// can't be cancelled, as mIsRestoring is not yet set while it runs.
void KVVersionController::cancelRestore()
{
    SyncTrace::daemon(QStringLiteral("cancelRestore called from versions\n"));
    if (!mIsRestoring)
        return;
    // For a file, processFinishedOfEngine looks at this flag before the tool's failure text. A
    // folder's result carries its own mark.
    mCancelled = true;
    if (mFolderRestore) {
        mFolderRestore->cancel();
        return;
    }
    writeText(mOperation.cancel, "3");
}

void KVVersionController::stovaTaskFinished(KVCommandExcecuter *engine)
{
    // Queued even if the runner reports on the controller's own thread: the runner gets out of its
    // call before processFinishedOfEngine starts the next run.
    QMetaObject::invokeMethod(this, [this, engine] { processFinishedOfEngine(engine); }, Qt::QueuedConnection);
}

QString KVVersionController::toolFailure(const KVCommandExcecuter &engine)
{
    const QString errorText = engine.errorStr().trimmed();
    // A crash is told ahead of any text the tool wrote. Below, an exit status of 0 with error text
    // still counts as a failure, and only 0 with no text gives the empty string that means
    // success.
    if (engine.crashed())
        return QStringLiteral("the storage tool stopped before it finished");
    if (engine.terminationStatus() == 0 && errorText.isEmpty())
        return QString();
    if (!errorText.isEmpty())
        return errorText;
    return QStringLiteral("the storage tool ended with status %1").arg(engine.terminationStatus());
}

// Takes the end of either step. The make-current step goes on to the download when it succeeded;
// its failure, and any end of the download, closes the restore, clearing the flags and noting the
// end before a signal goes out.
void KVVersionController::processFinishedOfEngine(KVCommandExcecuter *engine)
{
    SyncTrace::daemon(engine->outStr());
    const QString failure = toolFailure(*engine);
    const QString name = fileName(mSelectedVersionObj.fileName);
    if (engine == mChangeVersionEngine.get()) {
        SyncTrace::daemon(QStringLiteral("processFinishedOfEngine mChangeVersionEngine\n"));
        if (!failure.isEmpty()) {
            mIsChangingVersion = false;
            noteRestore(false);
            emit busyChanged();
            emit failed(QStringLiteral("Version %1 of “%2” could not be made current: %3")
                            .arg(mSelectedVersionObj.version, name, failure));
            return;
        }
        // The server now holds that version as the current file; it goes
        // where the file lives in the sync folder.
        versionRestore(mSelectedVersionObj, true, fileFolder());
        return;
    }
    SyncTrace::daemon(QStringLiteral("processFinishedOfEngine mEngineOne\n"));
    // Remembered before the flag is cleared, as the messages below differ between a restore in
    // place and a plain download.
    const bool wasChanging = mIsChangingVersion;
    if (wasChanging)
        SyncTrace::daemon(QStringLiteral("processFinishedOfEngine isChangingVersion reset to NO\n"));
    mIsChangingVersion = false;
    mIsRestoring = false;
    noteRestore(false);
    bool keptBoth = false;
    if (mExisting) {
        // Settled after a failed or cancelled run as well, and before the partial copies are
        // removed, so the guard made in versionRestore does not outlive its run.
        const KavoraRestoreExistingFiles::Settled settled = mExisting->settleAll();
        for (const QString &note : settled.notes)
            SyncTrace::daemon(note + QLatin1Char('\n'));
        keptBoth = settled.counts.keptBoth > 0;
        mExisting.reset();
    }
    // A download stopped midway leaves a hidden partial copy; the file it
    // was meant to replace is untouched. Inside the sync folder the partial
    // copies may be the engine's own downloads under way: its own sweep
    // removes those that a stopped run left.
    const bool inSyncFolder = !mSyncFolder.isEmpty()
                              && (QDir::cleanPath(mRestoreFilePath) == mSyncFolder
                                  || QDir::cleanPath(mRestoreFilePath).startsWith(mSyncFolder + QLatin1Char('/')));
    if ((mCancelled || !failure.isEmpty()) && !inSyncFolder) {
        QDir folder(mRestoreFilePath);
        // The partial copies are hidden files, which entryList would leave out without
        // QDir::Hidden. Only the folder itself is looked through, not those below it.
        for (const QString &partial : folder.entryList(SyncToolInvocation::halfDownloadedNameFilters(), QDir::Files | QDir::Hidden))
            folder.remove(partial);
    }
    emit busyChanged();
    if (mCancelled) {
        emit done(QStringLiteral("The restore of “%1” was cancelled.").arg(name));
    } else if (!failure.isEmpty()) {
        // When the download fails after a make-current, the change on the server stands, so the
        // message tells both.
        emit failed(wasChanging ? QStringLiteral("Version %1 of “%2” is current on the server, but it could not be "
                                                 "downloaded: %3").arg(mSelectedVersionObj.version, name, failure)
                                : QStringLiteral("Version %1 of “%2” could not be restored: %3")
                                      .arg(mSelectedVersionObj.version, name, failure));
    } else if (wasChanging) {
        emit done(QStringLiteral("Version %1 is now the current version of “%2”.").arg(mSelectedVersionObj.version, name));
        // The rows shown date from before the make-current, so the list is fetched again for the
        // same path.
        showVersionHistory(mSyncFolder + mPathForRestore);
    } else if (keptBoth) {
        emit done(QStringLiteral("Version %1 of “%2” was restored to %3 as a copy beside the file there, whose changes the server does not "
                                 "hold yet.")
                      .arg(mSelectedVersionObj.version, name, mRestoreFilePath));
    } else {
        emit done(QStringLiteral("Version %1 of “%2” was restored to %3.").arg(mSelectedVersionObj.version, name, mRestoreFilePath));
    }
}

// Tells whether a download over target could lose something. A missing file, a folder or a
// symbolic link holds nothing to keep; with no version listed there is nothing to compare with, so
// the file counts as work to be kept.
bool KVVersionController::holdsWorkNotOnServer(const QString &target) const
{
    const QFileInfo local(target);
    if (local.isSymLink() || !local.isFile())
        return false;
    // The newest version listed is the server's current copy.
    if (mVersionsArray.isEmpty())
        return true;
    // The local file is compared with the newest version, not with the one being downloaded. Only
    // file listings reach this point, so the row has a size and a date.
    const KVVersion &current = mVersionsArray.constFirst();
    return SyncFolderVersionRestore::holdsWorkNotOnServer(target, qint64(current.mSizeinBytes), current.LMD);
}
