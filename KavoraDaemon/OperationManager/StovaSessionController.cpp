/*
 * Carries one account's run around a StovaOperationManager: it checks the login, finds the drive,
 * relays progress and writes the logs and closing records. setUserDetails comes first, since it
 * fills the account, home and user that the paths and messages are built from; makeManager must
 * precede counts, pausing and the release at the end. makeSessionFile has to run before logStart,
 * or the opening lines find no file to go to. Progress records fan out to the applications and the
 * dashboard, while log lines go through two separate buffers, one for the file in the profile's
 * home and one for the account's online log. The counts taken at the end feed the notices, the
 * day's index record and the upload, and deleteControllerObj then holds the finish signal until
 * the engines and the enumeration are through.
 */
#include "KavoraDaemon/OperationManager/StovaSessionController.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/RemoteSession/RemoteDashboardProgress.h"
#include "KavoraDaemon/OperationManager/StovaOperationController.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/InputBounds.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {

constexpr long kApplicationTag = 100;
constexpr long kMonitorTag = 10;

// The C locale keeps month names and AM/PM in English whatever the system's language is, so the
// dates in the records keep one form: "MMM dd, yyyy" gives "Mar 05, 2024" everywhere.
QString now(const char *format)
{
    return QLocale::c().toString(QDateTime::currentDateTime(), QLatin1String(format));
}

QString versionLine()
{
    return QStringLiteral("%1 Version: %2").arg(TRLocalizedString(QStringLiteral("ApplicationName")),
                                                 QCoreApplication::applicationVersion());
}

} // namespace

void StovaSessionController::sessionTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

StovaSessionController::StovaSessionController(QObject *parent)
    : QObject(parent), mProgressMsgTime(QDateTime::currentDateTimeUtc())
{
}

// A session that was refused or ended before makeManager has no manager, hence the test.
StovaSessionController::~StovaSessionController()
{
    if (mManager)
        mManager->cancleAllperformSelector();
}

// Needs mProfile to be set already, as the home and the login file are found through it. False
// means that the account cannot be served by this session. True does not yet mean that the run may
// start: a refusal found while reading is kept in mRefusal, and refused() reports it.
bool StovaSessionController::setUserDetails(const QString &account, bool olderAccountServed)
{
    // The name becomes a folder in the paths built below, so it is checked before the first of
    // them is made. A name that could step out of its folder would otherwise choose which login
    // file is read.
    if (!TRUtility::isSafeFileName(account)) {
        sessionTrace(QStringLiteral("%1: the account name %2 cannot name a folder").arg(jobType(), account));
        return false;
    }
    mAccount = account;
    mHome = UserDatabase::homeDirectoryForUser(mProfile);
    const AccountLogin read = readAccountLogin(account, mProfile, mHome);
    // An older account passes only when the caller says that it serves them. A login without
    // "isStova" is neither kind and fails here too, and so does a file that could not be read,
    // because its map is empty.
    mIsOlderAccount = read.older;
    if (!read.login.value(QStringLiteral("isStova")).toBool() && !(mIsOlderAccount && olderAccountServed))
        return false;
    mUser = read.user;
    mRefusal = read.refusal;
    return true;
}

// Keeps its findings in the returned value and changes no session, so it can be asked about an
// account before or without a run. An unreadable login file gives an empty map, which callers see
// as a login without "isStova".
StovaSessionController::AccountLogin StovaSessionController::readAccountLogin(const QString &account, const QString &profile,
                                                                          const QString &home)
{
    AccountLogin read;
    {
        // The login file is read with the profile's user's rights. The block ends before the user
        // data is built, because that step reads root's copy of a key and needs the daemon's own
        // rights back.
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
        if (scope.isActive())
            read.login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, account})).toMap();
    }
    // Both halves are needed: a missing key also reads as false, so without contains() an empty or
    // unreadable login would be taken for an older account.
    read.older = read.login.contains(QStringLiteral("isStova")) && !read.login.value(QStringLiteral("isStova")).toBool();
    // The file lies in her home: its name for the account is the bound
    // account's spelling or nothing, and root's copy of a key is read for
    // the bound account.
    read.user = KavoraOperationLogsController::userDataFromLoginDetails(read.login, account, profile);
    // The names go into the tool's argument file, one argument a line (or
    // into the rsync-style client's remote argument).
    read.refusal = KVPeerValues::refusalForAccount(read.user.userName(), read.user.stovaServerIP());
    // An older account signs in with the logged user name and password, so the password is
    // decrypted here and that second name is checked as well. The first refusal is kept, so the
    // text names the earliest failure.
    if (read.older) {
        read.user.setLoggedPassword(KVStringExtensions::decryptedString(read.user.loggedPassword()));
        if (read.refusal.isEmpty())
            read.refusal = KVPeerValues::refusalForAccount(read.user.loggedUserName(), read.user.stovaServerIP());
    }
    return read;
}

// Asks for the account type first and the refused names second, and traces the reason in both
// cases. It relies on what setUserDetails stored, so an answer before that call says nothing about
// the account.
bool StovaSessionController::refused() const
{
    if (isDeduplicatedAccount() && !servesDeduplicatedAccounts()) {
        sessionTrace(QStringLiteral("The operation is refused: a %1 session does not serve a deduplicated account").arg(jobType()));
        return true;
    }
    if (!mRefusal.isEmpty())
        sessionTrace(QStringLiteral("The operation is refused: %1").arg(mRefusal));
    return !mRefusal.isEmpty();
}

// Turns a drive given as a path or as a bare name into the clean path of a mounted volume, or
// returns an empty string after tracing the refusal. Callers have to test for the empty result
// before building paths on it.
QString StovaSessionController::mountedDrive(const QString &drive) const
{
    QString path;
    // A path is only tidied, by its text: "/media/Disk/" becomes "/media/Disk". A bare name has to
    // be looked up, and "." and ".." are turned away because they name no drive.
    if (drive.startsWith(QLatin1Char('/'))) {
        path = QDir::cleanPath(drive);
    } else if (TRUtility::isPlainName(drive) && drive != QLatin1String(".") && drive != QLatin1String("..")) {
        QStringList candidates;
        {
            // The file with the chosen drive lies in the user's home, so it is read with that
            // user's rights, without following links and up to a fixed size. A failed read with no
            // reason given is passed over quietly, and the mounted volumes are still tried.
            const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
            if (scope.isActive()) {
                const QString chosen = TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {mHome, mAccount});
                QByteArray data;
                QString refusal;
                if (NoFollowFolder::readFileAt(chosen, &data, InputBounds::kMaxFileBytes, &refusal))
                    candidates << QDir::cleanPath(QString::fromUtf8(data).trimmed());
                else if (!refusal.isEmpty())
                    sessionTrace(QStringLiteral("The drive chosen in %1 is not read: %2").arg(chosen, refusal));
            }
        }
        // The mounted volumes come after the chosen drive, so that when two drives share a last
        // name the user's choice wins. With "/media/ann/Disk" chosen and "/mnt/Disk" mounted as
        // well, "Disk" gives "/media/ann/Disk".
        candidates << TRUtility::listMountedVolumesPaths();
        for (const QString &candidate : std::as_const(candidates))
            if (candidate.startsWith(QLatin1Char('/')) && QFileInfo(candidate).fileName() == drive) {
                path = QDir::cleanPath(candidate);
                break;
            }
    }
    // Both ways of naming a drive end at this test. The root folder is turned away explicitly,
    // since it is a mount point too: "/media/.." is tidied to "/" and must not pass as a drive.
    if (path.isEmpty() || path == QLatin1String("/") || !TRUtility::isVolume(path)) {
        sessionTrace(QStringLiteral("%1 refused: %2 is not a mounted drive").arg(jobType(), drive));
        return {};
    }
    return path;
}

// A volume at /media/Disk does not hold a drive at /media/Disk2.
bool StovaSessionController::stopWhenDriveLeaves(const QString &drive, const QString &volume)
{
    // Nothing is stopped when the run uses no drive, has stopped already or has no manager. A
    // drive folder below the volume counts as well: ejecting /media/Disk ends a run that works in
    // /media/Disk/Backup.
    if (drive.isEmpty() || mIsStopped || !mManager || (drive != volume && !KVStringExtensions::isChildOfFolder(volume, drive)))
        return false;
    sessionTrace(QStringLiteral("%1: the drive %2 was ejected during the operation").arg(jobType(), volume));
    // Set before the stop, so that whatever runs during stopProcess can already tell an ejected
    // drive from a stop the user asked for.
    mIsDiskEjected = true;
    stopProcess();
    return true;
}

// The question is asked with the profile's user's rights. When those cannot be taken the answer is
// no, the same as for any other drive.
bool StovaSessionController::isMakersOwnDevice() const
{
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    return scope.isActive() && TRUtility::isKavoraWifiDiskForProfile(mProfile);
}

// Starts a run with a fresh manager and clears the two values that deleteControllerObj waits on.
// Assigning the new manager destroys the one before it, so references handed out earlier are dead
// after this call. The reference returned stays owned by the session.
StovaOperationManager &StovaSessionController::makeManager()
{
    mEnginesStopped = 0;
    mEnumerationDone = false;
    mManager = std::make_unique<StovaOperationManager>();
    mManager->setUserType(mUserType);
    mManager->setUserobject();
    mManager->setMainController(this);
    mManager->setDelegate(this);
    mManager->setRelativeOperation(true);
    // The operation folder goes into the daemon's own folder of the account,
    // never into the user's tree, where a link could lead root's writes.
    mManager->setApplicationSupportFolder(TRLocalizedPath(QStringLiteral("RootUserFolder"), {mAccount}));
    // User types 1 and 2 get the deduplicating tool's path and the others the plain tool's, so
    // mUserType must be settled before this call.
    mManager->setExecutorPath(TRLocalizedString(mUserType == 1 || mUserType == 2 ? QStringLiteral("ExecuterPathDedupStova")
                                                                                   : QStringLiteral("ExecuterPathStova")));
    return *mManager;
}

// Makes the folder for this kind of log and picks a free name in it, both with the profile's
// user's rights, so that the folder belongs to that user. On failure mSessionFilePath is left as
// it was; while it is empty, writeSessionFile drops its lines and the run goes on without a local
// log.
bool StovaSessionController::makeSessionFile(const QString &kind)
{
    const QString folder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mHome}) + QLatin1Char('/') + kind;
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    if (!scope.isActive() || !QDir().mkpath(folder)) {
        sessionTrace(QStringLiteral("%1: the session folder %2 cannot be made").arg(jobType(), folder));
        return false;
    }
    mSessionFilePath = TRUtility::freeLogPath(folder);
    return true;
}

bool StovaSessionController::isRunning() const
{
    return mManager && mManager->isRunning();
}

// Despite its name this keeps the number of engines still at work: true adds one, false takes one
// off. Two starts and one stop leave 1, and deleteControllerObj waits while the number is above 0.
// Each start therefore needs exactly one matching stop.
void StovaSessionController::setEnginesStopped(bool started)
{
    mEnginesStopped += started ? 1 : -1;
}

// A snapshot of the manager's figures, which needs a manager to exist. The values are filled in by
// position, so their order here must follow the order of the members in Counts.
StovaSessionController::Counts StovaSessionController::counts() const
{
    const StovaOperationManager &m = *mManager;
    return {m.filesConsideredForBackup(), m.incSuccessFileCount(), m.succesFileCount(), m.failureFileCount(),
            m.totalBackedupSize()};
}

// ================= messages

QVariantMap StovaSessionController::progressMessage(const QString &state, const QVariant &data) const
{
    return {{QStringLiteral("type"), QStringLiteral("Progress")},
            {QStringLiteral("data"), data},
            {QStringLiteral("operation"), messageOperation()},
            {QStringLiteral("State"), state},
            {QStringLiteral("UserName"), mUser.userName()}};
}

// The last "InProgress" message is kept whole, so that an application which connects later can be
// shown where the run stands. Other states are not kept, or a "Retry" would overwrite the figures.
// With toProfileOnly false the profile goes out empty.
void StovaSessionController::sendProgressMessage(const QString &state, const QVariant &data, bool toProfileOnly)
{
    const QVariantMap message = progressMessage(state, data);
    if (state == QLatin1String("InProgress"))
        mPauseStateData = message;
    emit messageToApplication(message, kApplicationTag, toProfileOnly ? mProfile : QString());
}

// Needs a manager. Unlike resumeProcess it sends no message of its own.
void StovaSessionController::pauseProcess()
{
    mBackupPaused = true;
    mManager->pause(true);
}

void StovaSessionController::resumeProcess()
{
    mBackupPaused = false;
    mManager->pause(false);
    sendProgressMessage(QStringLiteral("Resume"), QString());
}

// A connecting application is told a paused run is paused; a running
// restore it learns of by its progress.
QList<QVariantMap> StovaSessionController::pauseStateMessages() const
{
    if (mIsStopped)
        return {};
    // A paused run is described by its last progress line with a "Pause" entry added to the copy;
    // mPauseStateData itself stays unmarked, so it does not claim a pause after the run resumes.
    // Paused before any progress was sent, the run falls through to the start messages, if it has
    // got that far.
    if (isBackupPaused() && !mPauseStateData.isEmpty()) {
        QVariantMap message = keptProgressMessage();
        QVariantMap data = message.value(QStringLiteral("data")).toMap();
        data.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
        message.insert(QStringLiteral("data"), data);
        return {message};
    }
    if (hasStartedSmallFiles())
        return startMessages();
    return {};
}

QList<QVariantMap> StovaSessionController::retryStateMessages() const
{
    if (mIsStopped || !mIsRetry)
        return {};
    // The joining application first gets the state of the run, from the last progress line or from
    // the start messages when there is none, and then "Retry", so that the retry is what it shows
    // last.
    QList<QVariantMap> messages = mPauseStateData.contains(QStringLiteral("State")) ? QList<QVariantMap>{keptProgressMessage()} : startMessages();
    messages << progressMessage(QStringLiteral("Retry"), QString());
    return messages;
}

// The last progress line, for an application that joins the run: the line
// may have gone before the size was known (files move while the lists are
// still written), so it says what holds now.
QVariantMap StovaSessionController::keptProgressMessage() const
{
    QVariantMap message = mPauseStateData;
    // The type is checked because "data" may also be a plain string, as it is in the "Start" and
    // "Retry" messages; turning that into a map would replace it with a nearly empty one.
    if (mShowPercentage && message.value(QStringLiteral("data")).typeId() == QMetaType::QVariantMap) {
        QVariantMap data = message.value(QStringLiteral("data")).toMap();
        data.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
        message.insert(QStringLiteral("data"), data);
    }
    return message;
}

// A "Start" tells an application that joins the run to wait for its size:
// one whose size is known already hears that it is, or it would wait for
// a "SizeCalculated" sent before it came.
QList<QVariantMap> StovaSessionController::startMessages() const
{
    QList<QVariantMap> messages{progressMessage(QStringLiteral("Start"), QString())};
    if (mShowPercentage)
        messages << progressMessage(QStringLiteral("SizeCalculated"), QString());
    return messages;
}

// Takes each progress record of the engines. A record also proves that files move again, so it
// ends the retry state that operationStartedRetrying set.
void StovaSessionController::sendProgressRecord(const QVariantMap &record)
{
    mIsRetry = false;
    // The line that completes the run is always shown, as a classic run
    // shows it: the programs would otherwise stop short of all of it.
    const bool whole = record.value(QStringLiteral("RemotePercentage")).toString() == QLatin1String("100");
    // At most one line about every 250 ms reaches the applications: after one at 0 ms, a record at
    // 200 ms is dropped and one at 300 ms is shown. A whole record skips the wait, but a stopped
    // run shows nothing more, not even that one.
    if ((whole || mProgressMsgTime.msecsTo(QDateTime::currentDateTimeUtc()) > 250) && !mIsStopped) {
        QVariantMap shown = record;
        if (mShowPercentage)
            shown.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
        sendProgressMessage(QStringLiteral("InProgress"), shown, true);
        mProgressMsgTime = QDateTime::currentDateTimeUtc();
    }
    // Taken from every record, including those dropped above, since postLogNotification reports
    // this total and would lag behind otherwise.
    mTotalFileCount = record.value(QStringLiteral("totalFileCount")).toInt();
    // The dashboard's items are paced by their sender; a paused run still
    // shows where it stands.
    if (mRemoteProgress && !mIsStopped)
        mRemoteProgress->sendProgress(record, mEnumerationDone);
}

void StovaSessionController::operationStartedRetrying(StovaOperationManager *)
{
    mIsRetry = true;
    sendProgressMessage(QStringLiteral("Retry"), QString());
}

// ================= session log

void StovaSessionController::appendSessionLog(const QStringList &lines, const QString &suffix, bool flush)
{
    // Lines with a suffix belong to a side file next to the main log. They stay on this computer
    // and are left out of the account's online log.
    if (suffix.isEmpty() && uploadsToAccount())
        appendOnlineLog(lines, flush);
    writeSessionFile(lines, suffix, flush);
}

// Gathers lines until they pass 51199 characters, counting one for each line's break, and hands
// them over in one go. An empty list with flush set sends what waits; with nothing waiting,
// nothing is sent.
void StovaSessionController::appendOnlineLog(const QStringList &lines, bool flush)
{
    mOnlineLogBuffer += lines;
    for (const QString &line : lines)
        mOnlineLogBufferSize += line.size() + 1;
    if (mOnlineLogBuffer.isEmpty() || (!flush && mOnlineLogBufferSize <= 51199))
        return;
    mOnlineLogBufferSize = 0;
    // std::exchange empties the buffer as the lines are handed on, so that none of them can go up
    // twice.
    mOnlineLogController.AppendOperationMessages(std::exchange(mOnlineLogBuffer, {}));
}

void StovaSessionController::writeSessionFile(const QStringList &lines, const QString &suffix, bool flush)
{
    if (mSessionFilePath.isEmpty())
        return;
    QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Only the main log is buffered, and it is written once the text passes 51199 characters or a
    // flush is asked for. A side file's text is written at once, so it can reach the disk before
    // main log lines that were logged earlier.
    if (suffix.isEmpty()) {
        mSessionLogBuffer += text;
        if (!flush && mSessionLogBuffer.size() <= 51199)
            return;
        text = std::exchange(mSessionLogBuffer, QString());
    }
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    if (!scope.isActive())
        return;
    // Her folder: a pipe or a link she puts at the log's name must neither
    // hold this thread nor lead the write elsewhere.
    if (!NoFollowFolder::appendFileAt(mSessionFilePath + suffix, text.toUtf8()))
        sessionTrace(QStringLiteral("The session log %1 could not be written").arg(mSessionFilePath + suffix));
}

// Resets what the last run left and sends "Start" before any progress can go out. mShowPercentage
// has to be false by then, because it tells joining applications that the size is known.
void StovaSessionController::logStart(const QString &locationLine, const QString &setName, const QStringList &set)
{
    mIsStopped = false;
    mShowPercentage = false;
    mProgressMsgTime = QDateTime::currentDateTimeUtc();
    sendProgressMessage(QStringLiteral("Start"), QString());
    // Taken before startOperationLog, which copies it into the online log's setup. The duration in
    // the notices and in the index record is measured from this same text.
    mOperationStartTime = TRUtility::getSessionLogTime().toUpper();
    startOperationLog();
    mOperationStatus = QStringLiteral("InProgress");
    // A browser of the dashboard sees the lists being prepared until the
    // first files move; a backup's status there says one runs.
    mRemoteProgress = RemoteDashboardProgress::create(mProfile, mUser.userName(), dashboardOperationType());
    mRemoteProgress->startPreparing();
    if (dashboardOperationType() != 2)
        KavoraOperationLogsController::reportBackupStartToDashboard(mUser.userName(), mProfile);
    // Goes through the buffers like any other line, so it comes after startOperationLog has set up
    // the online log and starts both logs with the same head.
    appendSessionLog({versionLine(), QStringLiteral("Username: %1").arg(mUser.userName()),
                      QStringLiteral("Start Time: %1").arg(mOperationStartTime), locationLine,
                      QStringLiteral("\n%1 set content:\n").arg(setName) + set.join(QLatin1Char('\n'))});
}

// Logs one line for a file whose transfer is "Done". Other states are skipped, and so are "[Sync
// File]" records, which stand for files already in place and would fill the log with items that
// were not copied.
void StovaSessionController::logFinishedFile(const QVariantMap &record)
{
    const QString mode = record.value(QStringLiteral("tansferMode")).toString();
    if (record.value(QStringLiteral("fileTransferedStatus")) != QLatin1String("Done") || mode == QLatin1String("[Sync File]"))
        return;
    const QString path = record.value(QStringLiteral("filename")).toString();
    const QString size = record.value(QStringLiteral("filesize")).toString();
    // A device's report is worded differently for the two logs, so it bypasses appendSessionLog
    // and fills each buffer itself. Going through appendSessionLog would put the same text into
    // both.
    if (record.value(QStringLiteral("wifiReport")).toBool()) {
        // The device's own report carries no time of its own.
        if (uploadsToAccount())
            appendOnlineLog({QStringLiteral("Success: %1 Backed up file: %2 Size: %3").arg(mode, path, size)}, false);
        writeSessionFile({QStringLiteral("%1 Backed up file: %2 File Size: %3").arg(mode, path, size)}, QString(), false);
        return;
    }
    appendSessionLog({QStringLiteral(" %1 [%2] File: %3 File size: %4").arg(mode, TRUtility::getSessionLogTime().toUpper(), path, size)},
                     QString(), false);
}

QString StovaSessionController::endTimeLine() const
{
    return QStringLiteral("\nEnd Time: %1\n").arg(TRUtility::getSessionLogTime().toUpper());
}

void StovaSessionController::sendNotificationReports(KVClassicEndNotice::Outcome outcome, const Counts &c)
{
    // The flag is raised by the first call, so a run that reaches its end by more than one path
    // still posts its notices once. The counts, log path and next schedule are filled in here over
    // whatever the caller's outcome held.
    if (std::exchange(mEndNoticesPosted, true))
        return;
    outcome.successCount = c.done;
    outcome.failureCount = c.failed;
    outcome.inSyncCount = c.present;
    outcome.totalCount = c.considered;
    outcome.sessionLogPath = mSessionFilePath;
    outcome.nextScheduled = KavoraScheduleLogsController::nextScheduledItemText();
    const QList<KVClassicEndNotice::Notice> notices = KVClassicEndNotice::notices(mAccount, mProfile, outcome);
    if (!notices.isEmpty())
        emit endNotices(notices, mAccount, mProfile);
}

// The monitors show the running and finished operation from this notice.
void StovaSessionController::postLogNotification(const QString &operation, const QString &status)
{
    // mTotalFileCount comes from the last progress record, so a run that ended before any file
    // moved reports the value it held until then.
    QVariantMap data{{QStringLiteral("opType"), operation},
                     {QStringLiteral("Status"), status},
                     {QStringLiteral("TotalFileCount"), QString::number(mTotalFileCount)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("StartTime"), mOperationStartTime},
                     {QStringLiteral("username"), mUser.userName()}};
    if (mSessionFilePath.isEmpty()) {
        data.insert(QStringLiteral("logfile"), QString());
    } else {
        data.insert(QStringLiteral("logFilePath"), mSessionFilePath);
        // The short name keeps the first three parts between dashes: a file called "a-b-c-d" is
        // shown as "a-b-c". A name with fewer dashes is kept whole.
        const QStringList pieces = QFileInfo(mSessionFilePath).fileName().split(QLatin1Char('-'));
        data.insert(QStringLiteral("logfile"), pieces.mid(0, 3).join(QLatin1Char('-')));
    }
    // The comparison is exact, with a small "p", whereas mOperationStatus uses "InProgress". Any
    // text but "Inprogress" is treated as an ended run and gets a duration.
    if (status != QLatin1String("Inprogress"))
        data.insert(QStringLiteral("duration"),
                    TRUtility::getSessionDurationWithStartDate(mOperationStartTime, TRUtility::getSessionLogTime()));
    emit messageToMonitors({{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}},
                           kMonitorTag, mProfile);
}

// Drops the first character of the computer's name for the account and a closing "_MAC":
// "/Desk_MAC" gives "Desk". The online log's setup and the upload both take the name from here, so
// they agree on the folder.
QString StovaSessionController::computerFolder() const
{
    QString name = StovaOperationController::mpcNameForAccount(mUser.userName()).mid(1);
    if (name.endsWith(QLatin1String("_MAC")))
        name.chop(4);
    return name;
}

// The run's lines go to an operation session file of the daemon's as well,
// which goes up to the account's logs at the end.
void StovaSessionController::startOperationLog()
{
    if (!uploadsToAccount())
        return;
    ClientOnlineLogController::Setup setup = KavoraOperationLogsController::uploadAccountSetup(mUser, mProfile, mUserType);
    setup.operationStartTime = mOperationStartTime;
    setup.status = mOperationStatus;
    // This file lies in the daemon's own folder of the account, not in the profile's home where
    // the session log is.
    setup.sessionFolder =
        QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {mAccount})) + QStringLiteral("/SessionUpload/Int");
    setup.computerName = computerFolder();
    mOnlineLogController.setUp(setup);
}

// The run's upload record (the index record's report, and for a backup its
// counts) goes up with its session file; a backup of a storage-tool account
// that considered files also posts its summary for the dashboard.
void StovaSessionController::uploadSessionRecord(const QString &operation, const Counts &c, const QString &content)
{
    // Only the exact text "Backup" counts here. A "Local Backup" or a "Restore" uploads its record
    // under its own name, without the extra counts and without a summary.
    const bool backup = operation == QLatin1String("Backup");
    QString report = content;
    QVariantMap counts{{QStringLiteral("opType"), operation}};
    const QString size = TRUtility::formatedFileSizeAsString(QVariant::fromValue(c.bytes));
    if (backup) {
        report += QStringLiteral("\nFiles already present in your account: %1!!!\nFiles backed up now: %2 Size: %3!!!\n")
                      .arg(c.present)
                      .arg(c.done)
                      .arg(size);
        if (c.failed > 0)
            report += QStringLiteral("Files failed to backup: %1!!!\n").arg(c.failed);
        counts.insert({{QStringLiteral("FileCount"), QString::number(c.considered)},
                       {QStringLiteral("AlreadyPresent"), QString::number(c.present)},
                       {QStringLiteral("SuccessCount"), QString::number(c.done)},
                       {QStringLiteral("FailureCount"), QString::number(c.failed)},
                       {QStringLiteral("totalSize"), size}});
    }
    // Whatever waits in the buffer belongs to the file that goes up.
    appendOnlineLog({}, true);
    // Asked for after the flush above, so that the name belongs to the file which holds the run's
    // last lines.
    const QString session = mOnlineLogController.currentSessionFileName();
    const QString record =
        QStringLiteral("<record><DateTime>%1</DateTime><uname>%2</uname><status>%3</status><content><![CDATA[%4]]></content>"
                       "<optype>%5</optype><lpath><![CDATA[%6]]></lpath>        \n</record>        \n")
            .arg(now("yyyy-MM-dd HH:mm:ss"), mUser.userName(), mOperationStatus, report,
                 backup ? QStringLiteral("Interactive Backup") : operation, session.isEmpty() ? QStringLiteral("No File") : session);
    if (backup && mOperationStatus == QLatin1String("Success"))
        KavoraOperationLogsController::markOnlineBackupSuccess(
            TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {mUser.userName()}));
    mOnlineLogController.setStatus(mOperationStatus);
    const QString computer = computerFolder();
    mOnlineLogController.uploadRecordForComputer(record, TRLocalizedPath(QStringLiteral("RootUserFolder"), {mAccount}), computer,
                                                 now("MM/dd/yyyy hh:mm:ss AP"), counts);
    if (!backup || mIsOlderAccount || c.considered == 0)
        return;
    // The whole status text is compared: "Success" gives S, "Failure" gives F, and every other
    // text goes out as C.
    const QString letter = mOperationStatus == QLatin1String("Success")   ? QStringLiteral("S")
                           : mOperationStatus == QLatin1String("Failure") ? QStringLiteral("F")
                                                                          : QStringLiteral("C");
    // The account password never travels in the summary.
    mOnlineLogController.postBackupSummary({{QStringLiteral("user"), mUser.userName()},
                                            {QStringLiteral("deviceType"), 2},
                                            {QStringLiteral("status"), letter},
                                            {QStringLiteral("backupType"), operation},
                                            {QStringLiteral("size"), size},
                                            {QStringLiteral("date"), now("yyyy-MM-dd HH:mm:ss")},
                                            {QStringLiteral("mpc"), computer},
                                            {QStringLiteral("considered"), QString::number(c.considered)},
                                            {QStringLiteral("success"), QString::number(c.done)},
                                            {QStringLiteral("failure"), QString::number(c.failed)},
                                            {QStringLiteral("inSync"), QString::number(c.present)}});
}

// The day's log-index record, which the log views list; the account's logs
// get the run's upload record.
void StovaSessionController::sendSessionLogInformation(const QString &operation, const QString &code, const Counts &c,
                                                       const QString &alert)
{
    const QString sessions = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mHome});
    // The day's file is chosen when the run ends, so a run that started at 23:50 and ended at
    // 00:10 is listed under the second day.
    const QString indexFile = DailyLogIndex::filePath(sessions, QDate::currentDate(), DailyLogIndex::Variant::Day);
    // "!!!" stands between the parts of the report, where a line would end. The same text is
    // handed to uploadSessionRecord, which adds its own lines in this form.
    const QString content = QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5 Start Time : %6!!!%5 End Time : %7!!!"
                                           "Files considered for %5: %8!!!")
                                .arg(mUser.userName(), versionLine(), TRUtility::machineName(), mOperationStatus, operation,
                                     mOperationStartTime, now("MM/dd/yyyy hh:mm:ss AP"))
                                .arg(c.considered);
    LogRecordElements record{{QStringLiteral("datetime"), now("MMM dd, yyyy hh:mm:ss AP")},
                             {QStringLiteral("uname"), mUser.userName()},
                             {QStringLiteral("status"), mOperationStatus},
                             {QStringLiteral("duration"),
                              TRUtility::getSessionDurationWithStartDate(mOperationStartTime, TRUtility::getSessionLogTime())},
                             {QStringLiteral("files"), QString::number(c.considered)},
                             {QStringLiteral("filesinsync"), QString::number(c.present)},
                             {QStringLiteral("content"), content, true},
                             {QStringLiteral("optype"), code},
                             {QStringLiteral("logfile"), mSessionFilePath.isEmpty() ? QStringLiteral("No File") : mSessionFilePath},
                             {QStringLiteral("logname"), DailyLogIndex::logName(indexFile)},
                             {QStringLiteral("size"), QString::number(c.bytes)}};
    if (!alert.isEmpty())
        record.append({QStringLiteral("alert"), alert});
    // Files already in place count as backed up here: 7 copied and 93 present give 100, while
    // "filesinsync" still shows the 93 by themselves.
    record.append({QStringLiteral("backedupfiles"), QString::number(c.done + c.present)});
    // The LOGXML folder lies in the profile's home: made as that user; the
    // index writer reaches its file without following links.
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (scope.isActive())
            QDir().mkpath(DailyLogIndex::folderPath(sessions));
    }
    if (!DailyLogIndex::appendRecord(indexFile, record, false))
        sessionTrace(QStringLiteral("%1: the log-index record could not be written to %2").arg(jobType(), indexFile));
    if (uploadsToAccount())
        uploadSessionRecord(operation, c, content);
    // A backup's end reaches the dashboard as a core operation's does; a
    // partial success counts as a success there.
    if (operation != QLatin1String("Restore"))
        KavoraOperationLogsController::reportBackupEndToDashboard(
            mUser.userName(), mProfile,
            mOperationStatus.startsWith(QLatin1String("Cancelled"))  ? 2
            : mOperationStatus.startsWith(QLatin1String("Failure")) ? 1
                                                                    : 0,
            operation == QLatin1String("Local Backup"), alert);
}

// Ends the session without blocking: it tries to release at once and, if engines still work or the
// lists are still being written, tries again every second. Further calls while the timer exists do
// not start a second one.
void StovaSessionController::deleteControllerObj()
{
    // Whatever the outcome, a watching browser is told the run stopped.
    if (const std::shared_ptr<RemoteDashboardProgress> progress = std::exchange(mRemoteProgress, nullptr))
        progress->complete();
    sessionTrace(QStringLiteral("OperationController : %1, delete Controller Obj ; mEnumerationDone= %2 ,enginesStopped= %3 ")
              .arg(jobType())
              .arg(mEnumerationDone)
              .arg(mEnginesStopped));
    // mFinished is set before the signal goes out, so a call that comes back here while it is
    // handled cannot send it again. A receiver must not delete this session directly: on the
    // timer's path, mReleaseTimer is still used after the signal returns.
    const auto release = [this] {
        if (mFinished || !mEnumerationDone || mEnginesStopped > 0)
            return false;
        mFinished = true;
        mManager->cancleAllperformSelector();
        emit operationFinished(mAccount, jobType(), mProfile);
        return true;
    };
    if (release() || mReleaseTimer)
        return;
    mReleaseTimer = new QTimer(this);
    connect(mReleaseTimer, &QTimer::timeout, this, [this, release] {
        if (release())
            mReleaseTimer->stop();
    });
    mReleaseTimer->start(1000);
}
