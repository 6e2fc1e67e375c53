/*
 * Keeps what the fakes are told so that a test can read it back afterwards. The controller stores
 * the request and the cancel and pause calls without carrying anything out, the registry sorts
 * messages by the sendData overload used, and the manager delegate keeps the completion results.
 * Only the registry's lists are guarded by a mutex; the other records are plain members.
 */
#include "tests/KavoraDaemon/CoreOperation/Road/RoadTestSupport.h"

void FakeOperationController::beginOperationWithDetails(const QVariantMap &details)
{
    begun = details;
    // A key absent from the map gives an empty string here and 0 for the numbers below, so a
    // partial request is accepted without an error.
    mProfileName = details.value(QStringLiteral("profileName")).toString();
    mOperationType = details.value(QStringLiteral("operationType")).toInt();
    mOperationDetailedType = details.value(QStringLiteral("operationDetailedType")).toInt();
    mUserObject->setUserName(details.value(QStringLiteral("userName")).toString());
    mOpModelData->setOperationType(mOperationType);
    mOpModelData->setOperationDetailedType(mOperationDetailedType);
    mOpModelData->setOperationStartType(details.value(QStringLiteral("operationStartType")).toInt());
}

void FakeOperationController::cancelOperationWithDetails(const QVariantMap &details)
{
    cancels.append(details);
}

void FakeOperationController::pauseResumeOperationWithPauseState(qint64 pauseState, const QVariantMap &)
{
    pauseStates.append(pauseState);
}

void RecordingRegistry::sendData(const QVariantMap &message, long, const QString &)
{
    QMutexLocker locker(&mLock);
    mMonitorMessages.append(message);
}

// The overload with a user name fills the client list, the one without it the monitor list.
void RecordingRegistry::sendData(const QVariantMap &message, long, const QString &, const QString &)
{
    QMutexLocker locker(&mLock);
    mClientMessages.append(message);
}

QList<QVariantMap> RecordingRegistry::clientMessages() const
{
    QMutexLocker locker(&mLock);
    // The copy is made before the locker is destroyed, so the caller can walk it while other
    // threads go on appending.
    return mClientMessages;
}

QList<QVariantMap> RecordingRegistry::monitorMessages() const
{
    QMutexLocker locker(&mLock);
    return mMonitorMessages;
}

QList<QVariantMap> RecordingRegistry::progressOfType(int progressType) const
{
    // Reads through clientMessages() instead of holding mLock here: a QMutex is not recursive, and
    // locking it twice on one thread would deadlock.
    QList<QVariantMap> found;
    for (const QVariantMap &message : clientMessages())
        if (message.value(QStringLiteral("type")) == QLatin1String("operationProgress")
            && message.value(QStringLiteral("progressType")).toInt() == progressType)
            found.append(message);
    return found;
}

void RecordingManagerDelegate::operationDidCompleteWithStatus(int status, const QVariantMap &data)
{
    statuses.append(status);
    lastStatusData = data;
}

QVariantMap operationDetails(const QString &user, const QString &profile, int operationType, int startType,
                             int detailedType)
{
    return {{QStringLiteral("userName"), user},
            {QStringLiteral("profileName"), profile},
            {QStringLiteral("operationType"), operationType},
            {QStringLiteral("operationStartType"), startType},
            {QStringLiteral("operationDetailedType"), detailedType},
            {QStringLiteral("serverType"), 0}};
}
