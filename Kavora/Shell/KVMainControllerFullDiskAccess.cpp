// Whether the backup set can be read: the application checks the set's
// items with the desktop user's rights, the daemon with the rights it takes
// for the profile. While either finds items it cannot read, the backup
// page's window lists them and the daemon is asked again every few seconds,
// so that the window closes by itself once the user has been given access
// or has taken the items out of the set.
#include "Kavora/Shell/KVMainController.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/FullDiskAccessWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Platform/FileReadability.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"

#include <QTimer>

namespace {

// The checks repeat for this long after a sign-in.
constexpr qint64 kCheckingPeriodSecs = 300;

} // namespace

bool KVMainController::isKavoraFullDiskAccess()
{
    mUnreadableByApplication.clear();
    for (const QString &item : BackupSetFiles::readArray(mBackupViewController->backupSetFilePath())) {
        if (!FileReadability::canBeRead(item))
            mUnreadableByApplication << item;
    }
    return mUnreadableByApplication.isEmpty();
}

void KVMainController::openFDAURL()
{
    if (!mBackupViewController->fullDiskAccessWindow() || !mBackupViewController->fullDiskAccessWindow()->isVisible())
        mBackupViewController->setForcefullyClosedFDAWindow(false);
    shouldCheckFullDiskAccess();
}

void KVMainController::shouldCheckFullDiskAccess()
{
    if (!mIsLoginCompleted)
        return;
    if (isKavoraFullDiskAccess())
        sendFullDiskAccess();
    else {
        mTabViewController->showFDAControlsOnTabView(true);
        mBackupViewController->presentFullDiskAccessWindow(mUnreadableByApplication);
    }
}

void KVMainController::startFullDiskTimer(double interval)
{
    stopFullDiskTimer();
    // Outside the period after a sign-in (a set change, a check asked for
    // again) the repeated asking is bounded the same way from its start:
    // each round has the daemon look at every item of the set.
    if (!maxLimitForFDATimer.isValid())
        maxLimitForFDATimer = QDateTime::currentDateTime();
    mFullDiskAccessTimer = new QTimer(this);
    connect(mFullDiskAccessTimer, &QTimer::timeout, this, &KVMainController::sendFullDiskAccess);
    mFullDiskAccessTimer->start(int(interval * 1000));
}

void KVMainController::stopFullDiskTimer()
{
    if (!mFullDiskAccessTimer)
        return;
    delete mFullDiskAccessTimer;
    mFullDiskAccessTimer = nullptr;
    KVAppTrace::log(QStringLiteral("---Stoped FullDiskAccess Timer---"));
}

bool KVMainController::isFullDiskTimerRunning() const
{
    return mFullDiskAccessTimer != nullptr;
}

void KVMainController::sendFullDiskAccess()
{
    if (maxLimitForFDATimer.isValid() && maxLimitForFDATimer.secsTo(QDateTime::currentDateTime()) > kCheckingPeriodSecs) {
        maxLimitForFDATimer = QDateTime();
        stopFullDiskTimer();
        return;
    }
    KVAppTrace::log(QStringLiteral("Sent FullDiskAccess message Drive to Daemon"));
    const QStringList set = BackupSetFiles::readArray(mBackupViewController->backupSetFilePath());
    const QVariantMap data{{QStringLiteral("profileName"), KVAppUser::profileName()},
                           {QStringLiteral("kavoraUserName"), mAccountUserName},
                           {QStringLiteral("paths"), set}};
    sendData({{QStringLiteral("type"), QStringLiteral("FullDiskAccess")}, {QStringLiteral("data"), data}});
}

void KVMainController::checkDaemonFullDiskAccess(const QVariantMap &answer)
{
    KVAppTrace::log(QStringLiteral("Daemon FullDiskAccess :: %1 %2")
                        .arg(answer.value(QStringLiteral("IsDaemonFullDiskAccess")).toString(),
                             answer.value(QStringLiteral("UnreadableItems")).toStringList().join(QLatin1Char(','))));
    const bool daemonReads = answer.value(QStringLiteral("IsDaemonFullDiskAccess")).toString() == QLatin1String("YES");
    const bool applicationReads = isKavoraFullDiskAccess();
    if (daemonReads && applicationReads) {
        maxLimitForFDATimer = QDateTime();
        mBackupViewController->closeFullDiskAccessWindow();
        mTabViewController->showFDAControlsOnTabView(false);
        return;
    }
    mTabViewController->showFDAControlsOnTabView(true);
    QStringList unreadable = mUnreadableByApplication + answer.value(QStringLiteral("UnreadableItems")).toStringList();
    unreadable.removeDuplicates();
    mBackupViewController->presentFullDiskAccessWindow(unreadable);
}
