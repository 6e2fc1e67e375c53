#include "RemoteDashboardProgress.h"

#include "ConnectedChannels.h"
#include "DashboardItem.h"
#include "DashboardNetwork.h"
#include "TRBackupProgressLogger.h"

#include <QTimer>

namespace {

constexpr int kPreparingSeconds = 10;
constexpr double kProgressSeconds = 5.0;

QString recordText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

std::shared_ptr<RemoteDashboardProgress> RemoteDashboardProgress::create(const QString &profile, const QString &userName,
                                                                         int operationType)
{
    auto *progress = new RemoteDashboardProgress(profile, userName, operationType);
    progress->moveToThread(DashboardNetwork::thread());
    return std::shared_ptr<RemoteDashboardProgress>(progress, [](RemoteDashboardProgress *released) {
        QMetaObject::invokeMethod(released, [released] { delete released; }, Qt::QueuedConnection);
    });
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

QString RemoteDashboardProgress::item(const QString &description, const QVariantMap &progress) const
{
    const bool backup = mOperationType == 0 || mOperationType == 1;
    const QString set = (mOperationType == 0 ? QStringLiteral("Default BackupSet_%1") : QStringLiteral("LocalBackupSet_%1")).arg(mProfile);
    const bool moving = !progress.isEmpty();
    return DashboardItem::item({{QStringLiteral("desc"), description},
                                {QStringLiteral("fname"), recordText(progress, "filename")},
                                {QStringLiteral("type"), moving ? transferType(recordText(progress, "tansferMode")) : QString()},
                                {QStringLiteral("fsize"), recordText(progress, "Remotefilesize")},
                                {QStringLiteral("cumsize"), recordText(progress, "RemoteCumulativeSize")},
                                {QStringLiteral("totrfsize"), recordText(progress, "RemoteTotalSize")},
                                {QStringLiteral("trfrate"), recordText(progress, "RemoteTransferSpeed")},
                                {QStringLiteral("totpers"), recordText(progress, "RemotePercentage")},
                                {QStringLiteral("telapse"), recordText(progress, "elapsedtime")},
                                {QStringLiteral("tleft"), recordText(progress, "estimatedTime")},
                                {QStringLiteral("bckstart"), QStringLiteral("0")},
                                {QStringLiteral("opType"), backup ? QStringLiteral("Backup") : QStringLiteral("Restore")},
                                {QStringLiteral("username"), mUserName},
                                {QStringLiteral("prgtype"), backup ? QStringLiteral("1") : QStringLiteral("3")},
                                {QStringLiteral("backedupFilesCount"), recordText(progress, "dedupCompletedFiles")},
                                {QStringLiteral("remainingFilesCount"), recordText(progress, "dedupRemainingFiles")},
                                {QStringLiteral("bkpSetName"), set}});
}

QString RemoteDashboardProgress::preparingItem() const
{
    return item(QStringLiteral("MSG_PREP_FILE_LIST"), {});
}

QString RemoteDashboardProgress::progressItem(const QVariantMap &progress) const
{
    return item(QString(), progress);
}

QString RemoteDashboardProgress::stopItem() const
{
    return item(QStringLiteral("?stop"), {});
}

// ---------------------------------------------------------------- sending

bool RemoteDashboardProgress::enqueue(const QString &text, bool replace) const
{
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(mProfile);
    // The profile's hub may serve another account after a switch.
    if (!hub || hub->userName().compare(mUserName, Qt::CaseInsensitive) != 0)
        return false;
    hub->enqueueProgressItem(text, replace);
    return true;
}

void RemoteDashboardProgress::startPreparing()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            mLastUpdate = QDateTime::currentDateTimeUtc();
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

void RemoteDashboardProgress::sendProgress(const QVariantMap &progress)
{
    QMetaObject::invokeMethod(
        this,
        [this, progress] {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const double current = recordText(progress, "RemotePercentage").toDouble();
            const double elapsed = mLastUpdate.isValid() ? mLastUpdate.msecsTo(now) / 1000.0 : kProgressSeconds + 1;
            if (elapsed <= kProgressSeconds || current < mLastPercentage) {
                if (mLastPercentage > current)
                    trace(QStringLiteral("Push try 2 failed "));
                return;
            }
            mLastUpdate = now;
            mLastPercentage = current;
            // The first item of moving files ends the preparing phase and
            // replaces the preparing items still waiting.
            const bool first = !mPreparingDone.exchange(true);
            enqueue(progressItem(progress), first);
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
