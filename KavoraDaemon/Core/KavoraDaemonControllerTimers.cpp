// The daemon's timer threads, the update check, the uninstaller copy and the
// daily local-backup size report. Each thread body runs on its own thread
// (started by the start-up) and puts a repeating timer on it; the first tick
// comes one interval later.
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "KavoraDaemon/Foundations/KVUpdatePackage.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDatabase.h"
#include "CommonSources/StovaLib/ShellTask.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <unistd.h>

using DaemonTrace::daemonTrace;

namespace {

constexpr int kUpdateCheckIntervalMs = 30 * 1000;
constexpr int kStopTransferIntervalMs = 5 * 1000;
constexpr qint64 kLocalBackupReportAgainSecs = 864000;

// The update check's interval: 30 seconds unless the daemon's settings ask
// for another ("UpdateCheckIntervalSeconds", 1 or more).
int updateCheckIntervalMs()
{
    const int seconds = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                            .toMap()
                            .value(QStringLiteral("UpdateCheckIntervalSeconds"))
                            .toInt();
    return seconds >= 1 ? seconds * 1000 : kUpdateCheckIntervalMs;
}

// A helper program of the installation: the copy in the root folder, taken
// from the program's resources when it is missing (or always, when fresh).
QString helperProgram(const QString &rootFolder, const QString &name, bool fresh)
{
    const QString copy = rootFolder + QLatin1Char('/') + name;
    if (fresh)
        QFile::remove(copy);
    if (!QFileInfo::exists(copy))
        QFile::copy(TRLocalizedString(QStringLiteral("ApplicationResourcesFolderPath")) + QLatin1Char('/') + name, copy);
    return copy;
}

// Makes installable a link to the verified package; false, with a trace
// line, when it cannot be made.
bool linkVerifiedPackage(const QString &verified, const QString &installable)
{
    QFile::remove(installable);
    if (::link(QFile::encodeName(verified).constData(), QFile::encodeName(installable).constData()) == 0)
        return true;
    daemonTrace(QStringLiteral("Update package not installed: %1 cannot be linked to %2 (%3)")
                    .arg(installable, verified, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

// Starts a helper and leaves it to run on its own.
void startHelper(const QStringList &arguments)
{
    QString error;
    if (!ShellTask::executeShellCommandAsynchronously(arguments, &error))
        daemonTrace(QStringLiteral("Could not start %1: %2").arg(arguments.value(0), error));
}

} // namespace

void KavoraDaemonController::startCheckForUpdateTimer()
{
    mTimerThreads.repeat(KVDaemonTimerThreads::UpdateCheck, updateCheckIntervalMs(), [this] { checkForUpdate(); });
}

void KavoraDaemonController::checkForStopTransferTimer()
{
    mTimerThreads.repeat(KVDaemonTimerThreads::StopTransfer, kStopTransferIntervalMs, [this] { checkForStopTransfer(); });
}

void KavoraDaemonController::startPeriodicCleanupTimer()
{
    mTimerThreads.repeat(KVDaemonTimerThreads::PeriodicCleanup, KavoraSchedulerDaemonLink::periodicCleanupIntervalMsecs(),
                         [this] { performPeriodicCleanupOperation(); });
}

// One tick of the update check, with the periodic enumeration of
// deduplicated accounts. While the daemon knows no account, the login
// details (written by a login the daemon did not hear of) are taken again
// one interval later, on the main thread where start-up took them.
void KavoraDaemonController::checkForUpdate()
{
    const QString order = applicationFilePathRoot() + QStringLiteral("/checkfile.plist");
    const QVariantMap details = PropertyList::readFile(order).toMap();
    if (QFileInfo::exists(order)
        && (details.value(QStringLiteral("InstallType")).toString() != QLatin1String("SilentInstall")
            || canProceedSilentInstalation()))
        installUpdate(order, details);
    if (guserName.get().isEmpty() || gKavoraUserName().isEmpty()) {
        const QString console = getConsoleUserName();
        const QVariantMap login =
            PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {homeOf(console)})).toMap();
        if (!login.isEmpty())
            QMetaObject::invokeMethod(this, [this, login, console] {
                QTimer::singleShot(updateCheckIntervalMs(), this, [this, login, console] {
                    setUserData(login, console);
                    daemonTrace(QStringLiteral("Account taken again from the login details: %1").arg(gKavoraUserName()));
                });
            }, Qt::QueuedConnection);
    }
    // Her file's sign-in the service did not answer for is asked again on
    // these rounds, each after its own growing wait.
    KVHeldAccountStarts::shared().askAgainWhenDue();
    if (checkKillForUninstall())
        return;
    mIsStovaUser = QFileInfo::exists(pathForApplicationFile(110));
    checkForEnumeration();
}

// A silent installation restarts the daemon, so it waits while a backup or
// restore of any profile runs. Each profile's runs are those of the accounts
// root's record holds for her Linux user; her sign-in file, which lies in
// her home, names the account she signed in to last: it adds the spelling
// of that account she signed in with (a run goes by the spelling its
// request gave), never another account.
bool KavoraDaemonController::canProceedSilentInstalation() const
{
    if (isKavoraApplictionRunning())
        return false;
    const QHash<QString, QString> profiles = homeDirProfile();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        const QString &profile = it.value();
        QVariantMap login;
        {
            const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
            if (scope.isActive())
                login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {it.key()})).toMap();
        }
        const QString named = login.value(QStringLiteral("KavoraUsername")).toString();
        QStringList accounts;
        if (signedInToFileAccount(profile, named, QStringLiteral("the silent installation's check")))
            accounts << named;
        uid_t uid = 0;
        if (UserDatabase::userIds(profile, &uid, nullptr))
            for (const QString &held : KVChannelAccounts::accountsOf(uid))
                if (!accounts.contains(held))
                    accounts << held;
        for (const QString &account : accounts)
            if (KavoraDaemonControllerCoreOperations::shared()->doesBackupRestoreOperationExistForUser(account, profile))
                return false;
    }
    return true;
}

// Carries out an installation order. The downloaded package (the order's
// "SetupName" in the root folder) must carry a valid signature of the
// update key and be a Debian package of the product; otherwise nothing
// runs, the user is told and the order goes.
void KavoraDaemonController::installUpdate(const QString &order, const QVariantMap &details)
{
    QFile::remove(order);
    const QString root = applicationFilePathRoot();
    const QString package = details.value(QStringLiteral("SetupName")).toString();
    QString reason;
    if (package.isEmpty()) {
        daemonTrace(QStringLiteral("SetupName not found in update config file"));
        reason = QStringLiteral("the order names no package");
    } else if (!TRUtility::isSafeFileName(package)) {
        reason = QStringLiteral("the package name is not a file name");
    }
    const QString packagePath = root + QLatin1Char('/') + package;
    if (!reason.isEmpty() || !KVUpdatePackage::verify(packagePath, KVUpdatePackage::signingKey(), &reason)
        || !KVUpdatePackage::isProductPackage(packagePath, &reason)
        || !KVUpdatePackage::isNewerThan(packagePath, QCoreApplication::applicationVersion(), &reason)) {
        daemonTrace(QStringLiteral("Update package %1 refused: %2").arg(package, reason));
        KVDesktopNotices::send(getConsoleUserName(),
                               {{QStringLiteral("ScheduledType"), QStringLiteral("Update")},
                                {QStringLiteral("ErrorMessage"),
                                 QStringLiteral("The downloaded update could not be verified and was not installed.")}});
        return;
    }
    const bool silent = details.value(QStringLiteral("InstallType")).toString() == QLatin1String("SilentInstall");
    const QString productName = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    if (silent)
        startHelper({helperProgram(root, QStringLiteral("launchApp"), true), root, productName});
    AtomicFile::write(root + QStringLiteral("/autoLaunchCheckfile.txt"), "0");
    const QString name = applicationName();
    const QString setupName =
        name == QLatin1String("Kavora") || name == QLatin1String("Travine") ? name : package;
    // The installer is handed only the setup name: when that is the
    // product's, the package it installs is "<setup name>.deb", a link to
    // the very file verified here.
    if (setupName != package && !linkVerifiedPackage(packagePath, root + QLatin1Char('/') + setupName + QStringLiteral(".deb")))
        return;
    daemonTrace(QStringLiteral("Update package %1 verified; installing %2").arg(package, setupName));
    if (silent) {
        // The users' monitors cannot write root's folder: the marker of an
        // installation under way is root's own, and tells a monitor started
        // by the new version that the update it announced is done.
        AtomicFile::write(root + QStringLiteral("/silentInstall.txt"), QByteArray());
        sendUpdateProgress();
    }
    startHelper({helperProgram(root, QStringLiteral("installApp"), false), root,
                 QString(productName).remove(QLatin1Char(' ')), setupName});
}

// An uninstall order with "KILLDAEMON" ends the daemon after the log
// clean-up; it removes nothing outside the daemon's own log files.
bool KavoraDaemonController::checkKillForUninstall()
{
    const QString order = applicationFilePathUninstall();
    if (!PropertyList::readFile(order).toMap().value(QStringLiteral("KILLDAEMON")).toBool())
        return false;
    killPreviousTravineSchRsyncExcutables();
    daemonTrace(QStringLiteral("cleanupLogFiles2"));
    cleanupLogFiles();
    QFile::remove(order);
    QMetaObject::invokeMethod(this, [this] { terminateDaemon(0); }, Qt::QueuedConnection);
    return true;
}

// Once per process: the uninstaller of the program's resources is copied
// afresh into "UninstallerSupport" of the root folder, so that it is still
// there when the program's own files are gone.
void KavoraDaemonController::moveKavoraAppUninstaller()
{
    static std::once_flag copied;
    std::call_once(copied, [this] {
        const QString folder = applicationFilePathRoot() + QStringLiteral("/UninstallerSupport");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString uninstaller =
            TRLocalizedString(QStringLiteral("ApplicationResourcesFolderPath")) + QStringLiteral("/KavoraUninstaller");
        const QString copy = folder + QStringLiteral("/KavoraUninstaller");
        if (QFileInfo::exists(uninstaller) && !QFileInfo::exists(copy))
            QFile::copy(uninstaller, copy);
    });
}

// Daily: the console profile's local backup is measured and reported again
// once ten days have passed since the stamp (written at start-up and by a
// failed report); an unreadable stamp counts as long ago.
void KavoraDaemonController::uploadLocalBackupQuota()
{
    daemonTrace(QStringLiteral("uploadLocalBackupQuota called"));
    QFile stampFile(TRLocalizedString(QStringLiteral("LocalBackupUsedSpace")));
    const QDateTime stamp = QDateTime::fromString(
        stampFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(stampFile.readAll()).trimmed() : QString(),
        QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    const qint64 seconds = stamp.isValid() ? stamp.secsTo(QDateTime::currentDateTime()) : std::numeric_limits<qint64>::max();
    if (seconds < kLocalBackupReportAgainSecs)
        return;
    daemonTrace(QStringLiteral("timeInterval %1").arg(double(seconds), 0, 'f', 6));
    if (const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices())
        services->uploadLocalBackupQuotaForUser(QString(), getConsoleUserName());
}
