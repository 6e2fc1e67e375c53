// Entry points of remote management that the start-up starts and the power
// and reachability observers call; they do nothing yet. The daemon's side of
// a device take-over is here.
#include "KavoraDaemonController.h"

#include "DaemonTrace.h"
#include "KVProfileAccess.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "UserDS.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using DaemonTrace::daemonTrace;

void KavoraDaemonController::pushDeviceInfoAndPullAllSettingsOnBucketAdoption(const QString &user, const QString &profile)
{
    const QString path = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RemoteManageAdoptDetails"), {homeOf(profile), user}));
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (user.isEmpty() || !access.isKnownUser())
        return;
    // The file lies in the user's home: it is read and removed with the
    // user's rights, and only a plain file of the user's own (or root's) is
    // believed.
    QVariantMap details;
    {
        const KVProfileAccess::Scope scope(access);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return;
        if (!S_ISREG(status.st_mode) || (status.st_uid != access.uid() && status.st_uid != 0)) {
            daemonTrace(QStringLiteral("RemoteManageAdoptDetails of %1 ignored: not a file of the profile").arg(profile));
            return;
        }
        details = PropertyList::readFile(path).toMap();
    }
    // Telling the dashboard that the device has a new computer, and pulling
    // the old computer's sets, settings and schedules from it, do nothing
    // yet: the remote-management session comes later.
    if (details.value(QStringLiteral("isPropogationSkip")).toInt() != 0) {
        daemonTrace(QStringLiteral("Adopt machine setting skipped."));
    } else {
        daemonTrace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(user, profile));
        cancelAllServerDBDownloadOperationForUserName(user);
        UserDS::userDsObject()->setShouldRecreateAccountDB(true);
        initiateAccountServerOperationWithUsername(user, profile);
        if (!TRUtility::isRepoDBDownloadedForUser(user)) {
            UserDS::userDsObject()->setShouldRecreateRepoDB(true);
            initiateRepoServerOperationWithUsername(user, profile);
        }
    }
    {
        const KVProfileAccess::Scope scope(access);
        QFile::remove(path);
    }
    daemonTrace(QStringLiteral("RemoteManageAdoptDetails file removed for  \t\t\tUser: %1 Profile: %2").arg(user, profile));
}

void KavoraDaemonController::startRemoteManage()
{
}

void KavoraDaemonController::startAdminChannel()
{
}

void KavoraDaemonController::receiveWakeNotification()
{
}

void KavoraDaemonController::receiveSleepNotification()
{
}

void KavoraDaemonController::networkReachability(const QVariantMap &)
{
}
