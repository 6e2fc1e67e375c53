/*
 * Carries extended attributes of store folders through a backup and back by way of list files.
 * Going up, backupListsOfSet finds the stores of a set, has storeXattributesForTimeMachine fill a
 * staging folder for each, and backupFile sends it. Coming back, resetXattributesOfRestoredLists
 * reduces list names to their folders, and restoreXattributes applies the lists in each and
 * reports refusals. Both directions depend on the same list name and the same nested map layout.
 * The account, the deduplication flag and the local database are shared state and must be set
 * before an upload.
 */
#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/OperationInputs/KVXattrWrapper.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Used both to name new lists and to find restored ones, so a changed suffix would leave the lists
// in existing backups unrecognised.
const QString kListSuffix = QStringLiteral(".idxlist");
const QString kStoreName = QStringLiteral("Backups.backupdb");

QVariantMap attributeMap(const KVXattrWrapper::Attributes &attributes)
{
    QVariantMap map;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The reverse of attributeMap. A value that is not a map converts to an empty one, so it yields no
// attributes.
KVXattrWrapper::Attributes attributesOf(const QVariant &value)
{
    KVXattrWrapper::Attributes attributes;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        attributes.insert(it.key(), it.value().toByteArray());
    return attributes;
}

// Hidden is needed because the lists start with a dot, and System because it brings in links whose
// target is gone. As a result the lists themselves also appear among the entries.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// isDir() follows links, so a link to a folder passes it; the second test keeps callers from
// descending into a tree that lies elsewhere.
bool isRealFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

// "Mac" becomes ".__Mac.idxlist". Both values go into one arg() call, which substitutes in a
// single pass, so an entry name containing "%2" is kept as it is.
QString ClientKVXattrBackupManager::listFileName(const QString &entryName)
{
    return QStringLiteral(".__%1%2").arg(entryName, kListSuffix);
}

bool ClientKVXattrBackupManager::isStoreAttributeList(const QString &path)
{
    // Asked of every restored file: most are told apart by their ending.
    if (!path.endsWith(kListSuffix))
        return false;
    // Cleaned first so that a doubled slash or a ".." cannot hide the parent's name:
    // ".../Backups.backupdb//.__Mac.idxlist" still counts, while a list one folder deeper does
    // not.
    const QFileInfo list(QDir::cleanPath(path));
    return list.fileName().startsWith(QLatin1String(".__")) && list.fileName().endsWith(kListSuffix)
           && QFileInfo(list.path()).fileName() == kStoreName;
}

// A failure to get the profile's credentials is not reported here; it stays in mOwner.error(),
// which backupListsOfSet tests before it stages anything.
ClientKVXattrBackupManager::ClientKVXattrBackupManager(const QString &profile)
    : mProfile(profile),
      mOwner(KavoraEngineCredentials::forProfile(profile))
{
}

void ClientKVXattrBackupManager::storeXattributesForTimeMachine(const QString &source, const QString &output) const
{
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return;
    for (const QString &entry : entriesOf(source)) {
        const QString path = source + QLatin1Char('/') + entry;
        // The entry's own attributes are stored under its own name, beside those of its items: for
        // "Mac" holding "Latest" the keys are "Mac" and "Latest". An entry without attributes
        // still gets a list, with an empty map.
        QVariantMap list{{entry, attributeMap(KVXattrWrapper::allXattributes(path, false))}};
        if (isRealFolder(path))
            for (const QString &item : entriesOf(path))
                list.insert(item, attributeMap(KVXattrWrapper::allXattributes(path + QLatin1Char('/') + item, false)));
        PropertyList::writeFile(output + QLatin1Char('/') + listFileName(entry), list);
    }
}

// Works through the entries present on disk and looks up the list belonging to each, so a list
// whose entry did not come back is neither applied nor removed.
QStringList ClientKVXattrBackupManager::resetXattributesForTimeMachine(const QString &folder) const
{
    QStringList refused;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    const KVProfileAccess::Scope scope(access);
    // Without the user's rights nothing in her tree is touched.
    if (!scope.isActive())
        return refused;
    for (const QString &entry : entriesOf(folder)) {
        // The lists are hidden files that entriesOf returns too; they are not entries of the
        // store.
        if (entry.endsWith(kListSuffix))
            continue;
        const QString listPath = folder + QLatin1Char('/') + listFileName(entry);
        if (!QFileInfo(listPath).isFile())
            continue;
        // The whole list is in memory before its file goes. A second run over the same folder
        // therefore finds no list for this entry and changes nothing.
        const QVariantMap list = PropertyList::readFile(listPath).toMap();
        QFile::remove(listPath);
        const QString path = folder + QLatin1Char('/') + entry;
        if (list.contains(entry))
            refused += KVXattrWrapper::setAllXattributes(attributesOf(list.value(entry)), path, false);
        if (!isRealFolder(path))
            continue;
        // Names are taken from the folder and only looked up in the list, so a key such as "../x"
        // never becomes part of a path, and a listed item that is gone is passed over.
        for (const QString &item : entriesOf(path))
            if (list.contains(item))
                refused += KVXattrWrapper::setAllXattributes(attributesOf(list.value(item)), path + QLatin1Char('/') + item,
                                                             false);
    }
    // The same name may be refused on many items; the caller gets it once.
    refused.removeDuplicates();
    return refused;
}

void ClientKVXattrBackupManager::resetXattributesOfRestoredLists(const QString &location, const QStringList &lists,
                                                                 const std::function<void(const QString &)> &trace) const
{
    // One pass over a folder handles all its lists, so several lists from one store must lead to a
    // single folder here.
    QStringList folders;
    for (const QString &list : lists) {
        const QString folder =
            QFileInfo(QDir::cleanPath(location + QLatin1Char('/') + KavoraRestorePaths::comparableName(list))).path();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString &folder : std::as_const(folders))
        restoreXattributes(folder, trace);
}

void ClientKVXattrBackupManager::restoreXattributes(const QString &folder, const std::function<void(const QString &)> &trace) const
{
    const QStringList refused = resetXattributesForTimeMachine(folder);
    if (!refused.isEmpty())
        trace(QStringLiteral("Attributes outside the user namespace refused in %1: %2").arg(folder, refused.join(QStringLiteral(", "))));
}

// Expects the staging folder to hold the lists already. The profile user's rights are held just
// for listing and writing; the inner block ends them before the upload, which is given the owner
// separately.
bool ClientKVXattrBackupManager::backupFile(const QString &folder, const QString &destination) const
{
    const QString sourceFile = folder + QStringLiteral("/source.txt");
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    {
        const KVProfileAccess::Scope scope(access);
        // Bare names without a path; the folder they belong to is handed to the upload below. The
        // pattern also keeps "source.txt" out of its own content.
        const QStringList lists = QDir(folder).entryList({QStringLiteral("*") + kListSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
        if (!AtomicFile::write(sourceFile, lists.join(QLatin1Char('\n')).toUtf8()))
            return false;
    }
    Backup::Account account = mAccount;
    // Section 1 is the text after the first slash: "/Laptop/Users" gives "Laptop", since section 0
    // is the empty text before the leading slash. The change is made on a copy, so mAccount stays
    // the same for the next store.
    account.nickName = mDeduplicating && !account.localBackup ? destination.section(QLatin1Char('/'), 1, 1) : QString();
    Backup upload(account, folder + QStringLiteral("/error.rtf"), folder + QLatin1Char('/'), destination);
    upload.setOwner(mProfile, mOwner);
    if (account.localBackup)
        upload.setLocalDatabase(mLocalDatabase);
    // The zero is the wait between attempts, so retries follow each other at once.
    return upload.BackupDataWithRetries(sourceFile, kAttempts, 0) == 0;
}

// "/mnt/d" containing a store gives "/mnt/d/Backups.backupdb", and "/mnt/d/Backups.backupdb/Mac/x"
// gives the same by walking up. "/mnt/Backups.backupdb.old" passes the quick substring test, but
// no component matches and the result is empty. The first step reads the disk, so the caller needs
// rights to the path.
QString ClientKVXattrBackupManager::timeMachineFolderForPath(const QString &path)
{
    QString candidate = QDir::cleanPath(path);
    if (QFileInfo(candidate + QLatin1Char('/') + kStoreName).isDir())
        candidate += QLatin1Char('/') + kStoreName;
    if (!candidate.contains(kStoreName))
        return QString();
    // Only a component named exactly so counts; the walk ends at the root.
    while (!candidate.isEmpty() && candidate != QLatin1String("/")) {
        if (QFileInfo(candidate).fileName() == kStoreName)
            return candidate;
        candidate = QFileInfo(candidate).path();
    }
    return QString();
}

void ClientKVXattrBackupManager::backupListsOfSet(const QStringList &set,
                                                  const std::function<QString(const QString &)> &destinationFor,
                                                  const std::function<void(const QString &)> &trace) const
{
    QStringList stores;
    {
        // The entries lie in the user's tree: looked at with her rights.
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (!scope.isActive())
            return;
        // Several entries of a set can lie in the same store; it is staged and uploaded once, in
        // the order first met.
        for (const QString &path : set) {
            const QString store = timeMachineFolderForPath(path);
            if (!store.isEmpty() && !stores.contains(store))
                stores << store;
        }
    }
    const QString user = mAccount.userName;
    // The user name becomes a path component in the next step, so it has to pass as a file name
    // before the path is built.
    if (stores.isEmpty() || !TRUtility::isSafeFileName(user) || !mOwner.error().isEmpty())
        return;
    const QString work = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user})) + QStringLiteral("/TimeMachine/");
    // Lists left from an earlier run must go first, because backupFile sends every list it finds
    // in a staging folder.
    ThumbnailController::removeBatchFolder(work, mProfile);
    // The folder is created and then handed over; the numbered folders below are made with the
    // user's rights and need her to own their parent.
    if (!QDir().mkpath(work) || !mOwner.handOverFolder(work))
        return;
    QString base = work;
    for (int number = 1; number <= stores.size(); ++number) {
        // Each store's folder lies inside the previous one's name, as the
        // stores are numbered.
        const QString folder = base + QString::number(number);
        bool made = false;
        {
            const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
            made = scope.isActive() && QDir().mkdir(folder);
        }
        if (!made)
            trace(QStringLiteral("Unable to write the file:(%1)").arg(folder));
        const QString store = stores.at(number - 1);
        storeXattributesForTimeMachine(store, folder);
        const bool uploaded = backupFile(folder, destinationFor(store));
        trace(QStringLiteral("Attribute lists of %1 %2").arg(store, uploaded ? QStringLiteral("uploaded") : QStringLiteral("not uploaded")));
        base = folder;
    }
    if (!mLocalDatabase || !mAccount.localBackup)
        return;
    // Runs once after the loop, so the lists of all the stores are recorded together. An empty
    // list of reasons from the wait is taken as success.
    mLocalDatabase->addFilesToDB();
    const QStringList reasons = mLocalDatabase->waitForBatches();
    for (const QString &reason : reasons)
        trace(reason);
    if (reasons.isEmpty())
        trace(QStringLiteral("Attribute lists recorded in the drive's database"));
}

// Replaces the whole account and also overrides an earlier setDeduplicating().
void ClientKVXattrBackupManager::setAccount(const KavoraUserData &user, int accountType, const QString &proxyArgument)
{
    const bool deduplicating = accountType == 1 || accountType == 2;
    Backup::Account account;
    account.exePath = TRLocalizedString(deduplicating ? QStringLiteral("ExecuterPathDedupStova") : QStringLiteral("ExecuterPathStova"));
    account.userName = user.userName();
    account.password = user.encodedPwd();
    account.serverIP = user.stovaServerIP();
    account.port = user.port();
    account.privateKey = user.encodedPrivKey();
    account.isDefaultKey = KVDefaultKeyRecord::isDefaultKeySetForUser(user.userName());
    account.proxyArgument = proxyArgument;
    account.deviceID = deduplicating ? user.deviceID() : QString();
    // Carried over from the old account, so setLocalBackup() may be called before or after this
    // overload.
    account.localBackup = mAccount.localBackup;
    mAccount = account;
    mDeduplicating = deduplicating;
}
