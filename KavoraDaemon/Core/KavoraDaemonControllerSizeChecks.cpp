// Background sizes of the set lists: every 5 seconds the daemon looks at the
// size-flag file of each kind (online, local); when it names an account, the
// items of that account's size list still shown "--" are sized by the
// background calculator of the kind, with the console user's rights. Each
// result goes into the size lists and, as a "BackupsetSize" frame, to the
// console profile's application of that account; the pass's end reaches the
// dashboard's watching browsers as well.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using DaemonTrace::daemonTrace;

namespace {

const QString kSizePassRunning = QStringLiteral(".progress");
constexpr qint64 kSizePassGapSeconds = 5;

QString readSizeFlag(const QString &path)
{
    QFile flag(path);
    return flag.open(QIODevice::ReadOnly) ? QString::fromUtf8(flag.readAll()).trimmed() : QString();
}

// The flag files are the daemon's own (never writable by others); a failed
// write is tried again at once, three attempts in all.
bool writeSizeFlag(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (AtomicFile::write(path, text.toUtf8()))
            return true;
    }
    daemonTrace(QStringLiteral("Size flag could not be written: %1").arg(path));
    return false;
}

const QString kNetworkDriveSizeList = QStringLiteral("NetworkDriveSize.plist");

QString sizeListPath(bool local, const QString &home, const QString &user)
{
    return TRLocalizedPath(local ? QStringLiteral("LocalBackupsetSizePath") : QStringLiteral("BackupsetSizePath"),
                           {home, user});
}

QString networkDriveSizeListPath(const QString &home, const QString &user)
{
    const QString details = TRLocalizedPath(QStringLiteral("NewOnlineBackupsetSizePath"), {home, user});
    return QFileInfo(details).dir().filePath(kNetworkDriveSizeList);
}

QVariantMap readSizeList(const KVProfileAccess &access, const QString &path)
{
    const KVProfileAccess::Scope scope(access);
    return scope.isActive() ? PropertyList::readFile(path).toMap() : QVariantMap();
}

// One sized item into the lists the application shows: its size as text in
// the size list and, for the online set, size, count and readability in the
// detailed list (for the local set its readability in the local status
// list). Items no longer in the size list are left out.
void writeSizedItem(const KVProfileAccess &access, bool local, const QString &home, const QString &user,
                    const QString &listPath, const QVariantMap &item)
{
    const QString path = item.value(QStringLiteral("path")).toString();
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive() || path.isEmpty())
        return;
    QVariantMap sizes = PropertyList::readFile(listPath).toMap();
    if (!sizes.contains(path))
        return;
    sizes.insert(path, QString::number(item.value(QStringLiteral("size")).toLongLong()));
    PropertyList::writeFile(listPath, sizes);
    if (local) {
        // The local page marks an item the daemon could not read.
        const QString statusPath = TRLocalizedPath(QStringLiteral("NewLocalBackupsetSizePath"), {home, user});
        QVariantMap status = PropertyList::readFile(statusPath).toMap();
        status.removeIf([&](const QVariantMap::iterator &it) { return !sizes.contains(it.key()); });
        status.insert(path, QVariantMap{{QStringLiteral("fileStatus"), item.value(QStringLiteral("fileStatus"), true).toBool()}});
        PropertyList::writeFile(statusPath, status);
        return;
    }
    const QString detailsPath = TRLocalizedPath(QStringLiteral("NewOnlineBackupsetSizePath"), {home, user});
    QVariantMap details = PropertyList::readFile(detailsPath).toMap();
    details.insert(path, QVariantMap{{QStringLiteral("fileSize"), item.value(QStringLiteral("size")).toLongLong()},
                                     {QStringLiteral("fileCount"), item.value(QStringLiteral("count")).toLongLong()},
                                     {QStringLiteral("fileStatus"), item.value(QStringLiteral("fileStatus"), true).toBool()}});
    PropertyList::writeFile(detailsPath, details);
}

} // namespace

void KavoraDaemonController::checkForStopTransfer()
{
    backupSetDidChange(false);
    backupSetDidChange(true);
}

void KavoraDaemonController::backupSetDidChange(bool isLocal)
{
    const auto calculator = backgroundSizeCalculator(isLocal);
    const auto receiver = isLocal ? mLocalSizeResultReceiver : mOnlineSizeResultReceiver;
    if (!calculator || !receiver)
        return;
    const QString flagPath = calculator->sizeFlagFilePath();
    const QString flag = readSizeFlag(flagPath);
    if (flag.isEmpty()) {
        if (calculator->isCalculatingSize())
            calculator->setShouldStopSizeCalculation(true);
        return;
    }
    if (flag.endsWith(kSizePassRunning))
        return;
    const QString user = flag;
    const QString console = getConsoleUserName();
    const QString home = homeOf(console);
    const KVProfileAccess access = KVProfileAccess::forUser(console);
    const QString listPath = backgroundSizeListPath(isLocal, console, user);
    const QVariantMap list = readSizeList(access, listPath);
    QStringList paths;
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        if (receiver->shouldCalculateSizeForUIDisplay() || it.value().toString() == TRSizeCalculationDelegate::kNotSizedYet)
            paths.append(it.key());
    }
    if (paths.isEmpty()) {
        unscheduleSizeCalculation(isLocal);
        return;
    }
    std::optional<QDateTime> &previous = mPreviousSizeCalculatedTime[isLocal ? 1 : 0];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (previous) {
        const qint64 since = previous->secsTo(now);
        previous.reset();
        if (since < kSizePassGapSeconds)
            return;
    }
    // A calculator still ending an earlier pass takes no new one: this check
    // stops it, a later one starts the pass.
    if (calculator->isCalculatingSize() || calculator->isBackupSetSizeCalculationGoingOn()) {
        calculator->setShouldStopSizeCalculation(true);
        return;
    }
    if (!writeSizeFlag(flagPath, user + kSizePassRunning))
        return;
    const QSet<QString> passItems(paths.cbegin(), paths.cend());
    receiver->setRecipient(user, console, [this, access, isLocal, home, user, console, flagPath, listPath,
                                           passItems](const QVariantMap &frame) {
        const QVariantMap data = frame.value(QStringLiteral("data")).toMap();
        const bool item = data.value(QStringLiteral("state")).toString() == QLatin1String("InProgress");
        if (item)
            writeSizedItem(access, isLocal, home, user, listPath, data);
        sendTCPToClientSpecifiedProfileWithData(frame, 100, console, user);
        if (!item)
            ConnectedChannels::updateBackupSetSizeDetailsForBackupType(!isLocal, user, console, data);
        if (item || readSizeFlag(flagPath) != user + kSizePassRunning)
            return;
        // Items added while the pass ran are wanted next, and so are those
        // a stopped pass did not reach (the daemon's exit, a change of the
        // set): a lowered flag would leave them "--" until the next
        // sign-in. An application's call-off lowers the flag itself.
        const bool stopped = data.value(QStringLiteral("state")).toString() == TRSizeCalculationDelegate::kStoppedState;
        writeSizeFlag(flagPath, TRSizeCalculationDelegate::sizeFlagAfterPass(user, readSizeList(access, listPath), passItems, stopped));
    });
    // The walk reads the profile's items with its user's rights, the local
    // set's too: root's own rights would size what the user cannot read.
    if (!isLocal)
        calculator->initializeExcludeControllerWithUserName(user, console);
    else
        calculator->setProfileName(console);
    daemonTrace(QStringLiteral("Background size calculation of %1 item(s) for %2 (%3)")
                    .arg(paths.size())
                    .arg(user, isLocal ? QStringLiteral("Local") : QStringLiteral("Online")));
    calculator->calculateSizeForFilePaths(paths);
    previous = now;
}

// A deduplicating account whose status is not settled yet shows the sizes of
// its online set from the network-drive list.
QString KavoraDaemonController::backgroundSizeListPath(bool isLocal, const QString &console, const QString &user) const
{
    const QString home = homeOf(console);
    if (isLocal)
        return sizeListPath(true, home, user);
    const int type = UserDS::userDsObject()->typeOfUser(user);
    const bool deduplicating = type == 1 || type == 2;
    return deduplicating && isEnumerationAllowed(user, console) ? networkDriveSizeListPath(home, user)
                                                                : sizeListPath(false, home, user);
}

// The application no longer shows sizes: a running background pass stops
// at its next entry (its flag is lowered at once) and one still waiting for
// its turn does not start.
void KavoraDaemonController::stopBackgroundSizePasses()
{
    for (const bool local : {false, true}) {
        const auto calculator = backgroundSizeCalculator(local);
        const auto receiver = local ? mLocalSizeResultReceiver : mOnlineSizeResultReceiver;
        if (!calculator || !receiver)
            continue;
        receiver->setShouldCalculateSizeForUIDisplay(false);
        const QString kind = local ? QStringLiteral("Local") : QStringLiteral("Online");
        if (calculator->isBackupSetSizeCalculationGoingOn()) {
            daemonTrace(QStringLiteral("Background size calculation stopped (%1)").arg(kind));
            // Lowered first: the stopped pass's end leaves a lowered flag
            // as it is, and would raise one still marking it running.
            unscheduleSizeCalculation(local);
            calculator->setShouldStopSizeCalculation(true);
        } else if (!readSizeFlag(calculator->sizeFlagFilePath()).endsWith(kSizePassRunning)) {
            daemonTrace(QStringLiteral("Background size calculation unscheduled (%1)").arg(kind));
            unscheduleSizeCalculation(local);
        }
    }
}

void KavoraDaemonController::unscheduleSizeCalculation(bool isLocal)
{
    if (const auto calculator = backgroundSizeCalculator(isLocal))
        writeSizeFlag(calculator->sizeFlagFilePath(), QString());
}

void KavoraDaemonController::reStartSizeCalacualtion(bool isLocal)
{
    const auto calculator = backgroundSizeCalculator(isLocal);
    if (!calculator)
        return;
    const QString flag = readSizeFlag(calculator->sizeFlagFilePath());
    if (flag.endsWith(kSizePassRunning))
        writeSizeFlag(calculator->sizeFlagFilePath(), flag.chopped(kSizePassRunning.size()));
}

void KavoraDaemonController::scheduleSizeCalculationForUser(const QString &user)
{
    for (const bool local : {false, true}) {
        const auto calculator = backgroundSizeCalculator(local);
        if (!calculator || user.isEmpty() || calculator->isBackupSetSizeCalculationGoingOn())
            continue;
        if (!writeSizeFlag(calculator->sizeFlagFilePath(), user))
            continue;
        daemonTrace(QStringLiteral("Background size calculation wanted for %1 (%2)")
                        .arg(user, local ? QStringLiteral("Local") : QStringLiteral("Online")));
        if (local)
            calculator->setShouldLocalBackupsetChanged(false);
        else
            calculator->setShouldOnlineBackupsetChanged(false);
    }
}
