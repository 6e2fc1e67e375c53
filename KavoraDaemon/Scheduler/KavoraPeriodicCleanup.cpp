#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanup.h"

#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Logging/CleanupRunReport.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Scheduler/KavoraOldListingDatabase.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"
#include "KavoraDaemon/Scheduler/KavoraStorageToolRun.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kOnline = QStringLiteral("Online");
const QString kSuccess = QStringLiteral("Success");
const QString kFailure = QStringLiteral("Failure");
// The operation type of periodic cleanup: its name, and its code in the
// daily log index.

QString loginText(const QVariantMap &login, const char *key)
{
    return login.value(QLatin1String(key)).toString();
}

TRBackupProgressLogger *cleanupLogger()
{
    return TRBackupProgressLogger::progressLogger();
}

} // namespace

KavoraPeriodicCleanup::KavoraPeriodicCleanup(Account account) : mAccount(std::move(account))
{
    mLogin = KVLoginAccountName::detailsForAccount(mAccount.home, mAccount.user);
}

void KavoraPeriodicCleanup::trace(const QString &text) const
{
    cleanupLogger()->logDaemonTrace(text, true);
}

KavoraPeriodicCleanup::Settings KavoraPeriodicCleanup::settings() const
{
    const QVariantMap user = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mAccount.home}))
                                 .toMap()
                                 .value(mAccount.user)
                                 .toMap();
    Settings values;
    // The application stores 30 days and 5 % where it finds no value.
    bool ok = false;
    const int days = user.value(QStringLiteral("mNumberOfDays")).toInt(&ok);
    if (ok && days > 0)
        values.days = days;
    const QVariant limit = user.value(QStringLiteral("mPercentageOfFiles"));
    const int percent = limit.toInt(&ok);
    if (ok && percent > 0)
        values.limitPercent = percent;
    return values;
}

QStringList KavoraPeriodicCleanup::backupSet() const
{
    const QVariantMap sizes =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("DedupBackupsetSize"), {mAccount.home, mAccount.user})).toMap();
    cleanupLogger()->logDedupTrace(
        QStringLiteral("Modifying backupset for periodic cleanup. Backupset before modification %1").arg(sizes.keys().join(QStringLiteral(", "))),
        false);
    TRUtility::writeAppleFileSystemPartionDetails();
    const QStringList mountedDisks =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("systemDiskPartitionDetails"))).toStringList();
    const QStringList entries = KavoraPeriodicCleanupRules::backupSetEntries(sizes, mountedDisks);
    cleanupLogger()->logDedupTrace(QStringLiteral("Backupset after Modification : %1").arg(entries.join(QStringLiteral(", "))), true);
    return entries;
}

QString KavoraPeriodicCleanup::serverPath(const QString &localPath) const
{
    return mAccount.accountType == 0 ? QStringLiteral("/%1%2").arg(mAccount.mpcName, localPath) : localPath;
}

bool KavoraPeriodicCleanup::hasOldListing() const
{
    return mAccount.accountType == 0;
}

std::unique_ptr<KavoraOldListingDatabase> KavoraPeriodicCleanup::openOldListing() const
{
    auto listing = std::make_unique<KavoraOldListingDatabase>(TRLocalizedPath(QStringLiteral("LDBFolder"), {mAccount.user}),
                                                              mAccount.user, mAccount.mpcName);
    QString error;
    if (listing->open(&error))
        return listing;
    trace(QStringLiteral("Periodic cleanup uses no older listing: %1").arg(error));
    return nullptr;
}

// The rows of the older listing are judged by the same rules as the
// cleanup table, their marks stored in the listing itself.
// Whether a listed file is still there is looked up with the profile's
// rights, never root's: a path she cannot look at counts as there, so her
// set can neither learn of nor delete anything of root's.
KavoraPeriodicCleanupRules::Judgement KavoraPeriodicCleanup::judgeAsProfile(const QVariantList &rows, int days,
                                                                            const QDateTime &now) const
{
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mAccount.profile));
    if (!scope.isActive()) {
        trace(QStringLiteral("Periodic cleanup could not take the rights of %1: nothing is judged").arg(mAccount.profile));
        return {};
    }
    return KavoraPeriodicCleanupRules::judge(rows, &KavoraPeriodicCleanupRules::isMissing, days, now);
}

KavoraPeriodicCleanupRules::Judgement KavoraPeriodicCleanup::judgeOldListing(const QStringList &entries, int days,
                                                                             const QDateTime &now, const QString &timeStamp,
                                                                             qint64 *rowCount) const
{
    const std::unique_ptr<KavoraOldListingDatabase> listing = openOldListing();
    if (!listing)
        return {};
    const QVariantList rows = listing->rowsUnder(entries, timeStamp);
    const KavoraPeriodicCleanupRules::Judgement judgement = judgeAsProfile(rows, days, now);
    if (rowCount)
        *rowCount = listing->rowCount();
    if (!judgement.marks.isEmpty() && !listing->updateSyncDates(judgement.marks))
        trace(QStringLiteral("Periodic cleanup could not mark the older listing %1").arg(listing->path()));
    trace(QStringLiteral("Verified old DB: %1").arg(judgement.chosen.size()));
    return judgement;
}

// ================= selection

// The cleanup table's rows and, for an account without deduplication, the
// older listing's are judged; a file both know counts once.
KavoraPeriodicCleanup::Selection KavoraPeriodicCleanup::select(const QStringList &entries, int days, const QDateTime &now)
{
    const QVariantList rows = mAccount.database->fetchFilesForPeriodicCleanupFromDBWithBackupset(
        entries, mAccount.profile, kOnline, KavoraPeriodicCleanupRules::timeStamp(now));
    KavoraPeriodicCleanupRules::Judgement judgement = judgeAsProfile(rows, days, now);
    if (!judgement.marks.isEmpty())
        mAccount.database->updateSyncDateInTrfilescleanupForFiles(judgement.marks, mAccount.profile, kOnline);
    if (hasOldListing()) {
        const KavoraPeriodicCleanupRules::Judgement old =
            judgeOldListing(entries, days, now, KavoraPeriodicCleanupRules::timeStamp(now));
        trace(QStringLiteral("Total files to delete from old DB : %1").arg(old.chosen.size()));
        judgement.seen.unite(old.seen);
        judgement.chosen.append(old.chosen);
    }
    Selection selection;
    QSet<QString> taken;
    for (const QString &path : std::as_const(judgement.chosen))
        if (!taken.contains(path)) {
            taken.insert(path);
            selection.serverPaths.append(serverPath(path));
        }
    selection.total = judgement.seen.size();
    return selection;
}

void KavoraPeriodicCleanup::run(const QDateTime &now)
{
    mDeletedCount = 0;
    if (mAccount.user.isEmpty() || !mAccount.database)
        return;
    const QStringList entries = backupSet();
    trace(QStringLiteral("added temp logs for crash in periodic cleanup 2 %1").arg(entries.size()));
    if (entries.isEmpty())
        return;
    const Settings values = settings();
    trace(QStringLiteral("added temp logs for crash in periodic cleanup 3 %1 %2")
              .arg(mAccount.profile, TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mAccount.home})));
    const Selection selection = select(entries, values.days, now);
    trace(QStringLiteral("Total files for Periodic Cleanup %1").arg(selection.total));
    deleteOrRefuse(entries, values, selection, [&](const QStringList &) {
        const QString skipped = QStringLiteral("Periodic cleanup skipped deletion due to files to be deleted are greater "
                                               "than %1 % of the total content. Please perform Archive Cleanup.\n")
                                    .arg(values.limitPercent);
        cleanupLogger()->logDaemonSession(skipped, true);
        sessionLine(skipped);
    });
}

QStringList KavoraPeriodicCleanup::autosyncBackupSet() const
{
    QStringList paths;
    KVProfileAccess::inHomeOf(mAccount.profile, [&](const QString &home) {
        for (const QString &entry :
             PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, mAccount.user})).toStringList())
            if (entry.startsWith(QLatin1Char('/')))
                paths.append(QDir::cleanPath(entry));
    });
    // A file on a disk that is away is not deleted, only out of reach.
    QStringList entries;
    for (const QString &path : MountTable::filterRemovableMediaFilePaths(paths))
        entries.append(path == QLatin1String("/") ? path : path + QLatin1Char('/'));
    return entries;
}

void KavoraPeriodicCleanup::PerformDBCleaning(const QDateTime &now, const QString &timeStamp)
{
    mDeletedCount = 0;
    if (mAccount.user.isEmpty())
        return;
    const QStringList entries = autosyncBackupSet();
    if (entries.isEmpty())
        return;
    const Settings values = settings();
    qint64 rowCount = 0;
    const KavoraPeriodicCleanupRules::Judgement judgement = judgeOldListing(entries, values.days, now, timeStamp, &rowCount);
    Selection selection;
    for (const QString &path : judgement.chosen)
        if (!selection.serverPaths.contains(serverPath(path)))
            selection.serverPaths.append(serverPath(path));
    selection.total = rowCount;
    // The session names the set as the user chose it.
    QStringList shown;
    for (const QString &entry : entries)
        shown.append(entry.size() > 1 ? entry.chopped(1) : entry);
    deleteOrRefuse(shown, values, selection, [&](const QStringList &) {
        QString refusal = QStringLiteral("Note : Periodic cleanup will skip deletion if files to be deleted are greater than %1 % "
                                         "of the total content as a precautionary measure. You will have to sync below files "
                                         "manually.\n")
                              .arg(values.limitPercent);
        cleanupLogger()->logDaemonSession(refusal, false);
        sessionLine(refusal);
        for (qsizetype i = 0; i < selection.serverPaths.size(); ++i) {
            cleanupLogger()->logDaemonSession(selection.serverPaths.at(i), i + 1 == selection.serverPaths.size());
            sessionLine(selection.serverPaths.at(i));
        }
    });
}

void KavoraPeriodicCleanup::deleteOrRefuse(const QStringList &entries, const Settings &values, const Selection &selection,
                                           const std::function<void(const QStringList &filtered)> &refuse)
{
    const QStringList &serverPaths = selection.serverPaths;
    const qint64 chosen = serverPaths.size();
    const qint64 total = selection.total;
    if (chosen == 0)
        return;
    trace(QStringLiteral("Percentage details : %1: %2: %3:")
              .arg(chosen)
              .arg(total)
              .arg(KavoraPeriodicCleanupRules::share(chosen, total), 0, 'f', 6));

    cleanupLogger()->refreshSessionLogBuffer();
    mStartTime = TRUtility::getSessionLogTime();
    mStatus = kSuccess;
    openSessionFile();
    startOperationLog();
    const QString start = QStringLiteral("Starting Periodic cleanup for the Backup set:   \n%1\n\nUser name: %2  \n")
                              .arg(entries.join(QStringLiteral("; ")), mAccount.user);
    cleanupLogger()->logDaemonSession(start, true);
    cleanupLogger()->writeSessionLog(start, mSessionFile, false);

    const QStringList filtered = KavoraPeriodicCleanupRules::filterUndeletableFiles(serverPaths);
    if (KavoraPeriodicCleanupRules::isWithinLimit(chosen, total, values.limitPercent)) {
        deleteFiles(filtered);
        return;
    }
    mFilteredCount = filtered.size();
    refuse(filtered);
    mStatus = kFailure;
    report();
}

// ================= deletion

QString KavoraPeriodicCleanup::operationFolder() const
{
    return TRLocalizedPath(QStringLiteral("UserFolder"), {mAccount.home, mAccount.user})
           + QStringLiteral("/Operation/ArchiveCleanup/");
}

void KavoraPeriodicCleanup::deleteFiles(const QStringList &serverPaths)
{
    mFilteredCount = serverPaths.size();
    const QList<QStringList> lists = KavoraPeriodicCleanupRules::deleteLists(KavoraPeriodicCleanupRules::withThumbnails(serverPaths));
    const QString folder = operationFolder();
    const KVProfileAccess access = KVProfileAccess::forUser(mAccount.profile);
    bool prepared = false;
    {
        const KVProfileAccess::Scope scope(access);
        QDir(folder).removeRecursively();
        prepared = scope.isActive() && QDir().mkpath(folder);
    }
    if (!prepared) {
        sessionLine(QStringLiteral("Unable to delete the files Reason: the work folder %1 could not be made").arg(folder));
        mStatus = kFailure;
        report();
        return;
    }
    // Lists run from the last to the first; a failed run ends the deletion.
    for (int index = int(lists.size()) - 1; index >= 0; --index) {
        if (!runList(folder, index, lists.at(index)))
            break;
        if (index > 0)
            trace(QStringLiteral("Restarting cleanup for next file path"));
    }
    trace(QStringLiteral("Periodic cleanup finished"));
    {
        const KVProfileAccess::Scope scope(access);
        QDir(folder).removeRecursively();
    }
    report();
}

QStringList KavoraPeriodicCleanup::toolArguments(const Account &account, const QVariantMap &login, const QString &listFile)
{
    const bool dedup = account.accountType == 1 || account.accountType == 2;
    // Without the account's key list the tool takes neither the password
    // nor, for an account without deduplication, the encode option.
    const bool keyList = QFileInfo::exists(TRUtility::keyListPathForUser(account.user));
    const QString password = keyList ? QStringLiteral("--password-file=")
                                           + KVStringExtensions::decryptedString(loginText(login, "EPassword"))
                                     : QString();
    const QString encode = keyList ? QStringLiteral("--encode") : QString();
    const bool defaultKey = KVDefaultKeyRecord::isDefaultKeySetForUser(account.user);
    const QString key = defaultKey ? QString() : QStringLiteral("--pvt-key=") + TRUtility::privateKeyEncodedStringForUser(account.user);
    const QString files = QStringLiteral("--files-from=") + listFile;
    const QString proxy = KVToolProxy::addressOnlyArgument();
    const QString port = KavoraStorageToolRun::portOption(login);
    const QString server = loginText(login, "serverName");
    QStringList arguments{QStringLiteral("--delete-items")};
    if (dedup) {
        const QString device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account.user}))
                                   .toMap()
                                   .value(QStringLiteral("device_id"))
                                   .toString();
        arguments << QStringLiteral("--encode") << QStringLiteral("--xml-output") << password << key
                  << QStringLiteral("--device-id=") + device << files << proxy << port
                  << QStringLiteral("%1@%2::home/").arg(account.user.toLower(), server);
    } else {
        arguments << QStringLiteral("--no-relative") << encode << password << key << files << proxy << port
                  << QStringLiteral("%1@%2::travine/").arg(account.user.toLower(), server);
    }
    arguments.removeAll(QString());
    return arguments;
}

bool KavoraPeriodicCleanup::runList(const QString &folder, int index, const QStringList &paths)
{
    const QString listFile = QStringLiteral("%1File_%2.txt").arg(folder).arg(index);
    QString error;
    const QString output = runTool(folder, index, listFile, paths, &error);
    recordDeleted(KavoraPeriodicCleanupRules::deletedNames(output));
    // Entries already gone from the account leave the cleanup table too; a
    // run that met nothing else did its work.
    forgetAlreadyGone(KavoraPeriodicCleanupRules::alreadyGoneNames(error));
    if (error.isEmpty() || KavoraPeriodicCleanupRules::reportsOnlyAlreadyGone(error)) {
        trace(QStringLiteral("Periodic cleanup succesfully for file path %1").arg(listFile));
        return true;
    }
    const QString reason = QStringLiteral("Unable to delete the files Reason: %1").arg(error);
    trace(reason);
    sessionLine(reason);
    mStatus = kFailure;
    trace(QStringLiteral("Periodic cleanup failed for file path %1").arg(listFile));
    return false;
}

// The tool runs as the profile's user, with the secrets in files only that
// user can read. A run that cannot be set up does not start; its reason is
// the error text.
QString KavoraPeriodicCleanup::runTool(const QString &folder, int index, const QString &listFile,
                                       const QStringList &paths, QString *error)
{
    if (loginText(mLogin, "EPassword").isEmpty() || loginText(mLogin, "serverName").isEmpty()) {
        *error = QStringLiteral("the login details hold no password or no server");
        return {};
    }
    bool written = false;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mAccount.profile));
        written = scope.isActive() && AtomicFile::write(listFile, paths.join(QLatin1Char('\n')).toUtf8());
    }
    if (!written) {
        *error = QStringLiteral("the delete list %1 could not be written").arg(listFile);
        return {};
    }
    trace(QStringLiteral("Periodic cleanup started for file path %1").arg(listFile));
    return KavoraStorageToolRun::run(KavoraStorageToolRun::toolPath(mAccount.accountType), toolArguments(mAccount, mLogin, listFile),
                                     QStringLiteral("%1ArgData_%2.txt").arg(folder).arg(index), mAccount.profile, mLogin,
                                     error);
}

QStringList KavoraPeriodicCleanup::localPaths(const QStringList &reportedNames)
{
    QStringList paths;
    for (const QString &name : reportedNames) {
        const QString path = KavoraPeriodicCleanupRules::localPathOfReportedName(
            name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name);
        if (!path.isEmpty() && path != QLatin1String("/"))
            paths.append(path);
    }
    return paths;
}

// Files gone from the account leave the cleanup table and the older
// listing.
void KavoraPeriodicCleanup::forgetDeleted(const QStringList &paths)
{
    // Autosync's run judges the listing alone.
    if (mAccount.database)
        mAccount.database->removeDeletedFilesFromTrfile_cleanup(paths, mAccount.profile, kOnline);
    if (!hasOldListing())
        return;
    if (const auto listing = openOldListing(); listing && !listing->removeFiles(paths))
        trace(QStringLiteral("Periodic cleanup could not remove deleted files from the older listing %1").arg(listing->path()));
}

void KavoraPeriodicCleanup::forgetAlreadyGone(const QStringList &reportedNames)
{
    const QStringList paths = localPaths(reportedNames);
    if (paths.isEmpty())
        return;
    forgetDeleted(paths);
    trace(QStringLiteral("Periodic cleanup found %1 entries already gone from the account").arg(paths.size()));
}

// Only what the tool reported deleted leaves the cleanup table as deleted
// and is logged as deleted.
void KavoraPeriodicCleanup::recordDeleted(const QStringList &reportedNames)
{
    const QStringList paths = localPaths(reportedNames);
    if (paths.isEmpty())
        return;
    forgetDeleted(paths);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString line = QStringLiteral("Deleted [%1] File: %2").arg(TRUtility::getSessionLogTime().toUpper(), paths.at(i));
        cleanupLogger()->logDaemonSession(line, i + 1 == paths.size());
        sessionLine(line);
    }
    mDeletedCount += int(paths.size());
}

// ================= logs and report

void KavoraPeriodicCleanup::openSessionFile()
{
    const QString folder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mAccount.home})
                           + QStringLiteral("/Archive Cleanup");
    LogFileOwnership::makeFolder(folder);
    mSessionFile = folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
}

// The operation log is the session file that goes to the account with the
// run's record.
void KavoraPeriodicCleanup::startOperationLog()
{
    KavoraUserData user = KavoraOperationLogsController::userDataFromLoginDetails(mLogin, mAccount.user, mAccount.profile);
    user.setMpcName(remoteFolder());
    ClientOnlineLogController::Setup setup =
        KavoraOperationLogsController::uploadAccountSetup(user, mAccount.profile, mAccount.accountType);
    setup.operationStartTime = mStartTime;
    setup.status = mStatus;
    setup.sessionFolder = accountFolder() + QStringLiteral("/SessionUpload/Sch");
    mOperationLog.setUp(setup);
}

QString KavoraPeriodicCleanup::accountFolder() const
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {mAccount.user}));
}

// The account's folder of this computer's logs.
QString KavoraPeriodicCleanup::remoteFolder() const
{
    QString folder = mAccount.mpcName.isEmpty() ? TRUtility::machineName() : mAccount.mpcName;
    if (folder.endsWith(QLatin1String("_MAC")))
        folder.chop(4);
    return folder;
}

void KavoraPeriodicCleanup::sessionLine(const QString &text)
{
    if (!mSessionFile.isEmpty())
        cleanupLogger()->writeSessionLog(text, mSessionFile, false);
    mOperationLog.AppendOperationMessage(text);
}

void KavoraPeriodicCleanup::report()
{
    const QString endTime = TRUtility::getSessionLogTime();
    cleanupLogger()->writeSessionLog(mStatus == kSuccess ? QStringLiteral("\nOperation completed successfully")
                                                         : QStringLiteral("\nOperation failed"),
                                     mSessionFile, false);
    cleanupLogger()->writeSessionLog(QStringLiteral("\nEnd Time: %1").arg(endTime), mSessionFile, true);
    CleanupRunReport::Run run;
    run.account = mAccount.user;
    run.status = mStatus;
    run.startTime = mStartTime;
    run.endTime = endTime;
    run.files = mFilteredCount;
    run.sessionFile = mSessionFile;
    run.sessionsFolder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mAccount.home});
    run.accountFolder = accountFolder();
    run.computerFolder = remoteFolder();
    if (!CleanupRunReport::appendIndexRecord(run, mOperationLog.currentSessionFileName()))
        trace(QStringLiteral("Periodic cleanup could not add its record to the day's log index of %1").arg(run.sessionsFolder));
    // Without the account's login details the upload would go with no
    // password and no server: the log then stays in her session logs.
    if (mLogin.isEmpty()) {
        trace(QStringLiteral("Periodic cleanup of %1 for profile %2: its log is not uploaded: the profile's home holds no login "
                             "details of the account")
                  .arg(mAccount.user, mAccount.profile));
        return;
    }
    CleanupRunReport::upload(mOperationLog, run);
}
