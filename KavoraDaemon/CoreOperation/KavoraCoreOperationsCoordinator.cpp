#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"

#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"
#include "KavoraDaemon/CoreOperation/KavoraInteractiveRestoreOperationController.h"
#include "KavoraDaemon/CoreOperation/KavoraIntercativeBackupOperationController.h"
#include "KavoraDaemon/OperationInputs/KavoraMainQueue.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Logging/ServiceJournal.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString KavoraCoreOperationsCoordinator::kWillSleepNotification = QStringLiteral("WillSleep");
const QString KavoraCoreOperationsCoordinator::kDidWakeNotification = QStringLiteral("DidWake");
const QString KavoraCoreOperationsCoordinator::kBackupKind = QStringLiteral("Backup");
const QString KavoraCoreOperationsCoordinator::kRestoreKind = QStringLiteral("Restore");

using namespace KavoraCoreOperationDetailsKeys;

namespace {

// The error text a manager leaves when the engines ran out of retries.
const QString kNetworkFailure = QStringLiteral("Connection Failed. Unable to connect to the server. Try later");

QString describe(const QVariantMap &details)
{
    return TRUtility::getJSONstringFromObject(details);
}

QString userOf(const QVariantMap &details)
{
    return details.value(kUserName).toString();
}

int operationTypeOf(const QVariantMap &details)
{
    return details.value(kOperationType).toInt();
}

// The user's start of that kind kept in starts ({user: {kind: details}}),
// taken out; empty when none is kept.
QVariantMap takeStart(QHash<QString, QVariantMap> &starts, const QString &user, const QString &kind)
{
    QVariantMap kept = starts.value(user);
    const QVariantMap details = kept.take(kind).toMap();
    if (kept.isEmpty())
        starts.remove(user);
    else
        starts.insert(user, kept);
    return details;
}

} // namespace

KavoraCoreOperationsCoordinator::KavoraCoreOperationsCoordinator()
    : mServices(std::make_shared<KavoraCoreOperationDaemonServices>())
{
}

KavoraCoreOperationsCoordinator::~KavoraCoreOperationsCoordinator() = default;

KavoraCoreOperationsCoordinator *KavoraCoreOperationsCoordinator::sharedCoordinator()
{
    static KavoraCoreOperationsCoordinator *const coordinator = new KavoraCoreOperationsCoordinator;
    return coordinator;
}

// ================= configuration

void KavoraCoreOperationsCoordinator::setDaemonController(KavoraDaemonController *controller)
{
    mDaemonController = controller;
}

KavoraDaemonController *KavoraCoreOperationsCoordinator::daemonController() const
{
    return mDaemonController;
}

void KavoraCoreOperationsCoordinator::setDaemonServices(std::shared_ptr<KavoraCoreOperationDaemonServices> services)
{
    QMutexLocker locker(&mLock);
    mServices = services ? std::move(services) : std::make_shared<KavoraCoreOperationDaemonServices>();
}

std::shared_ptr<KavoraCoreOperationDaemonServices> KavoraCoreOperationsCoordinator::daemonServices() const
{
    QMutexLocker locker(&mLock);
    return mServices;
}

void KavoraCoreOperationsCoordinator::setControllerFactory(ControllerFactory factory)
{
    QMutexLocker locker(&mLock);
    mControllerFactory = std::move(factory);
}

QString KavoraCoreOperationsCoordinator::getOpStringForOpType(int operationType)
{
    return operationType == 2 || operationType == 3 ? kRestoreKind : kBackupKind;
}

QString KavoraCoreOperationsCoordinator::startTypeName(int startType)
{
    switch (startType) {
    case 0:
        return QStringLiteral("InteractiveStartType");
    case 1:
        return QStringLiteral("ScheduleStartType");
    case 2:
        return QStringLiteral("Stova CDPStartType");
    case 3:
        return QStringLiteral("CDPDedupStartType");
    default:
        return QString();
    }
}

QString KavoraCoreOperationsCoordinator::currentJobsPath()
{
    return QFileInfo(TRLocalizedString(QStringLiteral("CurrentJobs"))).absoluteFilePath();
}

void KavoraCoreOperationsCoordinator::trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

// ================= slots

KavoraCoreOperationsCoordinator::Controller KavoraCoreOperationsCoordinator::slot(const QString &user,
                                                                                  const QString &kind) const
{
    QMutexLocker locker(&mLock);
    return userOperationControllers.value(user).value(kind);
}

bool KavoraCoreOperationsCoordinator::reserveSlot(const QString &user, const QString &kind, const Controller &controller)
{
    QMutexLocker locker(&mLock);
    QHash<QString, Controller> inner = userOperationControllers.value(user);
    if (mExiting || inner.value(kind))
        return false;
    inner.insert(kind, controller);
    userOperationControllers.insert(user, inner);
    return true;
}

void KavoraCoreOperationsCoordinator::clearSlot(const QString &user, const QString &kind, const Controller &controller)
{
    QMutexLocker locker(&mLock);
    QHash<QString, Controller> inner = userOperationControllers.value(user);
    if (inner.value(kind) != controller)
        return;
    inner.remove(kind);
    userOperationControllers.insert(user, inner);
}

KavoraCoreOperationsCoordinator::Controller KavoraCoreOperationsCoordinator::makeController(int operationType) const
{
    ControllerFactory factory;
    {
        QMutexLocker locker(&mLock);
        factory = mControllerFactory;
    }
    if (factory)
        return factory(operationType);
    if (getOpStringForOpType(operationType) == kRestoreKind)
        return std::make_shared<KavoraInteractiveRestoreOperationController>();
    return std::make_shared<KavoraIntercativeBackupOperationController>();
}

// ================= starts

void KavoraCoreOperationsCoordinator::startCoreOperationWithDetails(const QVariantMap &details, int startType)
{
    if (unsigned(startType) > 3)
        return;
    if (mExiting) {
        trace(QStringLiteral("Cannot start operation with details : %1 , as every operation is being stopped").arg(describe(details)));
        return;
    }
    trace(QStringLiteral("Start Core Operation with type: %1").arg(startTypeName(startType)));
    if (startType == 3) {
        startCDPInteractiveOperationWithOperationDetails(details);
        return;
    }
    // A backup stopped to start again (a changed set, for one) waits for its
    // restart: a user's own request then is answered that it is coming.
    const QString user = userOf(details);
    if (getOpStringForOpType(operationTypeOf(details)) == kBackupKind && pendingOperationForUser(user).contains(kBackupKind)) {
        trace(QStringLiteral("Skipping backup as backup is about to restart"));
        daemonServices()->backupWillRestartForUser(user, details.value(kProfileName).toString());
        return;
    }
    startInteractiveOperationWithOperationDetails(details);
}

void KavoraCoreOperationsCoordinator::startInteractiveOperationWithOperationDetails(const QVariantMap &details)
{
    const QString user = userOf(details);
    const int type = operationTypeOf(details);
    const QString kind = getOpStringForOpType(type);
    const Controller controller = makeController(type);
    if (!controller) {
        trace(QStringLiteral("Cannot start operation with details : %1 , as no controller runs operations of this type")
                  .arg(describe(details)));
        return;
    }
    // An operation that has told its end no longer counts as running: its
    // client may ask for the next the moment it hears of it, while the end's
    // logs are still being written; that start goes on once the operation
    // has left. A second backup waits a little for a running one; a second
    // restore is refused at once.
    bool reserved = reserveSlot(user, kind, controller);
    Holder holder = reserved ? Holder::None : keepForTheEndOfTheHolder(user, kind, details);
    if (!reserved && holder == Holder::None)
        reserved = reserveSlot(user, kind, controller);
    if (!reserved && holder == Holder::Running && kind == kBackupKind) {
        if (!waitForOperationToCompleteForUser(user, type))
            reserved = reserveSlot(user, kind, controller);
        // The wait may have seen the running one tell its end.
        if (!reserved && (holder = keepForTheEndOfTheHolder(user, kind, details)) == Holder::None)
            reserved = reserveSlot(user, kind, controller);
    }
    if (reserved) {
        beginOperation(controller, details);
        return;
    }
    if (holder == Holder::EndedAndKept) {
        trace(QStringLiteral("Operation with details : %1 starts once the ended operation has left").arg(describe(details)));
        return;
    }
    refuseStart(details);
}

void KavoraCoreOperationsCoordinator::refuseStart(const QVariantMap &details)
{
    trace(QStringLiteral("Cannot start operation with details : %1 , as already an operation exist").arg(describe(details)));
    // The asker hears of it: a client's own start left unanswered waits for
    // a run that never comes. The monitor's starts go as scheduled ones, and
    // the scheduler's own has no one to tell.
    const QString kind = getOpStringForOpType(operationTypeOf(details));
    if (details.value(kAskedByMonitor).toBool())
        daemonServices()->operationUnderwayForMonitor(userOf(details), details.value(kProfileName).toString(), kind);
    else if (details.value(kStartType).toInt() == KavoraOperationDataModel::Interactive)
        daemonServices()->operationUnderwayForUser(userOf(details), details.value(kProfileName).toString(), kind);
}

// Under the lock, as the removal of the holder is: a start kept here is
// found by the removal's hand-over, and a holder gone already is seen gone.
KavoraCoreOperationsCoordinator::Holder
KavoraCoreOperationsCoordinator::keepForTheEndOfTheHolder(const QString &user, const QString &kind, const QVariantMap &details)
{
    QMutexLocker locker(&mLock);
    const auto controllers = userOperationControllers.constFind(user);
    if (controllers == userOperationControllers.cend() || !controllers->contains(kind))
        return Holder::None;
    QVariantMap kept = startsAfterEnd.value(user);
    // One start waits for an end; a second is refused as one while it runs.
    if (mExiting || !hasToldItsEnd(user, kind) || kept.contains(kind))
        return Holder::Running;
    kept.insert(kind, details);
    startsAfterEnd.insert(user, kept);
    return Holder::EndedAndKept;
}

void KavoraCoreOperationsCoordinator::startTheOneKeptForTheEnd(const QString &user, const QString &kind)
{
    QVariantMap details;
    {
        QMutexLocker locker(&mLock);
        details = takeStart(startsAfterEnd, user, kind);
    }
    if (details.isEmpty())
        return;
    trace(QStringLiteral("Starting the operation asked for after the last one ended, with details : %1").arg(describe(details)));
    runOnMainQueue([this, details] { startInteractiveOperationWithOperationDetails(details); });
}

void KavoraCoreOperationsCoordinator::beginOperation(const Controller &controller, const QVariantMap &details)
{
    updateCurrentJobsFileWithDetails(details, true);
    controller->setCoordinator(this);
    trace(QStringLiteral("------------------Starting Operation With type %1-----------------------")
              .arg(KavoraOperationDataModel::detailedTypeName(details.value(kDetailedType).toInt())));
    ServiceJournal::say(QStringLiteral("Operation started: %1 (%2) for user %3, profile %4")
                            .arg(ServiceJournal::operationKind(details.value(kDetailedType).toInt()),
                                 ServiceJournal::startKind(details.value(kStartType).toInt()), userOf(details),
                                 details.value(kProfileName).toString()));
    controller->beginOperationWithDetails(details);
}

void KavoraCoreOperationsCoordinator::keepPending(const QString &user, const QString &kind, const QVariantMap &details)
{
    QMutexLocker locker(&mLock);
    if (!mExiting)
        pendingOperations.insert(user, QVariantMap{{kind, details}});
}

void KavoraCoreOperationsCoordinator::startCDPInteractiveOperationWithOperationDetails(const QVariantMap &details)
{
    const QString user = userOf(details);
    const QString kind = getOpStringForOpType(operationTypeOf(details));
    const Controller controller = makeController(0);
    if (controller && reserveSlot(user, kBackupKind, controller)) {
        // Only one backup of the user at a time, whatever the profile.
        trace(QStringLiteral("--------------------Initate CDP Timer backup for user: %1---------------------------").arg(user));
        beginOperation(controller, details);
        return;
    }
    if (!currentOperationDetailsForUser(user, 0, details.value(kProfileName).toString()).isEmpty()
        && !slot(user, kind)) {
        trace(QStringLiteral("Skipping CDP Timer backup as backup is running already"));
        return;
    }
    trace(QStringLiteral("Cannot start dedup cdp operation as already an operation for same user going"));
    QMutexLocker locker(&mLock);
    const QVariantMap pending = pendingOperations.value(user);
    if (!pending.isEmpty() && pending.firstKey() == kind) {
        trace(QStringLiteral("Not adding dedup cdp operation in pending operation as already an operation exist with same "
                             "user operation details %1 ")
                  .arg(describe(details)));
        return;
    }
    pendingOperations.insert(user, QVariantMap{{kind, details}});
    trace(QStringLiteral("Added dedup cdp operation in pending operation"));
}

void KavoraCoreOperationsCoordinator::startOperationOncePreviousCancelledOperationCompletesWithDetails(
    const QVariantMap &details)
{
    const QString user = userOf(details);
    const QString kind = getOpStringForOpType(operationTypeOf(details));
    if (!slot(user, kind)) {
        trace(QStringLiteral("Restarting Intercative backup operation as previous one cancelled with data %1")
                  .arg(describe(details)));
        startInteractiveOperationWithOperationDetails(details);
        return;
    }
    trace(QStringLiteral("Cannot restart Intercative backup operation as previous backup still not complemeted So adding "
                         "into pending operation with data %1")
              .arg(describe(details)));
    keepPending(user, kind, details);
}

// ================= requests on a running operation

// A request names the account and the profile it acts for: the account's
// running operation of that type is the one asked for only when it runs
// for that profile (two users may hold one account). The daemon's own
// requests that name no profile act on the account's operation whatever
// its profile.
KavoraCoreOperationsCoordinator::Controller
KavoraCoreOperationsCoordinator::requestedController(const QVariantMap &details, const char *request) const
{
    const Controller controller = getOperationControllerForUser(userOf(details), operationTypeOf(details));
    const QString profile = details.value(kProfileName).toString();
    if (controller && !profile.isEmpty() && controller->profileName() != profile) {
        trace(QStringLiteral("Ignored the %1 request of account %2 profile %3: its operation runs for profile %4")
                  .arg(QLatin1String(request), userOf(details), profile, controller->profileName()));
        return nullptr;
    }
    return controller;
}

void KavoraCoreOperationsCoordinator::stopCoreOperationWithDetails(const QVariantMap &details)
{
    if (const Controller controller = requestedController(details, "stop"))
        controller->cancelOperationWithDetails(details);
}

void KavoraCoreOperationsCoordinator::pauseResumeCoreOperationWithPauseState(int pauseState, const QVariantMap &details,
                                                                             int)
{
    if (const Controller controller = requestedController(details, pauseState == 1 ? "pause" : "resume"))
        controller->pauseResumeOperationWithPauseState(pauseState, details);
}

void KavoraCoreOperationsCoordinator::bandwidthChangedForCoreOperationWithDetails(const QVariantMap &details, int)
{
    if (const Controller controller = requestedController(details, "bandwidth"))
        controller->bandwidthThrottleChanged();
}

void KavoraCoreOperationsCoordinator::updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation()
{
    for (const Controller &controller : getAllBackupOperationController())
        controller->bandwidthThrottleChanged();
}

// Stops every running operation as a stop request would, drops the pending
// starts, refuses new ones while it waits for the operations and their
// threads to end: the process must never exit under a running operation.
bool KavoraCoreOperationsCoordinator::stopAllOperationsAndWait(int timeoutMsecs)
{
    {
        QMutexLocker locker(&mLock);
        mExiting = true;
        pendingOperations.clear();
        startsAfterEnd.clear();
    }
    QList<Controller> running = getAllOperationController();
    if (running.isEmpty() && mLeaving == 0 && DetachedThreads::running() == 0) {
        mExiting = false;
        return true;
    }
    trace(QStringLiteral("Stopping %1 running operation(s) before the daemon exits").arg(running.size()));
    for (const Controller &controller : std::as_const(running))
        controller->cancelOperationWithDetails({});
    running.clear(); // the controllers go when their operations end
    const bool ended = DetachedThreads::waitForAll(timeoutMsecs,
                                                   [this] { return getAllOperationController().isEmpty() && mLeaving == 0; });
    if (!ended)
        trace(QStringLiteral("Operations still running after the wait for their end"));
    mExiting = false;
    return ended;
}

// ================= completion

void KavoraCoreOperationsCoordinator::operationCompletedWithOperationType(int operationType, const QString &user)
{
    releaseLeftOperation(operationLeftWithOperationType(operationType, user));
}

KavoraCoreOperationsCoordinator::Controller
KavoraCoreOperationsCoordinator::operationLeftWithOperationType(int operationType, const QString &user)
{
    const QString kind = getOpStringForOpType(operationType);
    {
        // This runs on the operation's own queue: the reference taken here
        // must go before the slot's, so that the controller's last reference
        // always goes on the release thread, never on the queue it would
        // wait for.
        const Controller controller = slot(user, kind);
        handleSoftLinkMarker(controller, user);
        if (controller)
            journalEnd(*controller, user);
    }
    removeJobFromCurrentJobWithOperationType(operationType, user);
    Controller left = removeOperationControllerForUser(user, kind);
    checkForAnyPendingOperationForUser(user, operationType);
    startTheOneKeptForTheEnd(user, kind);
    return left;
}

void KavoraCoreOperationsCoordinator::releaseLeftOperation(Controller controller)
{
    if (!controller)
        return;
    // The scheduler is free for its next job only now: until the left run's
    // follow-up (its pause mark, power-off or sleep) is done, a scheduled
    // start would run under it and have the follow-up taken for its own.
    if (controller->opModelData()->operationStartType() == 1)
        daemonServices()->resetSchedulerFlagOnScheduleOperationCompletion();
    // Handed to the release thread before the count drops: the daemon's
    // exit waits for both, and sees one of them until the controller goes.
    releaseLater(std::move(controller));
    --mLeaving;
}

std::unique_lock<std::mutex> KavoraCoreOperationsCoordinator::lockRunEnd(const QString &user, const QString &kind)
{
    std::shared_ptr<std::mutex> lock;
    {
        QMutexLocker locker(&mLock);
        std::shared_ptr<std::mutex> &kept = mRunEndLocks[user + QLatin1Char('/') + kind];
        if (!kept)
            kept = std::make_shared<std::mutex>();
        lock = kept;
    }
    // The mutex outlives the wait: entries are never removed.
    return std::unique_lock<std::mutex>(*lock);
}

void KavoraCoreOperationsCoordinator::journalEnd(const KavoraCoreOperationMainController &controller, const QString &user)
{
    const auto model = controller.opModelData();
    QString outcome;
    switch (model->operationCurrentState()) {
    case KavoraOperationDataModel::Completed:
        outcome = QStringLiteral("completed");
        break;
    case KavoraOperationDataModel::Stopped:
        outcome = QStringLiteral("stopped");
        break;
    case KavoraOperationDataModel::Failed:
        outcome = QStringLiteral("failed");
        break;
    default:
        outcome = QStringLiteral("ended");
        break;
    }
    const QString error = controller.operationErrorDescription();
    if (!error.isEmpty())
        outcome += QStringLiteral(": ") + error;
    ServiceJournal::say(QStringLiteral("Operation ended: %1 for user %2, profile %3, %4")
                            .arg(ServiceJournal::operationKind(model->operationDetailedType()), user, controller.profileName(), outcome));
}

void KavoraCoreOperationsCoordinator::handleSoftLinkMarker(const Controller &controller, const QString &user)
{
    const QString marker = TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}) + QStringLiteral("/tempSoftLink.plist");
    const QVariantMap values = PropertyList::readFile(marker).toMap();
    if (values.value(QStringLiteral("isSoftLinkPresent")).toLongLong() == 0)
        return;
    if (controller && controller->operationErrorDescription() == TRLocalizedString(kNetworkFailure))
        trace(QStringLiteral("---------Received Network retry for user: %1----------").arg(user));
    else if (controller)
        daemonServices()->recreateRepoDBPostBackupCompletionWithProfile(controller->profileName());
    QFile::remove(marker);
}

void KavoraCoreOperationsCoordinator::processPreScheduleOperationCompletionWithData(const QVariantMap &data)
{
    daemonServices()->resetSchedulerPlistAfterScheduleOperationWithDetails(data);
}

void KavoraCoreOperationsCoordinator::scheduleOperationCompletedWithData(const QVariantMap &data)
{
    daemonServices()->scheduleOperationCompletedWithDetails(data);
}

void KavoraCoreOperationsCoordinator::removeJobFromCurrentJobWithOperationType(int operationType, const QString &user)
{
    const Controller controller = getOperationControllerForUser(user, operationType);
    if (!controller || !controller->takeCurrentJobsEntry())
        return;
    updateCurrentJobsFileWithDetails(
        {{kUserName, user}, {kDetailedType, controller->opModelData()->operationDetailedType()}}, false);
}

KavoraCoreOperationsCoordinator::Controller KavoraCoreOperationsCoordinator::removeOperationControllerForUser(const QString &user,
                                                                                                          const QString &kind)
{
    Controller controller;
    {
        QMutexLocker locker(&mLock);
        QHash<QString, Controller> inner = userOperationControllers.value(user);
        controller = inner.take(kind);
        userOperationControllers.insert(user, inner);
        // Counted as it leaves the map, under the same lock: the daemon's
        // exit sees the run or its leaving, never neither.
        if (controller)
            ++mLeaving;
    }
    {
        std::lock_guard removal(mRemovalMutex);
        ++mRemovals;
    }
    mRemoval.notify_all();
    // Said once it is so: a client that reads it may start the next one.
    trace(QStringLiteral("---------Operation: %1 Completed and removed from controller for user: %2----------").arg(kind, user));
    if (controller && kind == kBackupKind && controller->OperationDetailedType() == 0)
        mergeJournalAfterOnlineBackup(user, controller->profileName());
    if (controller && kind == kBackupKind
        && controller->opModelData()->operationStartType() == KavoraOperationDataModel::Continuous) {
        const bool failed = controller->opModelData()->operationCurrentState() == KavoraOperationDataModel::Failed;
        daemonServices()->continuousBackupEnded(user, controller->profileName(), failed);
    }
    return controller;
}

void KavoraCoreOperationsCoordinator::mergeJournalAfterOnlineBackup(const QString &user, const QString &profile)
{
    const auto services = daemonServices();
    if (services->typeOfUser(user) != 0)
        services->mergeContinuousBackupChangesAfterBackup(user, profile);
}

void KavoraCoreOperationsCoordinator::checkForAnyPendingOperationForUser(const QString &user, int operationType)
{
    const QString kind = getOpStringForOpType(operationType);
    QVariantMap details;
    {
        QMutexLocker locker(&mLock);
        details = takeStart(pendingOperations, user, kind);
    }
    if (details.isEmpty())
        return;
    trace(QStringLiteral("check For Any Pending Operation Fo rUser : Starting Intercative Backup as previous Intercative "
                         "backup stopped  for detail : %1")
              .arg(describe(details)));
    runOnMainQueue([this, details] {
        if (details.value(kStartType).toInt() == 3)
            startCDPInteractiveOperationWithOperationDetails(details);
        else
            startInteractiveOperationWithOperationDetails(details);
    });
}

// Looked at in place: a reference taken here could be the controller's last,
// and a controller goes on a release thread of its own.
bool KavoraCoreOperationsCoordinator::controllerAnswers(const QString &user, const QString &kind,
                                                        const std::function<bool(const KavoraCoreOperationMainController &)> &asked) const
{
    QMutexLocker locker(&mLock);
    const auto controllers = userOperationControllers.constFind(user);
    if (controllers == userOperationControllers.cend())
        return false;
    const auto running = controllers->constFind(kind);
    return running != controllers->cend() && *running && asked(**running);
}

bool KavoraCoreOperationsCoordinator::hasToldItsEnd(const QString &user, const QString &kind) const
{
    return controllerAnswers(user, kind, [](const KavoraCoreOperationMainController &controller) { return controller.hasLeftCurrentJobs(); });
}

// Up to three poll intervals, as before; but the wait ends as soon as the
// running operation has left (a backup asked for right after the last one
// told its end would otherwise lose a whole interval).
bool KavoraCoreOperationsCoordinator::waitForOperationToCompleteForUser(const QString &user, int operationType)
{
    const auto deadline = std::chrono::steady_clock::now() + 3 * std::chrono::milliseconds(mPollIntervalMsecs.load());
    quint64 seen = 0;
    {
        std::lock_guard lock(mRemovalMutex);
        seen = mRemovals;
    }
    // The look-up takes mLock, so it runs without mRemovalMutex held; a
    // removal in between has moved the count on and is not missed.
    while (doesOperationExistForUser(user, operationType)) {
        std::unique_lock lock(mRemovalMutex);
        if (!mRemoval.wait_until(lock, deadline, [&] { return mRemovals != seen; })) {
            lock.unlock();
            return doesOperationExistForUser(user, operationType);
        }
        seen = mRemovals;
    }
    return false;
}

void KavoraCoreOperationsCoordinator::runOnMainQueue(std::function<void()> work)
{
    KavoraMainQueue::async(std::move(work));
}

// A controller reports its completion from deep inside its own operation
// (an engine pool's queue): it is released on a thread of its own, which
// waits for that queue to come to rest.
void KavoraCoreOperationsCoordinator::releaseLater(Controller controller)
{
    if (controller)
        DetachedThreads::start([finished = std::move(controller)]() mutable { finished.reset(); });
}

// ================= running-jobs file

void KavoraCoreOperationsCoordinator::updateCurrentJobsFileWithDetails(const QVariantMap &details, bool shouldAdd)
{
    QMutexLocker locker(&mLock);
    const QString path = currentJobsPath();
    QVariantMap jobs = PropertyList::readFile(path).toMap();
    const QString user = userOf(details);
    // Another shape under the user (an older kind of session) gives way.
    QVariantList records = jobs.value(user).toList();
    // The classic jobs share the file: each record of one names its job
    // type, and a removal takes only the record of its own kind, a classic
    // job's by its type and profile.
    const QString classicJob = details.value(kClassicJobType).toString();
    const QString profile = details.value(kProfileName).toString();
    if (shouldAdd) {
        QVariantMap record{{kProfileName, profile},
                           {kDetailedType, details.value(kDetailedType).toInt()},
                           {kStartType, details.value(kStartType).toInt()},
                           {kOperationType, details.value(kOperationType).toInt()}};
        if (!classicJob.isEmpty())
            record.insert(kClassicJobType, classicJob);
        records.append(record);
    } else {
        const int detailed = details.value(kDetailedType).toInt();
        for (qsizetype index = 0; index < records.size(); ++index) {
            const QVariantMap entry = records.at(index).toMap();
            const int recorded = entry.value(kDetailedType).toInt();
            const bool same = classicJob.isEmpty()
                                  ? !entry.contains(kClassicJobType) && (recorded == detailed || (detailed == 9 && recorded == 8))
                                  : entry.value(kClassicJobType).toString() == classicJob
                                        && entry.value(kProfileName).toString() == profile;
            if (same) {
                records.removeAt(index);
                break;
            }
        }
    }
    if (records.isEmpty())
        jobs.remove(user);
    else
        jobs.insert(user, records);
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    // The list names every profile's jobs: it is root's alone, and each
    // user's programs read her own part of it. It tells what this process
    // runs now, which a machine that lost its power no longer runs: it is
    // replaced whole but not synced, a wait on a busy disk at each run's
    // start and end for nothing a restart would use.
    if (PropertyList::writeWorkingFile(path, jobs)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)
        && !PerUserRecord::writeParts(path, currentJobsParts(jobs), false))
        trace(QStringLiteral("The users' parts of the running-jobs list %1 could not all be written").arg(path));
}

QHash<uid_t, QByteArray> KavoraCoreOperationsCoordinator::currentJobsParts(const QVariantMap &jobs)
{
    QHash<uid_t, QVariantMap> own;
    for (auto account = jobs.cbegin(); account != jobs.cend(); ++account) {
        for (const QVariant &entry : account.value().toList()) {
            uid_t uid = 0;
            if (!UserDatabase::userIds(entry.toMap().value(kProfileName).toString(), &uid, nullptr))
                continue;
            QVariantMap &part = own[uid];
            QVariantList records = part.value(account.key()).toList();
            records.append(entry);
            part.insert(account.key(), records);
        }
    }
    QHash<uid_t, QByteArray> parts;
    for (auto part = own.cbegin(); part != own.cend(); ++part)
        parts.insert(part.key(), PropertyList::toXml(part.value()));
    return parts;
}

// ================= questions

KavoraCoreOperationsCoordinator::Controller
KavoraCoreOperationsCoordinator::getOperationControllerForUser(const QString &user, int operationType) const
{
    return slot(user, getOpStringForOpType(operationType));
}

bool KavoraCoreOperationsCoordinator::doesOperationExistForUser(const QString &user, int operationType) const
{
    return getOperationControllerForUser(user, operationType) != nullptr;
}

bool KavoraCoreOperationsCoordinator::doesOperationExistForUser(const QString &user, int operationType,
                                                                const QString &profile) const
{
    const Controller controller = getOperationControllerForUser(user, operationType);
    return controller && controller->profileName() == profile;
}

bool KavoraCoreOperationsCoordinator::doesOperationExistForUser(const QString &user, int operationType, int startType,
                                                                const QString &profile) const
{
    const Controller controller = getOperationControllerForUser(user, operationType);
    return controller && controller->opModelData()->operationStartType() == startType
           && controller->profileName() == profile;
}

// The record's type tells a local backup from an online one, which share a
// controller kind.
static bool runsAs(const KavoraCoreOperationMainController &controller, int operationType)
{
    return controller.opModelData()->operationType() == operationType;
}

bool KavoraCoreOperationsCoordinator::isOperationRunning(const QString &user, int operationType) const
{
    return controllerAnswers(user, getOpStringForOpType(operationType), [operationType](const KavoraCoreOperationMainController &controller) {
        return runsAs(controller, operationType);
    });
}

bool KavoraCoreOperationsCoordinator::isOperationUnderway(const QString &user, int operationType) const
{
    return controllerAnswers(user, getOpStringForOpType(operationType), [operationType](const KavoraCoreOperationMainController &controller) {
        return runsAs(controller, operationType) && !controller.hasLeftCurrentJobs();
    });
}

QVariantMap KavoraCoreOperationsCoordinator::currentOperationDetailsForUser(const QString &user, int operationType,
                                                                            const QString &profile) const
{
    const Controller controller = getOperationControllerForUser(user, operationType);
    if (!controller || controller->profileName() != profile)
        return {};
    return {{kDetailedType, controller->OperationDetailedType()}};
}

QVariantMap KavoraCoreOperationsCoordinator::getDetailsOfOngoingOperationForUser(const QString &user,
                                                                                 int operationType) const
{
    const Controller controller = getOperationControllerForUser(user, operationType);
    if (!controller)
        return {};
    return {{QStringLiteral("profile"), controller->profileName()},
            {QStringLiteral("startType"), controller->opModelData()->operationStartType()},
            {QStringLiteral("detailedType"), controller->OperationDetailedType()}};
}

KavoraCoreOperationsCoordinator::Controller KavoraCoreOperationsCoordinator::getBackupOpControllerForUser(
    const QString &user, const QString &profile) const
{
    const Controller controller = slot(user, kBackupKind);
    return controller && controller->profileName() == profile ? controller : nullptr;
}

QList<KavoraCoreOperationsCoordinator::Controller> KavoraCoreOperationsCoordinator::getAllBackupOperationController() const
{
    QMutexLocker locker(&mLock);
    QList<Controller> controllers;
    for (const auto &inner : userOperationControllers)
        if (const Controller controller = inner.value(kBackupKind))
            controllers.append(controller);
    return controllers;
}

QList<KavoraCoreOperationsCoordinator::Controller> KavoraCoreOperationsCoordinator::getAllOperationController() const
{
    QMutexLocker locker(&mLock);
    QList<Controller> controllers;
    for (const auto &inner : userOperationControllers)
        for (const QString &kind : {kBackupKind, kRestoreKind})
            if (const Controller controller = inner.value(kind))
                controllers.append(controller);
    return controllers;
}

QVariantMap KavoraCoreOperationsCoordinator::pendingOperationForUser(const QString &user) const
{
    QMutexLocker locker(&mLock);
    return pendingOperations.value(user);
}

// ================= sleep and wake

void KavoraCoreOperationsCoordinator::manageSystemSleepForCoreOperationsForNotification(const QString &notificationName)
{
    const auto services = daemonServices();
    if (notificationName == kWillSleepNotification) {
        if (services->shouldPreventSystemSleepForOngoingScheduleOperation() || shouldPreventSleepForOngoingInteractiveOperation())
            return;
        services->wakeSystemForUpcomingScheduleOperation();
    } else if (notificationName == kDidWakeNotification) {
        services->resetScheduledSleep();
    }
}

bool KavoraCoreOperationsCoordinator::shouldPreventSleepForOngoingInteractiveOperation()
{
    for (const Controller &controller : getAllBackupOperationController()) {
        const QString settingsPath = TRLocalizedPath(QStringLiteral("ApplicationUserDefault"),
                                                     {UserDatabase::homeDirectoryForUser(controller->profileName())});
        const QVariantMap settings = PropertyList::readFile(settingsPath).toMap().value(controller->userName()).toMap();
        if (!settings.value(QStringLiteral("SleepWakeupModeKey")).toBool())
            continue;
        const bool scheduled = didWakeSystemOnDate(QDateTime::currentDateTimeUtc().addSecs(40));
        trace(QStringLiteral("Waking system due to ongoing interactive backup operation %1").arg(int(scheduled)));
        return true;
    }
    return false;
}

// The machine's real-time clock wakes it: its alarm is cleared, then set.
bool KavoraCoreOperationsCoordinator::didWakeSystemOnDate(const QDateTime &date)
{
    const QString alarm = KavoraRoot::path(QStringLiteral("/sys/class/rtc/rtc0/wakealarm"));
    if (!QFileInfo::exists(alarm))
        return false;
    for (const QByteArray &value : {QByteArray("0"), QByteArray::number(date.toSecsSinceEpoch())}) {
        QFile file(alarm);
        if (!file.open(QIODevice::WriteOnly) || file.write(value) != value.size())
            return false;
    }
    return true;
}
