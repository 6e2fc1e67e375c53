#include "KavoraDaemon/ClassicDriver/KavoraClassicBackupDriver.h"

#include "Platform/AtomicFile.h"
#include "Platform/ChildProcess.h"
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/Foundations/KVClassicCommandLine.h"
#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"
#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"
#include "KavoraDaemon/ClassicDriver/KVClassicEndMail.h"
#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"
#include "KavoraDaemon/ClassicDriver/KVClassicErrors.h"
#include "KavoraDaemon/ClassicDriver/KVClassicListWriter.h"
#include "KavoraDaemon/ClassicDriver/KVClassicQuota.h"
#include "KavoraDaemon/ClassicDriver/KVClassicSchedule.h"
#include "KavoraDaemon/ClassicDriver/KVClassicThrottle.h"
#include "KavoraDaemon/ClassicDriver/KVClassicTransferCounts.h"
#include "KavoraDaemon/ClassicDriver/KVClassicWorkFolder.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "KavoraDaemon/Foundations/KVLowBattery.h"
#include "Platform/PowerEvents.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/Logging/OnlineLogController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <utility>

namespace {

constexpr int kListingProbeMsecs = 20000;

void trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Classic backup: ") + text, true);
}

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

KavoraClassicBackupDriver::KavoraClassicBackupDriver(QObject *parent)
    : QObject(parent),
      mEngineOne(std::make_unique<KavoraProcessLib>(this)),
      mEngineTwo(std::make_unique<KavoraProcessLib>(this)),
      mThrottle(std::make_unique<KVClassicThrottle>([this](bool held) { holdEngines(held); }))
{
    // The throttle and the pause hold the engines with the rsync processes
    // they run. A backup is background work: the engines, started from the
    // main thread, yield to the user's own programs.
    for (KavoraProcessLib *engine : {mEngineOne.get(), mEngineTwo.get()}) {
        engine->setOwnProcessGroup(true);
        engine->setBackgroundPriority(true);
        // Its output lies in a folder the engine's user writes.
        engine->setOutputBound(InputBounds::kMaxEngineOutputBytes);
    }
    mCutoffTimer.setInterval(1000);
    connect(&mCutoffTimer, &QTimer::timeout, this, &KavoraClassicBackupDriver::checkCutoff);
    connect(mThrottle.get(), &KVClassicThrottle::valueChanged, this, [this](const QString &key, int value) {
        sendProgress(QStringLiteral("BandwidthChanged"), QStringList{key, QString::number(value)});
    });
    for (int engine = 1; engine <= 2; ++engine) {
        QTimer &timer = mRetryTimer[engine - 1];
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, engine] { retryEngine(engine); });
        // A measurement that takes too long is given up: the list runs whole.
        QTimer &measureTimer = mMeasureTimer[engine - 1];
        measureTimer.setSingleShot(true);
        connect(&measureTimer, &QTimer::timeout, this, [this, engine] {
            if (mMeasure[engine - 1])
                mMeasure[engine - 1]->kill();
        });
    }
}

KavoraClassicBackupDriver::~KavoraClassicBackupDriver()
{
    mIsBackupCancel = true;
    if (mListWriter)
        mListWriter->stop();
    mThrottle->stop();
    mEngineOne->stopProcess();
    mEngineTwo->stopProcess();
    KavoraStunnelClient::stop(KavoraStunnelClient::Backup, this);
}

void KavoraClassicBackupDriver::session(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonSession(line, true);
    OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
}

// A scheduled run with nothing to back up fails its day, counted from its
// job's time, as a run that sent nothing would.
void KavoraClassicBackupDriver::recordScheduledFailure(const QString &message) const
{
    if (mScheduled)
        KavoraOperationLogsController::countScheduledBackupOutcome(
            TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {mAccount}), mAccount, 2, message, mScheduleTime, true);
}

// The user's programs wait for the run's end: a refused run ends at once,
// with its reason.
void KavoraClassicBackupDriver::refuse(const QString &reason)
{
    trace(QStringLiteral("the backup is refused: %1").arg(reason));
    // The tunnel may already run for this run's engines.
    KavoraStunnelClient::stop(KavoraStunnelClient::Backup, this);
    logoutStr();
    sendProgress(QStringLiteral("FailWithError"), QVariantMap{{QStringLiteral("Status"), QStringLiteral("Backup failed.")},
                                                               {QStringLiteral("ErrorMessage"), reason}});
    releaseRequiredDictionaryForBackup();
}

bool KavoraClassicBackupDriver::ExecuteBackup(const QString &account, const QString &profile, const QStringList &backupSet,
                                              bool scheduled)
{
    if (mIsBackupRunning || mIsStarting) {
        trace(QStringLiteral("a backup of %1 is already running; the request for %2 waits for none").arg(mAccount, account));
        return false;
    }
    initializeRequiredDictionaryForBackup();
    // A refusal goes to this run's user.
    mAccount = account;
    mProfile = profile;
    // The first run's probe of the account waits for the service on this
    // thread's event loop: a stop, pause or resume of the run that comes
    // meanwhile is kept for the run (isRunOf), and a second start refused.
    mIsStarting = true;
    const bool prepared = prepareRun(account, profile, backupSet);
    mIsStarting = false;
    if (!prepared)
        return false;
    // A run skipped before it starts tells its job's time as one that ran.
    mRunStarted = QDateTime::currentDateTime();
    mScheduled = scheduled;
    mScheduleTime = QDateTime();
    mUserFrequency.clear();
    if (scheduled) {
        // One read of the archive gives the run's job, its time and its kind.
        const std::optional<KavoraScheduleItem> job = KVClassicSchedule::jobFor(
            account, profile, TRLocalizedString(QStringLiteral("SchedulerSettingsFile")), mRunStarted);
        mScheduleTime = KVClassicSchedule::scheduleTimeOf(job, mRunStarted);
        if (job)
            mUserFrequency = job->frequencyString();
        mBatteryBound = job && (job->frequency() == KavoraScheduleItem::kDaily || job->frequency() == KavoraScheduleItem::kSelectedDays);
    }
    // A scheduled run that comes while the battery is low is skipped, and
    // told so.
    if (mBatteryBound && isBatteryLow()) {
        const QString skipped = QStringLiteral("Backup has been skipped due to low battery");
        session(skipped);
        KVClassicEndNotice::Outcome outcome;
        outcome.message = skipped;
        // The user who asked for a mail after a failed run hears of the
        // skip by mail too.
        sendNotificationReports(skipped, KVClassicEndNotice::notices(mAccount, mProfile, outcome), Failure);
        refuse(skipped);
        return false;
    }
    const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(account);
    mUsedQuota = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    // Business accounts and accounts whose quota is not known send all.
    const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    mQuotaChecked = total > 0 && KVDesktopNotices::isBusinessUser(account) != 1;
    mQuotaLeft = std::max(0.0, std::round(total - mUsedQuota));
    mQuotaUsedUp = false;
    mIsBackupRunning = true;
    emit runningChanged(true, mAccount, mProfile);
    trace(QStringLiteral("started for account %1 profile %2, to %3 on the account")
              .arg(account, profile, mRemotePath.isEmpty() ? QStringLiteral("/") : mRemotePath));
    // Whoever reads the session log learns which folder of the account
    // holds this computer's files.
    if (!mRemotePath.isEmpty())
        session(QStringLiteral("Backup location: '%1'").arg(mRemotePath.mid(1)));
    mBackupSet = backupSet;
    bindDBManager();
    mMeter.start(0, QDateTime::currentDateTimeUtc());
    mProgressMsgTime = QDateTime();
    sendProgress(QStringLiteral("Start"), QString());
    mThrottle->start(account);
    if (scheduled) {
        mCutoffChecks.start(QDateTime::currentDateTime());
        mCutoffTimer.start();
    }
    if (mIsBackupCancel) {
        trace(QStringLiteral("the stop asked for during the start ends the run"));
        stopBackup();
    } else if (std::exchange(mPauseAskedAtStart, false)) {
        trace(QStringLiteral("the pause asked for during the start holds the run"));
        pauseBackup();
    }
    return true;
}

void KavoraClassicBackupDriver::initializeRequiredDictionaryForBackup()
{
    mTally = KVClassicRunTally();
    mUser = std::make_unique<KavoraUserData>();
    mListWriter.reset();
    mReadyLists.clear();
    mListCount = 0;
    mWalkDone = true;
    mEngineOneErrorStr.clear();
    mEngineTwoErrorStr.clear();
    mRunErrors.clear();
    mFailedFiles.clear();
    mTotalFileCount = 0;
    mIsBackupCancel = false;
    mPauseAskedAtStart = false;
    mLogoutWritten = false;
    mTransferCountsWritten = false;
    mSentOnce = false;
    isFailureMessage = false;
    isCleanUpCalledOnce = false;
    mExcludedCount = 0;
    mVerificationFailedCount = 0;
    mTransferSummary.clear();
    mIsCutoffBackup = false;
    mEngineFailed = false;
    mConnectionLost = false;
    mUnderMaintenance = false;
    mIsUnauthorizedUser = false;
    mHardLimitReached = false;
    isUpdatedquotaDetailsMsg = false;
    mBatteryBound = false;
    isBatteryBackupStopped = false;
    mEjectedVolumeSetForScheduleBackup.clear();
    mAccountError = KVAccountErrors::Finding();
    for (int index = 0; index < 2; ++index) {
        mRetryTimer[index].stop();
        mRetryCount[index] = 0;
        mCurrentList[index].clear();
        mEngineRuns[index] = false;
    }
}

// The backed-up files go to the account's listing journal as the older
// account type's core operations send them: the updater names them by this
// computer's folder of the account.
void KavoraClassicBackupDriver::bindDBManager()
{
    mBoundDBManager = mDBManager;
    if (!mBoundDBManager)
        return;
    auto user = std::make_shared<KavoraUserData>(*mUser);
    user->setUserName(mAccount);
    user->setServerType(3);
    user->setMpcName(mRemotePath.mid(1));
    user->setLoggedPassword(mUser->password());
    mBoundDBManager->setCoreOperationUserObject(user, mProfile, {});
    mBoundDBManager->setMDBOperationDone(false);
    mBoundDBManager->setIsCDP(false);
}

// The updater writes what is queued on its own tick; once it has, the
// account's listing may take the run's files in.
void KavoraClassicBackupDriver::finishDBManager()
{
    const std::shared_ptr<KavoraDBManager> manager = std::exchange(mBoundDBManager, nullptr);
    if (!manager)
        return;
    manager->stopDBOperation();
    if (mTally.successCount() > 0)
        waitForJournal(manager, mAccount, mProfile, mBackupSet, kJournalChecks);
}

void KavoraClassicBackupDriver::waitForJournal(std::shared_ptr<KavoraDBManager> manager, const QString &account,
                                               const QString &profile, const QStringList &backupSet, int checksLeft)
{
    if (manager->isDBOperationDone() || checksLeft <= 0) {
        if (checksLeft <= 0)
            trace(QStringLiteral("the listing journal of %1 was not written in time; the listing is refreshed all the same").arg(account));
        emit backedUpFilesRecorded(account, profile, backupSet);
        return;
    }
    QTimer::singleShot(kJournalCheckMsecs, this, [this, manager, account, profile, backupSet, checksLeft] {
        waitForJournal(manager, account, profile, backupSet, checksLeft - 1);
    });
}

void KavoraClassicBackupDriver::releaseRequiredDictionaryForBackup()
{
    finishDBManager();
    mListWriter.reset();
    mReadyLists.clear();
    if (!std::exchange(mIsBackupRunning, false))
        return;
    emit runningChanged(false, mAccount, mProfile);
}

// The login details and the set lie in the profile's home: they are read
// with the profile's rights, and what they say is checked before it goes
// into the tunnel's configuration or an engine's arguments.
std::optional<QByteArray> KavoraClassicBackupDriver::parseURL(const QString &path, const QVariantMap &login)
{
    QString escaped = path;
    escaped.replace(QLatin1String("+"), QLatin1String("plus_encode_mac"));
    QString error;
    // A short wait: the probe holds the start of the run.
    const std::optional<QByteArray> reply = KVDaemonWebService::postAccountForm(
        QStringLiteral("/cgi-bin/list_files_mac_new.cgi"),
        {{QStringLiteral("user"), text(login, "Username")},
         {QStringLiteral("passwd"), KVStringExtensions::decryptedString(text(login, "Password"))},
         {QStringLiteral("path"), escaped}},
        kListingProbeMsecs, &error);
    if (!reply) {
        trace(QStringLiteral("the account's listing of %1 is not had: %2").arg(path, error));
        return std::nullopt;
    }
    const QString answer = QString::fromUtf8(*reply).trimmed();
    if (answer.startsWith(QLatin1String("Invalid username or password")) || answer == QLatin1String("Invalid path.")
        || answer == QLatin1String("Invalid account.")) {
        trace(QStringLiteral("the account's listing of %1 is refused: %2").arg(path, answer));
        return std::nullopt;
    }
    return reply;
}

bool KavoraClassicBackupDriver::prepareRun(const QString &account, const QString &profile, const QStringList &backupSet)
{
    if (!TRUtility::isSafeFileName(account)) {
        refuse(QStringLiteral("the account name cannot name a folder"));
        return false;
    }
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(profile);
    if (!owner.error().isEmpty()) {
        refuse(owner.error());
        return false;
    }
    QVariantMap login;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
        if (scope.isActive())
            login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"),
                                                           {UserDatabase::homeDirectoryForUser(profile), account}))
                        .toMap();
    }
    if (!login.contains(QStringLiteral("isStova")) || login.value(QStringLiteral("isStova")).toBool()) {
        refuse(QStringLiteral("account %1 is not of the older server type").arg(account));
        return false;
    }
    // An account this computer has not looked at yet is probed once: its
    // root listing says whether other computers back up beside it.
    const KVClassicDestination::Folder destination = KVClassicDestination::forAccount(
        account, TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")), [&login] { return parseURL(QStringLiteral("/"), login); });
    if (!destination.refused.isEmpty()) {
        refuse(destination.refused);
        return false;
    }
    mRemotePath = destination.remotePath;
    // The run's name goes to the engines' sign-in and to the folders root
    // makes for the account: her file gives it only the account's spelling.
    mUser->setUserName(KVLoginAccountName::spellingOf(account, text(login, "KavoraUsername")));
    mUser->setLoggedUserName(text(login, "Username"));
    mUser->setPassword(KVStringExtensions::decryptedString(text(login, "Password")));
    mUser->setStovaServerIP(text(login, "serverName"));
    // Stopped while the account was probed: nothing is walked or sent.
    if (mIsBackupCancel)
        return true;
    const QString accountFolder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {account}));
    mWorkFolder = accountFolder + QStringLiteral("/Classic");
    // Last run's lists go first.
    KVClassicWorkFolder::removeIn(accountFolder);
    if (!QDir().mkpath(mWorkFolder) || !owner.handOverFolder(mWorkFolder)) {
        refuse(QStringLiteral("the work folder %1 cannot be made").arg(mWorkFolder));
        return false;
    }
    // The walk goes on while the tunnel starts: the engines take the lists
    // it writes only once this has returned, and a refusal below stops it.
    startWalk(backupSet);
    QString refused;
    if (!KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, *mUser, this,
                                               [this] { return !mIsBackupCancel; }, &refused)) {
        refuse(refused);
        return false;
    }
    // Without its own tunnel the engines would hand the account's files to
    // whatever listens on the tunnel's port.
    if (mUser->isSSL() && KavoraStunnelClient::runningPid(KavoraStunnelClient::Backup) == 0) {
        refuse(QStringLiteral("the tunnel to the server cannot be started"));
        return false;
    }
    return true;
}

// The set is walked as the profile's user, the account's exclusion rules
// applied; each engine run costs a connection through the tunnel, so lists
// hold up to 950 files.
void KavoraClassicBackupDriver::startWalk(const QStringList &backupSet)
{
    mWalkDone = false;
    mListWriter = std::make_unique<KVClassicListWriter>(mWorkFolder, kPathsPerList);
    connect(mListWriter.get(), &KVClassicListWriter::listWritten, this, &KavoraClassicBackupDriver::listWritten,
            Qt::QueuedConnection);
    connect(mListWriter.get(), &KVClassicListWriter::walkEnded, this, &KavoraClassicBackupDriver::walkEnded,
            Qt::QueuedConnection);
    mListWriter->start(mUser->userName(), mProfile, backupSet);
}

// An engine with nothing to do takes the new list.
void KavoraClassicBackupDriver::listWritten(const QString &list, int files, quint64 bytes)
{
    if (!mIsBackupRunning || mWalkDone)
        return;
    mReadyLists << list;
    ++mListCount;
    mTotalFileCount += files;
    mMeter.addTotal(bytes);
    for (int engine = 1; engine <= 2; ++engine) {
        if (!mIsBackupCancel && !mEngineFailed && !busy(engine))
            startEngine(engine);
    }
}

void KavoraClassicBackupDriver::walkEnded(int excluded, const QStringList &missing, const QString &error)
{
    if (!mIsBackupRunning || std::exchange(mWalkDone, true))
        return;
    // An entry on a drive that is not mounted is one of a drive that went
    // away; one gone from a mounted disk was deleted, and is not noted.
    for (const QString &entry : missing) {
        const QString volume = MountTable::userVolumeFolder(entry, mProfile);
        if (!volume.isEmpty() && !MountTable::isMountPoint(volume) && !mEjectedVolumeSetForScheduleBackup.contains(volume)) {
            trace(QStringLiteral("the volume %1 of the set is not mounted").arg(volume));
            mEjectedVolumeSetForScheduleBackup.insert(volume);
        }
    }
    trace(QStringLiteral("the set is walked: %1 files in %2 lists, %3 left out").arg(mTotalFileCount).arg(mListCount).arg(excluded));
    mExcludedCount = excluded;
    if (!mIsBackupCancel && mTotalFileCount == 0) {
        mThrottle->stop();
        mCutoffTimer.stop();
        if (error.isEmpty())
            recordScheduledFailure(mBackupSet.isEmpty()
                                       ? QStringLiteral("Reason : There are no items found in the Backup set. Check the contents of the Backup set.")
                                       : QString());
        if (error.isEmpty()) {
            KVClassicEndNotice::Outcome empty;
            empty.emptySet = true;
            sendNotificationReports(QStringLiteral("There are no items in the Backup set."),
                                    KVClassicEndNotice::notices(mAccount, mProfile, empty));
        }
        refuse(error.isEmpty() ? QStringLiteral("the backup set holds no file to back up") : error);
        return;
    }
    if (!error.isEmpty() && !mIsBackupCancel) {
        // The files past the list that failed are not sent: the run cannot
        // call itself complete.
        trace(error);
        session(QStringLiteral("Error: %1").arg(error));
        mEngineFailed = true;
    }
    if (!mIsBackupCancel)
        sendProgress(QStringLiteral("SizeCalculated"), QString());
    finishWhenIdle();
}

bool KavoraClassicBackupDriver::startEngine(int engine)
{
    // While the walk goes on, an engine without a list waits for the next.
    if (mReadyLists.isEmpty())
        return !mWalkDone;
    const QString list = mReadyLists.takeFirst();
    mCurrentList[engine - 1] = list;
    if (!mQuotaChecked)
        return runEngineOn(engine, list);
    // The quota left goes to the lists in their order: one is measured at a
    // time.
    if (mMeasure[2 - engine]) {
        mMeasureWaits[engine - 1] = true;
        return true;
    }
    return measureList(engine, list);
}

// A personal account's quota: the client measures what the list would send
// (as the engine would run, with the profile's rights); a list that does
// not fit into what is left is cut to the files that do, and the files cut
// count as not backed up. A measurement that does not run leaves the list
// as it is: the server still refuses what goes over the quota.
// The measurement runs over the network while the run goes on: the daemon
// keeps serving the other engine and its users, and a stop ends it.
bool KavoraClassicBackupDriver::measureList(int engine, const QString &list)
{
    const QString tag = QStringLiteral("Measure%1_%2").arg(engine).arg(QFileInfo(list).baseName());
    mMeasureFiles[engine - 1] = {QStringLiteral("%1/RequestList_%2.txt").arg(mWorkFolder, tag),
                                 QStringLiteral("%1/IncrementList_%2.txt").arg(mWorkFolder, tag),
                                 QStringLiteral("%1/RequestSize_%2.txt").arg(mWorkFolder, tag)};
    QString error;
    const QStringList arguments =
        KVClassicCommandLine::rsyncMeasureArguments(engineInputs(engine, list, tag), mMeasureFiles[engine - 1], &error);
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(mProfile);
    auto measure = std::make_unique<ChildProcess>();
    measure->setArguments(arguments);
    measure->setCredentials({owner.uid(), owner.gid(), owner.groups()});
    measure->setOwnProcessGroup(true);
    measure->setBackgroundPriority(true);
    measure->setWorkingDirectory(mWorkFolder);
    measure->setEnvironmentAdditions({{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                      {QStringLiteral("RSYNC_PASSWORD"), mUser->password()}});
    measure->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    measure->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    measure->setFinishedCallback([this, engine](int exitCode, bool crashed) {
        QMetaObject::invokeMethod(this, [this, engine, exitCode, crashed] { measured(engine, exitCode == 0 && !crashed); },
                                  Qt::QueuedConnection);
    });
    if (arguments.isEmpty() || !measure->start(&error)) {
        trace(QStringLiteral("the size of %1 cannot be measured: %2").arg(QFileInfo(list).fileName(), error));
        return runEngineOn(engine, list);
    }
    mMeasure[engine - 1] = std::move(measure);
    mMeasureTimer[engine - 1].start(kMeasureMsecs);
    return true;
}

void KavoraClassicBackupDriver::measured(int engine, bool succeeded)
{
    mMeasureTimer[engine - 1].stop();
    mMeasure[engine - 1].reset();
    if (!mIsBackupRunning)
        return;
    const int other = 3 - engine;
    if (mIsBackupCancel || mAccountError.found()) {
        mMeasureWaits = {};
        finishWhenIdle();
        return;
    }
    const QString &list = mCurrentList[engine - 1];
    if (succeeded)
        trimToQuota(list, mMeasureFiles[engine - 1]);
    else
        trace(QStringLiteral("the size of %1 cannot be measured: the client failed").arg(QFileInfo(list).fileName()));
    const bool running = runEngineOn(engine, list);
    if (std::exchange(mMeasureWaits[other - 1], false) && !measureList(other, mCurrentList[other - 1]))
        finishWhenIdle();
    if (!running)
        finishWhenIdle();
}

void KavoraClassicBackupDriver::trimToQuota(const QString &list, const KVClassicCommandLine::Measurement &files)
{
    // Her folder: each is read as a plain file of one name, through no link,
    // without waiting on a pipe and within a work list's bound.
    const auto read = [](const QString &path) {
        QByteArray bytes;
        return NoFollowFolder::readFileAt(path, &bytes, InputBounds::kMaxWorkListBytes) ? QString::fromUtf8(bytes) : QString();
    };
    QStringList kept;
    int listed = 0;
    bool written = false;
    QString error;
    {
        // The measurement and the list lie in the folder handed to the user.
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        // Without her rights nothing of hers is read, not even the size.
        if (!scope.isActive())
            return;
        const double size = read(files.sizeFile).trimmed().toDouble() * KVClassicQuota::kMebibytesPerByte;
        if (KVClassicQuota::take(size, &mQuotaLeft) != KVClassicQuota::Fit::Trim)
            return;
        const QStringList paths = read(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        kept = KVClassicQuota::trim(paths, read(files.requestList).split(QLatin1Char('\r')),
                                    [](const QString &path) -> std::optional<qint64> {
                                        const QFileInfo info(path);
                                        return info.isFile() ? std::optional<qint64>(info.size()) : std::nullopt;
                                    },
                                    &mQuotaLeft);
        listed = int(paths.size());
        written = AtomicFile::writeWorkingFile(list, kept.join(QLatin1Char('\n')).toUtf8(), &error);
    }
    if (!written) {
        trace(QStringLiteral("the trimmed %1 cannot be written: %2").arg(QFileInfo(list).fileName(), error));
        return;
    }
    mQuotaUsedUp = true;
    mTally.addFailures(listed - int(kept.size()));
    trace(QStringLiteral("the quota left holds %1 of the %2 files of %3; %4 MB are left")
              .arg(kept.size()).arg(listed).arg(QFileInfo(list).fileName()).arg(mQuotaLeft));
}

KVClassicCommandLine::Inputs KavoraClassicBackupDriver::engineInputs(int engine, const QString &list, const QString &tag) const
{
    KVClassicCommandLine::Inputs inputs;
    // The older account type's rsync-style client lies where the deduplicating
    // tool does; both older-type roads run it from there.
    inputs.executable = TRLocalizedString(QStringLiteral("ExecuterPathDedupStova"));
    inputs.accountName = mUser->userName();
    inputs.server = mUser->stovaServerIP();
    inputs.useSSL = mUser->isSSL();
    inputs.port = mUser->port().mid(int(qstrlen("--port=")));
    inputs.listFile = list;
    inputs.errorFile = QStringLiteral("%1/ErrorData_%2.txt").arg(mWorkFolder, tag);
    inputs.outputFile = QStringLiteral("%1/OutData_%2.txt").arg(mWorkFolder, tag);
    inputs.engine = engine;
    inputs.remotePath = mRemotePath;
    return inputs;
}

bool KavoraClassicBackupDriver::runEngineOn(int engine, const QString &list)
{
    mCurrentList[engine - 1] = list;
    KavoraProcessLib *runner = engine == 1 ? mEngineOne.get() : mEngineTwo.get();
    const QString tag = QStringLiteral("%1_%2").arg(engine).arg(QFileInfo(list).baseName());
    const KVClassicCommandLine::Inputs inputs = engineInputs(engine, list, tag);
    QString refused;
    const QStringList arguments = KVClassicCommandLine::rsyncBackupArguments(inputs, &refused);
    if (arguments.isEmpty()) {
        trace(QStringLiteral("engine %1 not started: %2").arg(engine).arg(refused));
        mEngineFailed = true;
        return false;
    }
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(mProfile);
    runner->setCredentials({owner.uid(), owner.gid(), owner.groups()});
    runner->setWorkingDirectory(mWorkFolder);
    runner->setEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                            {QStringLiteral("RSYNC_PASSWORD"), mUser->password()}});
    runner->setOutDataText(inputs.outputFile);
    runner->setErrorDataText(inputs.errorFile);
    runner->setArguments(arguments);
    trace(QStringLiteral("engine %1 starts on %2: %3").arg(engine).arg(QFileInfo(list).fileName(), arguments.join(QLatin1Char(' '))));
    runner->startProcess();
    mEngineRuns[engine - 1] = true;
    if (mThrottle->isHeld())
        runner->pause(true);
    return true;
}

void KavoraClassicBackupDriver::holdEngines(bool held)
{
    mEngineOne->pause(held);
    mEngineTwo->pause(held);
}

int KavoraClassicBackupDriver::engineNumber(const KavoraProcessLib *engine) const
{
    return engine == mEngineOne.get() ? 1 : engine == mEngineTwo.get() ? 2 : 0;
}

void KavoraClassicBackupDriver::updateProgress(const QString &output, KavoraProcessLib *engine)
{
    const int number = engineNumber(engine);
    if (!mIsBackupRunning || number == 0)
        return;
    for (const QString &lineText : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (mIsBackupCancel)
            return;
        if (const auto line = KVClassicProgress::parseLine(lineText, false, false))
            takeLine(*line, number);
    }
}

// A paused run only counts, and so does a run whose set is still walked:
// its size is not known yet, and a percentage of part of it would go back
// as the walk goes on. The user's programs hear of it at most four times a
// second, and always of a file that completes the set.
void KavoraClassicBackupDriver::takeLine(const KVClassicProgress::Line &line, int engine)
{
    if (mTally.take(line, engine) && mBoundDBManager)
        mBoundDBManager->addBackedUpFile(line.path);
    mMeter.take(line, engine);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (mThrottle->isPaused() || !mWalkDone)
        return;
    if (mProgressMsgTime.isValid() && mProgressMsgTime.msecsTo(now) <= 250 && mMeter.percentage() < 100)
        return;
    mProgressMsgTime = now;
    QVariantMap progress = mMeter.progress(line, now, mThrottle->pausedSeconds(now));
    progress.insert(QStringLiteral("UserName"), mAccount);
    sendProgress(QStringLiteral("InProgress"), progress);
}

void KavoraClassicBackupDriver::sendProgress(const QString &state, const QVariant &data, long tag)
{
    emit messageToUser({{QStringLiteral("type"), QStringLiteral("Progress")},
                        {QStringLiteral("data"), data},
                        {QStringLiteral("operation"), QStringLiteral("IntBackup")},
                        {QStringLiteral("State"), state},
                        {QStringLiteral("UserName"), mAccount}},
                       tag, mAccount, mProfile);
}

void KavoraClassicBackupDriver::getError(const QString &error, KavoraProcessLib *engine)
{
    // A run's error text is bounded where it is read; it is whole here, so
    // that a stop line at its end is still seen.
    (engineNumber(engine) == 1 ? mEngineOneErrorStr : mEngineTwoErrorStr) += error;
}

void KavoraClassicBackupDriver::processFinishedOfEngine(KavoraProcessLib *engine)
{
    const int number = engineNumber(engine);
    if (!mIsBackupRunning || number == 0)
        return;
    mEngineRuns[number - 1] = false;
    trace(QStringLiteral("ProcessFinishedOfEngine :  %1").arg(number));
    const int status = engine->terminationStatus();
    const bool failed = status != 0 || engine->crashed();
    mMeter.engineRunEnded(number, !failed);
    // The error text of this engine run goes to the run's report of files
    // that failed; a retry starts with a text of its own.
    QString &errorText = number == 1 ? mEngineOneErrorStr : mEngineTwoErrorStr;
    const QString error = std::exchange(errorText, QString());
    if (!mIsBackupCancel) {
        reportFileErrors(error);
        InputBounds::appendWithin(mRunErrors, error + QLatin1Char('\n'));
    }
    if (!mIsBackupCancel && KVClassicErrors::reachedHardLimit(error))
        mHardLimitReached = true;
    if (const KVClassicErrors::ServerStop stop = KVClassicErrors::serverStopOf(error);
        !mIsBackupCancel && stop != KVClassicErrors::ServerStop::None) {
        storeUsedQuota();
        stopForServer(stop);
        return;
    }
    const KVAccountErrors::Finding unusable = KVAccountErrors::handleCancelAccount(error, mAccount, false);
    if (!mIsBackupCancel && (unusable.found() || mAccountError.found())) {
        storeUsedQuota();
        endForAccountError(unusable);
        return;
    }
    const bool retry = !mIsBackupCancel && KVClassicErrors::shouldRetry(error, status, engine->crashed());
    if (failed && !retry && !mIsBackupCancel)
        trace(QStringLiteral("engine %1 ended with status %2 on files of its list that failed; it goes on").arg(number).arg(status));
    if (retry) {
        trace(QStringLiteral("engine %1 failed with status %2: %3").arg(number).arg(status).arg(error.trimmed()));
        if (mRetryCount[number - 1] <= kLastRetryBefore) {
            storeUsedQuota();
            scheduleRetry(number);
            return;
        }
        // The server stayed out of reach through every retry: this engine
        // takes no further list, and the files not sent count as failed.
        trace(QStringLiteral("engine %1 gives up after %2 retries").arg(number).arg(mRetryCount[number - 1]));
        mConnectionLost = true;
        mEngineFailed = true;
    } else {
        mRetryCount[number - 1] = 0;
    }
    // The engine takes its next list before the quota record is written:
    // that write waits for the disk, and the record is whole before the
    // run's end all the same.
    const bool goesOn = !mIsBackupCancel && !mEngineFailed && startEngine(number);
    storeUsedQuota();
    if (!goesOn)
        finishWhenIdle();
}

// A failing engine is most often a server or tunnel briefly out of reach:
// it is sent its list again, first after ten seconds, then, while the
// failures go on, every two minutes, and ten seconds again for the last two
// tries. The other engine, already deep into its own retries, gets a fresh
// share of them when this one starts failing.
void KavoraClassicBackupDriver::scheduleRetry(int engine)
{
    int &count = mRetryCount[engine - 1];
    ++count;
    int &other = mRetryCount[2 - engine];
    if (count == 1 && other >= 10)
        other = 5;
    const int seconds = count >= 7 && count <= 19 ? 120 : 10;
    trace(QStringLiteral("Retrying Engine %1 with retyTime %2").arg(engine).arg(seconds));
    mRetryTimer[engine - 1].start(seconds * 1000);
}

void KavoraClassicBackupDriver::retryEngine(int engine)
{
    if (!mIsBackupRunning || mIsBackupCancel)
        return;
    if (mRetryCount[engine - 1] == 1)
        session(engine == 1 ? QStringLiteral("Retrying...") : QStringLiteral("Retrying...."));
    if (!runEngineOn(engine, mCurrentList[engine - 1]))
        finishWhenIdle();
}

// The account's quota record follows each engine's work, so that the
// application shows what is left while the run goes on and after it.
void KavoraClassicBackupDriver::storeUsedQuota() const
{
    QVariantMap figures = KVQuotaRecord::getQuotaDetailsForUser(mAccount);
    const double used = mUsedQuota + mTally.addedQuotaMegabytes();
    figures.insert(QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", used));
    if (!KVQuotaRecord::updateQuotaDetails(mAccount, figures))
        trace(QStringLiteral("the used quota of %1 (%2 MB) cannot be stored").arg(mAccount).arg(used));
}

bool KavoraClassicBackupDriver::busy(int engine) const
{
    return mEngineRuns[engine - 1] || mRetryTimer[engine - 1].isActive()
           || mMeasure[engine - 1] || mMeasureWaits[engine - 1];
}

void KavoraClassicBackupDriver::finishWhenIdle()
{
    if (mWalkDone && !busy(1) && !busy(2))
        finishRun();
}

bool KavoraClassicBackupDriver::isRunOf(const QString &account, const QString &profile) const
{
    return (mIsBackupRunning || mIsStarting) && account == mAccount && profile == mProfile;
}

// An account the server no longer serves fails every retry alike: the run
// ends at once with the reason, and the application is asked for what
// would mend it.
void KavoraClassicBackupDriver::endForAccountError(const KVAccountErrors::Finding &finding)
{
    if (!mAccountError.found() && finding.found()) {
        mAccountError = finding;
        trace(finding.message);
        session(finding.message);
        for (const QVariantMap &message : KVAccountErrors::messagesToApplication(finding))
            emit messageToUser(message, kProgressTag, mAccount, mProfile);
    }
    mEngineFailed = true;
    haltEngines();
}

void KavoraClassicBackupDriver::stopBackup()
{
    if (mIsStarting) {
        trace(QStringLiteral("stop requested while the run starts"));
        mIsBackupCancel = true;
        return;
    }
    if (!mIsBackupRunning)
        return;
    mIsBackupCancel = true;
    trace(QStringLiteral("stop requested"));
    haltEngines();
    // Once the cancel has settled, the dashboard hears the profile's schedule as it stands.
    ConnectedChannels::updatescheduler({{QStringLiteral("BackupType"), QStringLiteral("online")}, {QStringLiteral("UserName"), mAccount},
                                        {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}, {QStringLiteral("Profile"), mProfile}},
                                       8);
}

// The engines, their retries and the measurements of their next lists all
// end; the run finishes once the last of them has.
void KavoraClassicBackupDriver::haltEngines()
{
    if (mListWriter)
        mListWriter->stop();
    mThrottle->stop();
    mRetryTimer[0].stop();
    mRetryTimer[1].stop();
    mMeasureWaits = {};
    for (const std::unique_ptr<ChildProcess> &measure : mMeasure) {
        if (measure)
            measure->kill();
    }
    mEngineOne->stopProcess();
    mEngineTwo->stopProcess();
    finishWhenIdle();
}

// A paused run stops at its cut-off time too.
void KavoraClassicBackupDriver::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    if (!mIsBackupRunning || volume.isEmpty() || mEjectedVolumeSetForScheduleBackup.contains(volume))
        return;
    const QString root = QDir::cleanPath(volume);
    for (const QString &entry : std::as_const(mBackupSet)) {
        const QString path = QDir::cleanPath(entry);
        if (path == root || KVStringExtensions::isChildOfFolder(root, path)) {
            trace(QStringLiteral("the volume %1 of the set left during the run").arg(root));
            mEjectedVolumeSetForScheduleBackup.insert(volume);
            return;
        }
    }
}

// The profile's settings lie in its home: read with its rights only, and
// only on a machine that has a battery.
bool KavoraClassicBackupDriver::isBatteryLow() const
{
    const QVariantMap source = PowerEvents::firstPowerSource();
    if (source.isEmpty())
        return false;
    QVariantMap settings;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive())
            return false;
        settings = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"),
                                                          {UserDatabase::homeDirectoryForUser(mProfile)}))
                       .toMap()
                       .value(mAccount)
                       .toMap();
    }
    return KVLowBattery::isLow(settings, source);
}

void KavoraClassicBackupDriver::checkCutoff()
{
    if (mIsBackupRunning && !mIsBackupCancel && mBatteryBound && isBatteryLow()) {
        trace(QStringLiteral("stopped for low battery"));
        session(QStringLiteral("Backup operation has been cancelled due to low battery"));
        isBatteryBackupStopped = true;
        stopBackup();
        return;
    }
    const QDateTime cutoff = KVClassicCutoff::cutoffFor(mAccount);
    const QDateTime now = QDateTime::currentDateTime();
    const bool due = mCutoffChecks.isDue(cutoff, now);
    if (!mIsBackupRunning || mIsBackupCancel || !due)
        return;
    trace(QStringLiteral("stopped at the cut-off time %1").arg(cutoff.toString(QStringLiteral("hh:mm:ss"))));
    session(QStringLiteral("Backup stopped due to cut off"));
    mCutoffTime = cutoff;
    mIsCutoffBackup = true;
    stopBackup();
}

QList<QVariantMap> KavoraClassicBackupDriver::reconnectMessages(const QString &account) const
{
    if (!mIsBackupRunning || mIsBackupCancel || account != mAccount)
        return {};
    const bool paused = mThrottle->isPaused();
    QList<QVariantMap> messages;
    if (paused || !mProgressMsgTime.isValid())
        messages.append({{QStringLiteral("type"), QStringLiteral("Progress")},
                         {QStringLiteral("data"), QString()},
                         {QStringLiteral("operation"), QStringLiteral("IntBackup")},
                         {QStringLiteral("State"), QStringLiteral("Start")},
                         {QStringLiteral("UserName"), mAccount}});
    if (paused)
        messages.append({{QStringLiteral("type"), QStringLiteral("SetPauseState")}, {QStringLiteral("data"), QString()}});
    return messages;
}

bool KavoraClassicBackupDriver::pauseBackup()
{
    if (mIsStarting && !mIsBackupCancel) {
        mPauseAskedAtStart = true;
        return true;
    }
    if (!mIsBackupRunning || mIsBackupCancel || !mThrottle->pause())
        return false;
    trace(QStringLiteral("paused"));
    session(QStringLiteral("Backup paused"));
    emit messageToUser({{QStringLiteral("type"), QStringLiteral("SetPauseState")}, {QStringLiteral("data"), QString()}}, 7,
                       mAccount, mProfile);
    return true;
}

bool KavoraClassicBackupDriver::resumeBackup()
{
    if (mIsStarting)
        return std::exchange(mPauseAskedAtStart, false);
    if (!mIsBackupRunning || !mThrottle->resume())
        return false;
    trace(QStringLiteral("resumed"));
    session(QStringLiteral("Backup resumed"));
    emit messageToUser({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                        {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
                       8, mAccount, mProfile);
    return true;
}

void KavoraClassicBackupDriver::ownerLoggedOut(const QString &profile)
{
    if (!mIsBackupRunning || profile != mProfile)
        return;
    trace(QStringLiteral("%1 logged out: the run goes on").arg(profile));
    if (resumeBackup())
        trace(QStringLiteral("the paused run goes on, as nobody is left to resume it"));
    sendScheduledBackupStatus(QStringLiteral("Terminate"));
}

void KavoraClassicBackupDriver::ownerReturned(const QString &profile)
{
    if (!mIsBackupRunning || profile != mProfile)
        return;
    trace(QStringLiteral("%1 logged in again while the run goes on").arg(profile));
    sendScheduledBackupStatus(QStringLiteral("Start"));
}

void KavoraClassicBackupDriver::sendScheduledBackupStatus(const QString &message)
{
    emit messageToUser({{QStringLiteral("type"), QStringLiteral("ScheduledBackupStatus")},
                        {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), message}}}},
                       4, mAccount, mProfile);
}

void KavoraClassicBackupDriver::throttleChanged()
{
    mThrottle->refresh();
}

QString KavoraClassicBackupDriver::sessionText(int status) const
{
    if (mIsCutoffBackup)
        return QStringLiteral("Backup stopped at the cut-off time.");
    if (mIsBackupCancel)
        return QStringLiteral("Backup operation cancelled by user");
    if (mUnderMaintenance)
        return QStringLiteral("Backup operation stopped. Reason: Account is under maintenance");
    if (mConnectionLost)
        return QStringLiteral("Unable to continue backup operation. Reason: Connection to the server failed. Try later.");
    return status == Success ? QStringLiteral("Backup completed successfully")
           : status == PartialSuccess ? QStringLiteral("Backup completed successfully*.")
                                      : QStringLiteral("Backup failed.");
}

// Each file an engine could not send gets its line in the session log, once
// however often its list was sent; a file that is gone is no longer part of
// the set and is not counted. Each run's text is taken whole at its end, so
// no cap on what the session keeps undercounts the session's failures.
void KavoraClassicBackupDriver::reportFileErrors(const QString &runErrors)
{
    const QList<KVClassicErrors::FileError> fresh = mFailedFiles.takeRun(runErrors);
    mVerificationFailedCount = mFailedFiles.verificationFailures();
    const QString time = TRUtility::getSessionLogTime().toUpper();
    for (const KVClassicErrors::FileError &error : fresh) {
        if (error.counted)
            mTally.addFailures(1);
        if (!error.path.isEmpty())
            session(QStringLiteral("Error: [%1] %2%3").arg(time, error.path, error.reason));
    }
}

// The session's error text, as far as it was kept, goes to the trace once.
void KavoraClassicBackupDriver::traceRunErrors()
{
    if (!mRunErrors.trimmed().isEmpty())
        trace(QStringLiteral("ParseError :Complete error string %1").arg(mRunErrors.trimmed()));
    mRunErrors.clear();
}

// The daemon's session log closes each run, whichever way it ended, with
// the account's leaving, once.
void KavoraClassicBackupDriver::logoutStr()
{
    if (mAccount.isEmpty() || std::exchange(mLogoutWritten, true))
        return;
    TRBackupProgressLogger::progressLogger()->logDaemonSession(QStringLiteral("%1 has logged out").arg(mAccount), true);
}

namespace {

const QString kQuotaExceeded =
    QStringLiteral("You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");

} // namespace

// The run's set was cut to the account's remaining quota: the user reads why
// in the session log, the run's session file and its summary.
void KavoraClassicBackupDriver::writeQuotaExcededDetailsToLogSendnotification()
{
    if (std::exchange(isUpdatedquotaDetailsMsg, true) || KVDesktopNotices::isBusinessUser(mAccount) == 1)
        return;
    session(kQuotaExceeded);
    mTransferSummary += QLatin1Char('\n') + kQuotaExceeded;
}

// The server refused files at the account's hard limit.
void KavoraClassicBackupDriver::writeHardLimitDetailsToLogSendnotification()
{
    if (std::exchange(isUpdatedquotaDetailsMsg, true) || KVDesktopNotices::isBusinessUser(mAccount) == 1)
        return;
    const QString line = QStringLiteral("\nOne or more files could not be transferred. Reason: ") + kQuotaExceeded;
    session(line);
    mTransferSummary += line;
}

// The run stops with the server's reason: both engines end, and the run's
// end tells it (a maintenance, or an account the server does not take).
void KavoraClassicBackupDriver::stopForServer(KVClassicErrors::ServerStop stop)
{
    if (!mUnderMaintenance && !mIsUnauthorizedUser) {
        const bool maintenance = stop == KVClassicErrors::ServerStop::Maintenance;
        (maintenance ? mUnderMaintenance : mIsUnauthorizedUser) = true;
        const QString line = maintenance ? QStringLiteral("Account is under maintenance")
                                         : QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error. ");
        trace(line);
        session(line);
    }
    mEngineFailed = true;
    haltEngines();
}

void KavoraClassicBackupDriver::logFileTransferCounts()
{
    if (std::exchange(mTransferCountsWritten, true))
        return;
    KVClassicTransferCounts::Counts counts;
    counts.total = mTotalFileCount;
    counts.success = mTally.successCount();
    counts.inSync = mTally.inSyncCount();
    counts.failure = mTally.failureCount();
    counts.backedUpBytes = mTally.backedUpBytes();
    counts.verificationFailed = mVerificationFailedCount;
    KVClassicTransferCounts::Settings run;
    // The account's own entry of the daemon's settings, else the whole file.
    const QVariantMap preferences = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath()).toMap();
    const QVariantMap settings = preferences.value(mAccount).toMap().isEmpty() ? preferences : preferences.value(mAccount).toMap();
    run.twoLimits = settings.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool();
    run.inUseLimit = settings.value(QStringLiteral("BandwidthThrottleAutoPauseKey")).toString();
    run.idleLimit = settings.value(QStringLiteral("BandwidthThrottleForIdleKey")).toString();
    run.currentLimit = QString::number(mThrottle->value());
    // The driver backs up the older accounts, whose trash may hold a file
    // the account then counts as present.
    run.presentMayComeFromTrash = true;
    run.underMaintenance = mAccountError.found() && mAccountError.message.contains(QLatin1String("under maintenance"));
    run.excludedCount = mExcludedCount;
    run.drivesDisconnected = !mEjectedVolumeSetForScheduleBackup.isEmpty();
    const KVClassicTransferCounts::Lines lines = KVClassicTransferCounts::lines(counts, run);
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    for (const QString &line : lines.sessionLog)
        logger->logDaemonSession(line, true);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    for (const QString &line : lines.sessionFile)
        log->AppendOperationMessage(line);
    mTransferSummary = lines.summary.join(QLatin1Char('\n'));
}

void KavoraClassicBackupDriver::sendEndMail(int status, const QString &summary)
{
    KVClassicEndMail::Run run;
    run.profile = mProfile;
    run.scheduled = mScheduled;
    run.scheduleTime = mScheduleTime;
    run.status = mIsBackupCancel && !mIsCutoffBackup ? QStringLiteral("Cancelled")
                 : status == Success                 ? QStringLiteral("Success")
                 : status == PartialSuccess          ? QStringLiteral("Success*")
                                                     : QStringLiteral("Failure");
    run.summary = summary;
    run.started = mRunStarted;
    run.ended = QDateTime::currentDateTime();
    run.successCount = mTally.successCount();
    run.failureCount = mTally.failureCount();
    run.inSyncCount = mTally.inSyncCount();
    run.totalCount = mTotalFileCount;
    run.backedUpBytes = mTally.backedUpBytes();
    run.transferSummary = mTransferSummary;
    // The user's settings and the e-mail name the account as its folders do.
    KavoraUserData user = *mUser;
    user.setUserName(mAccount);
    // A quota notice is the run's one notice mail, and tells the quota; the
    // run's own records keep how it ended.
    KVClassicEndMail::Run mail = run;
    if (isUpdatedquotaDetailsMsg)
        mail.summary = kQuotaExceeded;
    KVClassicEndMail::send(user, mail);
    // A run skipped before it started has no session log to report.
    if (mIsBackupRunning)
        emit runReported(user, run);
}

void KavoraClassicBackupDriver::sendNotificationReports(const QString &statusMessage,
                                                        const QList<KVClassicEndNotice::Notice> &notices,
                                                        std::optional<int> mailStatus)
{
    trace(QStringLiteral("SendNotificationReports status : %1 CleanUpCalledOnce %2").arg(statusMessage).arg(int(isCleanUpCalledOnce)));
    if (std::exchange(mSentOnce, true))
        return;
    trace(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
              .arg(mScheduleTime.toString(Qt::ISODate), mUserFrequency));
    // The run's one round of notices is bracketed in the trace, so that what
    // its mail and notices wrote reads as theirs.
    trace(QStringLiteral("Start of sendNotificationReports KavoraDaemonController"));
    if (const int failures = mTally.failureCount(); failures != 0)
        trace(QStringLiteral("Failure Count: %1, Message: %2").arg(failures).arg(int(isFailureMessage)));
    if (mailStatus)
        sendEndMail(*mailStatus, statusMessage);
    emit endNotices(notices, mAccount, mProfile);
    trace(QStringLiteral("Exit of sendNotificationReports KavoraDaemonController"));
}

void KavoraClassicBackupDriver::finishRun()
{
    if (!mIsBackupRunning)
        return;
    traceRunErrors();
    // Files the quota left out count as failed already.
    const int unaccounted = mTotalFileCount - mTally.successCount() - mTally.inSyncCount() - mTally.failureCount();
    if (mEngineFailed || mIsBackupCancel) {
        mTally.addFailures(qMax(0, unaccounted));
        mTally.setConnectionError(mEngineFailed);
    }
    const bool stoppedByServer = mUnderMaintenance || mIsUnauthorizedUser;
    const int status = mIsBackupCancel || mAccountError.found() || stoppedByServer ? Failure : int(mTally.findOperationStatus());
    const QString summary = mAccountError.found() ? mAccountError.message
                            : mUnderMaintenance ? QStringLiteral("Backup operation stopped. Reason: Account is under maintenance")
                            : mIsUnauthorizedUser ? QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error. ")
                            : mIsCutoffBackup ? QStringLiteral("Backup stopped at the cut-off time")
                            : isBatteryBackupStopped ? QStringLiteral("Backup operation has been cancelled due to low battery")
                            : mIsBackupCancel ? QStringLiteral("Backup operation cancelled by the user")
                            : status == Success ? QStringLiteral("Backup completed successfully")
                            : status == PartialSuccess ? QStringLiteral("Backup completed successfully*.")
                                                       : QStringLiteral("Backup failed.");
    // The user's notice settings are read for this run before anyone hears
    // that it ended: a change made after the end is the next run's.
    KVClassicEndNotice::Outcome outcome{mIsBackupCancel && !mIsCutoffBackup, mConnectionLost, mTally.successCount(), mTally.failureCount(),
                                        mTally.inSyncCount(), mTotalFileCount, mIsCutoffBackup ? mCutoffTime : QDateTime(), mAccountError};
    outcome.message = mAccountError.found() ? mAccountError.message : summary;
    outcome.quotaLimited = mQuotaUsedUp;
    outcome.underMaintenance = mUnderMaintenance;
    outcome.unauthorised = mIsUnauthorizedUser;
    outcome.lowBattery = isBatteryBackupStopped;
    outcome.nextScheduled = KavoraScheduleLogsController::nextScheduledItemText();
    const QList<KVClassicEndNotice::Notice> notices = KVClassicEndNotice::notices(mAccount, mProfile, outcome);
    // The session log is whole before the trace says how the run ended:
    // whoever follows the trace for the end finds the run's last lines.
    logFileTransferCounts();
    if (mUnderMaintenance)
        mTransferSummary += QStringLiteral("\nAccount is under maintenance");
    else if (mIsUnauthorizedUser)
        mTransferSummary += QStringLiteral("\nUnable to continue the backup operation. Reason : Unexpected error. ");
    if (mQuotaUsedUp) {
        session(QStringLiteral("Some files were not backed up: the account's storage space is used up."));
        writeQuotaExcededDetailsToLogSendnotification();
    } else if (mHardLimitReached) {
        writeHardLimitDetailsToLogSendnotification();
    }
    session(sessionText(status));
    logoutStr();
    trace(QStringLiteral("%1 (files backed up %2, in sync %3, failed %4, total %5)")
              .arg(summary)
              .arg(mTally.successCount())
              .arg(mTally.inSyncCount())
              .arg(mTally.failureCount())
              .arg(mTotalFileCount));
    mThrottle->stop();
    KavoraStunnelClient::stop(KavoraStunnelClient::Backup, this);
    mCutoffTimer.stop();
    sendProgress(mIsCutoffBackup ? QStringLiteral("FailWithError") : mIsBackupCancel ? QStringLiteral("Cancel") : status == Failure ? QStringLiteral("FailWithError") : QStringLiteral("Success"),
                 QVariantMap{{QStringLiteral("Status"), summary},
                             {QStringLiteral("SuccessCount"), mTally.successCount()},
                             {QStringLiteral("InSyncCount"), mTally.inSyncCount()},
                             {QStringLiteral("FailureCount"), mTally.failureCount()},
                             {QStringLiteral("TotalFileCount"), mTotalFileCount}});
    isFailureMessage = mTally.failureCount() > 0 && mTotalFileCount > 0;
    // The notices follow the run's report, which makes the details log
    // their summary names.
    sendNotificationReports(summary, notices, status);
    isCleanUpCalledOnce = true;
    releaseRequiredDictionaryForBackup();
    emit backupFinished(status, summary);
}
