#include "KavoraDaemon/RemoteSession/RemoteDashboardProgress.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QMutex>
#include <QTimer>

namespace {

constexpr int kPreparingSeconds = 10;
constexpr double kProgressSeconds = 5.0;

QString recordText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The operations whose progress a browser that comes late is shown.
QMutex &runningLock()
{
    static QMutex lock;
    return lock;
}

QList<std::weak_ptr<RemoteDashboardProgress>> &running()
{
    static QList<std::weak_ptr<RemoteDashboardProgress>> operations;
    return operations;
}

} // namespace

std::shared_ptr<RemoteDashboardProgress> RemoteDashboardProgress::create(const QString &profile, const QString &userName,
                                                                         int operationType)
{
    auto *progress = new RemoteDashboardProgress(profile, userName, operationType);
    progress->moveToThread(DashboardNetwork::thread());
    std::shared_ptr<RemoteDashboardProgress> shared(progress, [](RemoteDashboardProgress *released) {
        QMetaObject::invokeMethod(released, [released] { delete released; }, Qt::QueuedConnection);
    });
    QMutexLocker lock(&runningLock());
    running().removeIf([](const std::weak_ptr<RemoteDashboardProgress> &operation) { return operation.expired(); });
    running().append(shared);
    return shared;
}

void RemoteDashboardProgress::resendProgressOfRunningOperations(const QString &profile, const QString &userName)
{
    QMutexLocker lock(&runningLock());
    for (const std::weak_ptr<RemoteDashboardProgress> &operation : std::as_const(running())) {
        const std::shared_ptr<RemoteDashboardProgress> progress = operation.lock();
        if (progress && progress->mProfile == profile && progress->mUserName.compare(userName, Qt::CaseInsensitive) == 0)
            QMetaObject::invokeMethod(progress.get(), [progress] { progress->resend(); }, Qt::QueuedConnection);
    }
}

void RemoteDashboardProgress::resend()
{
    if (!mLastItem.isEmpty())
        enqueue(mLastItem, false);
}

RemoteDashboardProgress::RemoteDashboardProgress(const QString &profile, const QString &userName, int operationType)
    : mProfile(profile), mUserName(userName), mOperationType(operationType)
{
}

void RemoteDashboardProgress::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

// ---------------------------------------------------------------- items

QString RemoteDashboardProgress::transferType(const QString &transferMode)
{
    if (transferMode == QLatin1String("[Full Restore]") || transferMode == QLatin1String("[Full Backup]")
        || transferMode == QLatin1String("Full"))
        return QStringLiteral("1");
    if (transferMode == QLatin1String("[Incremental Restore]") || transferMode == QLatin1String("[Incremental Backup]")
        || transferMode == QLatin1String("INCREMENTAL"))
        return QStringLiteral("2");
    if (transferMode == QLatin1String("[Sync File]"))
        return QStringLiteral("4");
    return {};
}

RemoteDashboardProgress::Values RemoteDashboardProgress::item(const QString &description, const QVariantMap &progress,
                                                               bool webSocket, bool enumCompleted) const
{
    const bool backup = mOperationType == 0 || mOperationType == 1;
    const QString set = (mOperationType == 0 ? QStringLiteral("Default BackupSet_%1") : QStringLiteral("LocalBackupSet_%1")).arg(mProfile);
    const bool moving = !progress.isEmpty();
    // The WebSocket form gives the file's size in bytes, and no percentage
    // until the lists of files are complete.
    const QVariant size = webSocket && moving ? progress.value(QStringLiteral("fileSizeInBytes")) : QVariant(recordText(progress, "Remotefilesize"));
    const QString percentage = webSocket && moving && !enumCompleted ? QStringLiteral("0") : recordText(progress, "RemotePercentage");
    return {{QStringLiteral("desc"), description},
            {QStringLiteral("fname"), recordText(progress, "filename")},
            {QStringLiteral("type"), moving ? transferType(recordText(progress, "tansferMode")) : QString()},
            {QStringLiteral("fsize"), size},
            {QStringLiteral("cumsize"), recordText(progress, "RemoteCumulativeSize")},
            {QStringLiteral("totrfsize"), recordText(progress, "RemoteTotalSize")},
            {QStringLiteral("trfrate"), recordText(progress, "RemoteTransferSpeed")},
            {QStringLiteral("totpers"), percentage},
            {QStringLiteral("telapse"), recordText(progress, "elapsedtime")},
            {QStringLiteral("tleft"), recordText(progress, "estimatedTime")},
            {QStringLiteral("bckstart"), QStringLiteral("0")},
            {QStringLiteral("opType"), backup ? QStringLiteral("Backup") : QStringLiteral("Restore")},
            {QStringLiteral("username"), mUserName},
            {QStringLiteral("prgtype"), backup ? QStringLiteral("1") : QStringLiteral("3")},
            {QStringLiteral("backedupFilesCount"), recordText(progress, "dedupCompletedFiles")},
            {QStringLiteral("remainingFilesCount"), recordText(progress, "dedupRemainingFiles")},
            {QStringLiteral("bkpSetName"), set}};
}

QString RemoteDashboardProgress::itemText(const Values &values)
{
    QList<std::pair<QString, QString>> texts;
    for (const auto &[key, value] : values)
        texts.append({key, value.toString()});
    return DashboardItem::item(texts);
}

RemoteDashboardProgress::Values RemoteDashboardProgress::preparingItem() const
{
    return item(QStringLiteral("MSG_PREP_FILE_LIST"), {});
}

RemoteDashboardProgress::Values RemoteDashboardProgress::progressItem(const QVariantMap &progress, bool webSocket, bool enumCompleted) const
{
    return item(QString(), progress, webSocket, enumCompleted);
}

RemoteDashboardProgress::Values RemoteDashboardProgress::stopItem() const
{
    return item(QStringLiteral("?stop"), {});
}

// ---------------------------------------------------------------- sending

bool RemoteDashboardProgress::enqueue(const Values &values, bool replace)
{
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(mProfile);
    // The profile's hub may serve another account after a switch.
    if (!hub || hub->userName().compare(mUserName, Qt::CaseInsensitive) != 0)
        return false;
    mLastItem = values;
    if (hub->followsPollingFlow()) {
        hub->enqueueProgressItem(itemText(values), replace);
        return true;
    }
    QVariantMap dictionary;
    for (const auto &[key, value] : values)
        dictionary.insert(key, value);
    hub->pushProgressDictionary(dictionary);
    return true;
}

void RemoteDashboardProgress::startPreparing()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            mLastUpdate = QDateTime::currentMSecsSinceEpoch();
            mLastPercentage = 0;
            sendPreparing();
            mPreparing = new QTimer(this);
            connect(mPreparing, &QTimer::timeout, this, &RemoteDashboardProgress::sendPreparing);
            mPreparing->start(kPreparingSeconds * 1000);
        },
        Qt::QueuedConnection);
}

void RemoteDashboardProgress::sendPreparing()
{
    if (mPreparingDone) {
        if (mPreparing)
            mPreparing->stop();
        return;
    }
    if (!enqueue(preparingItem(), false))
        trace(QStringLiteral("Pushing progress data Connected chanel not found"));
}

bool RemoteDashboardProgress::isTooSoon(qint64 now) const
{
    const qint64 last = mLastUpdate;
    return last >= 0 && double(now - last) / 1000.0 <= kProgressSeconds;
}

void RemoteDashboardProgress::sendProgress(const QVariantMap &progress, bool enumCompleted)
{
    // A run reports every file, and nearly all come within the pause after
    // the item last shown: those are dropped here, on the caller's thread,
    // rather than each queued to the dashboard's thread to be dropped there.
    if (isTooSoon(QDateTime::currentMSecsSinceEpoch()) && recordText(progress, "RemotePercentage").toDouble() >= mLastPercentage)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, progress, enumCompleted] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const double current = recordText(progress, "RemotePercentage").toDouble();
            if (isTooSoon(now) || current < mLastPercentage) {
                if (mLastPercentage > current)
                    trace(QStringLiteral("Push try 2 failed "));
                return;
            }
            const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(mProfile);
            const bool webSocket = hub && !hub->followsPollingFlow();
            mLastUpdate = now;
            // Before the lists are complete the WebSocket form shows no
            // percentage, so the next one passes whatever it is.
            mLastPercentage = webSocket && !enumCompleted ? 0 : current;
            // The first item of moving files ends the preparing phase and
            // replaces the preparing items still waiting.
            const bool first = !mPreparingDone.exchange(true);
            enqueue(progressItem(progress, webSocket, enumCompleted), first);
        },
        Qt::QueuedConnection);
}

void RemoteDashboardProgress::complete()
{
    mPreparingDone = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mPreparing)
                mPreparing->stop();
            if (!enqueue(stopItem(), true))
                trace(QStringLiteral("Push Conchannel not found "));
        },
        Qt::QueuedConnection);
}
