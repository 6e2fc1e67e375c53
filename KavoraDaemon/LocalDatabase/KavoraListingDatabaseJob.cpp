#include "KavoraDaemon/LocalDatabase/KavoraListingDatabaseJob.h"

#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KVAutosync.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetailsUpdate.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>

using kavora::daemon::KVDatabaseWrapper;

using kavora::daemon::DataBaseWrapper;

namespace {

const QString kUsers = QStringLiteral("Users");

// The queue file is rewritten whole by the daemon's writers; one rewrite at
// a time within this job.
QMutex &queueLock()
{
    static QMutex lock;
    return lock;
}

QString listingDatabasePath(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("LDBFolder"), {user}) + QLatin1Char('/') + user + QStringLiteral(".tr");
}

} // namespace

KavoraListingDatabaseJob::KavoraListingDatabaseJob(DedupCheck isDeduplicated, QObject *parent)
    : QObject(parent), mIsDeduplicated(std::move(isDeduplicated))
{
}

// An update that runs reads this job's fields: the daemon's end waits for it.
KavoraListingDatabaseJob::~KavoraListingDatabaseJob()
{
    // A listing's waits end at once.
    mStopping = true;
    if (mThread)
        mThread->wait();
    if (mDestinationThread)
        mDestinationThread->wait();
}

void KavoraListingDatabaseJob::setServerListing(KVServerListing::Fetch fetch, KVServerListing::Waits waits)
{
    mListingFetch = std::move(fetch);
    mListingWaits = waits;
}

void KavoraListingDatabaseJob::start(int intervalMs)
{
    if (!mTimer) {
        mTimer = new QTimer(this);
        connect(mTimer, &QTimer::timeout, this, &KavoraListingDatabaseJob::poll);
    }
    mTimer->start(intervalMs);
}

void KavoraListingDatabaseJob::startDestinationPass()
{
    // A pass that still runs covers this one: passes piled up would only
    // wait for one another's merge.
    if (!mDestinationThread || mDestinationThread->isFinished()) {
        delete mDestinationThread;
        mDestinationThread = QThread::create([this] { updateLocalDBinBackground(); });
        mDestinationThread->start();
    }
}

void KavoraListingDatabaseJob::poll()
{
    startDestinationPass();
    if (mUpdating)
        return;
    const QStringList users =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("BGFilePath"))).toMap().value(kUsers).toStringList();
    if (users.isEmpty())
        return;
    const QString user = users.first();
    mLdbUserName = user;
    const QString password =
        KVStringExtensions::decryptedString(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("Password")).toString());
    if (password.isEmpty()) {
        removeUser(user);
        mLdbUserName.clear();
        return;
    }
    // Set here rather than on the thread so that the next tick cannot start
    // a second update of the same account.
    mUpdating = true;
    if (mThread)
        mThread->wait();
    delete mThread;
    mThread = QThread::create([this, user] { updateDatabase(user); });
    mThread->start();
}

void KavoraListingDatabaseJob::updateDatabase(const QString &user)
{
    mUpdating = true;
    const bool haveDetails = KVLDBDetails::exists(user);
    // The update's changes to the details, but for the clearing of a
    // scheduled run's marks, go to disk in one write at its end, after the
    // account has its quota and before it leaves the queue.
    KVLDBDetailsUpdate details(user);
    const bool deduplicated = mIsDeduplicated && mIsDeduplicated(user);
    const bool storageTool = KVLDBDetails::isYes(details.value(QStringLiteral("Account Type")));
    if (!deduplicated)
        mergeJournals(user);
    // A scheduled backup with autosync on takes from the account what was
    // deleted on the computer long enough ago.
    // A storage-tool account's run is handed over to the periodic cleanup's
    // judgement of the listing, which deletes with the storage tool.
    const QString profile = mConsoleProfile ? mConsoleProfile() : QString();
    if (!deduplicated && !profile.isEmpty()
        && KVLDBDetails::isYes(details.value(QStringLiteral("ISAutosyncEnabled")))
        && KVLDBDetails::isYes(details.value(QStringLiteral("IsScheduleBackupRun")))
        && QFileInfo(listingDatabasePath(user)).isFile()) {
        if (!mHolderCheck || !mHolderCheck(profile, user))
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Autosync of %1 not run: %2 at the console did not sign in to it on this computer").arg(user, profile),
                true);
        else if (!storageTool)
            KVAutosync::performAutosync(user, profile);
        else if (mStorageToolCleanup)
            mStorageToolCleanup(user, profile, details.value(QStringLiteral("BKPTimestamp")).toString());
    }
    // Written at once, not with the update's end: a scheduled backup that
    // starts during the listing marks its run in these keys, and its marks
    // must outlive this update for the next one to take its autosync.
    KVLDBDetails::setLDBDetails(user,
                                {{QStringLiteral("IsScheduleBackupRun"), false},
                                 {QStringLiteral("ISMultiplePCEnabled"), false}},
                                {QStringLiteral("MultiplePCName"), QStringLiteral("ISAutosyncEnabled")});
    if (!deduplicated) {
        if (haveDetails && isListingDue(details, storageTool)) {
            KVServerListing listing(mListingFetch, [this] { return bool(mStopping); }, mListingWaits);
            listing.performListingUsingCGIScript(details);
        }
        // The listing leaves a journal of its own files' rows.
        mergeJournals(user);
    }
    if (!profile.isEmpty() && !(mIsLocalBackupRunning && mIsLocalBackupRunning(user)))
        KVSystemInfoUpload::SystemInfoUpdate(user, profile, deduplicated);
    if (!deduplicated && !storageTool)
        updateLDBforSize(user);
    details.set({{QStringLiteral("isLDBOperationInProgress"), false}}, {QStringLiteral("BKPTimestamp")});
    // "isLDBOperationInProgress" is written NO though nothing sets it YES
    // now: an older build's YES, left by a crash, is cleared so. An account
    // without a list has none to write into.
    if (!details.write() && haveDetails)
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The local-database details of %1 could not be written at the update's end").arg(user), true);
    removeUser(user);
    mUpdating = false;
}

bool KavoraListingDatabaseJob::isListingDue(KVLDBDetailsUpdate &details, bool storageTool)
{
    const QString &user = details.user();
    details.set({{QStringLiteral("Login Date"), KVLDBDetails::loginDateNow()}});
    if (!QFileInfo(listingDatabasePath(user)).isFile())
        return true;
    const QDateTime loginDate =
        QDateTime::fromString(details.value(QStringLiteral("Login Date")).toString(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (!loginDate.isValid())
        return true;
    const bool marked = KVLDBDetails::isYes(details.value(QStringLiteral("Is listing done for recalculate")))
        || KVLDBDetails::isYes(details.value(QStringLiteral("Should perform listing for recalculate")));
    if (loginDate.addDays(7) >= QDateTime::currentDateTime() && marked)
        return false;
    return !storageTool;
}

void KavoraListingDatabaseJob::updateLocalDBinBackground()
{
    const QString profile = mConsoleProfile ? mConsoleProfile() : QString();
    if (profile.isEmpty())
        return;
    QString user;
    KVProfileAccess::inHomeOf(profile, [&user](const QString &home) {
        user = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}))
                   .toMap()
                   .value(QStringLiteral("KavoraUsername"))
                   .toString();
    });
    // A deduplicated account writes its destination's database directly.
    if (user.isEmpty() || user.contains(QLatin1Char('/')) || (mIsDeduplicated && mIsDeduplicated(user)))
        return;
    // Her file names the account; the merge sends its users a notice to
    // show their restore view again.
    if (!mHolderCheck || !mHolderCheck(profile, user))
        return;
    KVProfileAccess::inHomeOf(profile, [&user](const QString &home) {
        // The local-restore destination first, then the backup destination.
        // Her rights are held here: her files are read in them directly.
        for (const char *key : {"LocalRestoreDestinationDrivePath", "DestinationDrivePath"}) {
            QByteArray bytes;
            if (!NoFollowFolder::readFileAt(TRLocalizedPath(QLatin1String(key), {home, user}), &bytes, ProfileText::kShortTextBytes))
                continue;
            const QString drive = QString::fromUtf8(bytes).trimmed();
            if (drive.isEmpty() || !TRUtility::isVolume(drive))
                continue;
            const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, user}));
            if (QFileInfo(folder + QLatin1Char('/') + user + QStringLiteral(".trenc")).isFile())
                DataBaseWrapper().updateMasterDataBase(folder + QLatin1Char('/'), user);
        }
    });
}

bool KavoraListingDatabaseJob::mergeJournals(const QString &user, QString *error)
{
    if (!QFileInfo(listingDatabasePath(user)).isFile())
        return false;
    return KVDatabaseWrapper::cleanupDatabaseAtPath(TRLocalizedPath(QStringLiteral("LDBFolder"), {user}), user, error);
}

bool KavoraListingDatabaseJob::updateLDBforSize(const QString &user, QString *error)
{
    QString reason;
    const double bytes = KVDatabaseWrapper::usedQuotaForUser(TRLocalizedPath(QStringLiteral("LDBFolder"), {user}), user, &reason);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    // The listing lists every file the account holds on the server, so its
    // sum is the whole used space, never an addition to the stored figure.
    const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(user);
    return KVQuotaRecord::updateQuotaDetails(user, {{QStringLiteral("TOTALQUOTASIZE"), quota.value(QStringLiteral("TOTALQUOTASIZE"))},
                                                    {QStringLiteral("USEDQUOTASIZE"), bytes > 0 ? bytes / 1048576.0 : 0.0}});
}

void KavoraListingDatabaseJob::removeUser(const QString &user)
{
    QMutexLocker locker(&queueLock());
    const QString path = TRLocalizedString(QStringLiteral("BGFilePath"));
    QVariantMap queue = PropertyList::readFile(path).toMap();
    QStringList users = queue.value(kUsers).toStringList();
    if (users.removeAll(user) == 0 && !queue.contains(user))
        return;
    queue.insert(kUsers, users);
    queue.remove(user);
    PropertyList::writeFile(path, queue);
}
