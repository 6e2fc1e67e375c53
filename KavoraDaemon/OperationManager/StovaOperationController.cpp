#include "StovaOperationController.h"

#include "DailyLogIndex.h"
#include "KVProfileAccess.h"
#include "KavoraOperationLogsController.h"
#include "PropertyList.h"
#include "StovaOperationManager.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {

constexpr long kApplicationTag = 100;
constexpr long kMonitorTag = 10;
const QString kMissingFileReasons[] = {QStringLiteral("Reason: No such file or directory"),
                                       QStringLiteral("Reason: Path not Found")};

void trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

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

StovaOperationController::StovaOperationController(QObject *parent)
    : QObject(parent), mProgressMsgTime(QDateTime::currentDateTimeUtc())
{
}

StovaOperationController::~StovaOperationController()
{
    if (mBackupManager)
        mBackupManager->cancleAllperformSelector();
}

// ================= set-up

bool StovaOperationController::setUserDetails(const QString &account)
{
    if (!TRUtility::isSafeFileName(account)) {
        trace(QStringLiteral("StovaOperationController: the account name %1 cannot name a folder").arg(account));
        return false;
    }
    mAccount = account;
    mHome = UserDatabase::homeDirectoryForUser(mProfile);
    QVariantMap login;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (scope.isActive())
            login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {mHome, account})).toMap();
    }
    if (!login.value(QStringLiteral("isStova")).toBool())
        return false;
    mUser = KavoraOperationLogsController::userDataFromLoginDetails(login, mProfile);
    return true;
}

QString StovaOperationController::mpcName() const
{
    const QString name = PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
                             .toMap()
                             .value(mUser.userName())
                             .toMap()
                             .value(QStringLiteral("MultipleMacFolderName"))
                             .toString();
    return QLatin1Char('/') + (name.isEmpty() ? TRUtility::machineName() : name);
}

bool StovaOperationController::backupInitialise()
{
    mEnginesStopped = 0;
    mEnumerationDone = false;
    const QString destination = mpcName();
    trace(QStringLiteral("Inside backupInitialise multipleMacFolder is %1").arg(destination));
    mBackupManager = std::make_unique<StovaOperationManager>();
    StovaOperationManager &manager = *mBackupManager;
    manager.setUserType(mUserType);
    manager.setUserobject();
    manager.setMainController(this);
    manager.setDelegate(this);
    manager.setRelativeOperation(true);
    // The operation folder goes into the daemon's own folder of the account,
    // never into the user's tree, where a link could lead root's writes.
    manager.setApplicationSupportFolder(TRLocalizedPath(QStringLiteral("RootUserFolder"), {mAccount}));
    manager.setBackupSourceFolder(QStringLiteral("/"));
    manager.setDestinationPath(destination);
    manager.setForOB(true);
    manager.setRestore(false);
    manager.deleteTempFilePaths();
    if (!manager.createTempFilePaths())
        return false;
    manager.setCancel(false);
    manager.setExecutorPath(TRLocalizedString(mUserType == 1 || mUserType == 2 ? QStringLiteral("ExecuterPathDedupStova")
                                                                                 : QStringLiteral("ExecuterPathStova")));
    manager.initBandwidthThrottle();
    trace(QStringLiteral("Inside backupNow multipleMacFolder is %1").arg(destination));

    QStringList set;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (scope.isActive())
            set = PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupsetPath"), {mHome, mAccount})).toStringList();
    }
    set.removeDuplicates();
    mBackupSetFiles = set;
    // A start without a set has nothing to wait for: the job ends at once
    // rather than stay registered and block the next start.
    if (set.isEmpty()) {
        trace(QStringLiteral("StovaOperationController: the backup set of %1 is empty; nothing starts").arg(mAccount));
        return false;
    }
    const QString folder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mHome}) + QStringLiteral("/Backup");
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (!scope.isActive() || !QDir().mkpath(folder)) {
            trace(QStringLiteral("StovaOperationController: the session folder %1 cannot be made").arg(folder));
            return false;
        }
    }
    mBackupSessionFilePath = QStringLiteral("%1/%2").arg(folder, TRUtility::getLogTime());
    manager.setFileFolderSetForOperation(set);
    mTotalFileCount = 0;
    manager.startBackup();
    return true;
}

// ================= controls

void StovaOperationController::pauseProcess()
{
    mBackupPaused = true;
    mBackupManager->pause(true);
}

void StovaOperationController::resumeProcess()
{
    mBackupPaused = false;
    mBackupManager->pause(false);
    sendProgressMessage(QStringLiteral("Resume"), QString());
}

void StovaOperationController::stopProcess()
{
    mBackupManager->CancelBackupProcess();
}

void StovaOperationController::bandwidthThrottleChange(const QString &)
{
    // The value is stored for the account by the daemon's handler; the
    // manager reads it on its next tick.
    mBackupManager->setBandwidthThrottle();
}

bool StovaOperationController::isBackupRunning() const
{
    return mBackupManager && mBackupManager->isRunning();
}

void StovaOperationController::setEnginesStopped(bool started)
{
    mEnginesStopped += started ? 1 : -1;
}

// ================= messages and logs

void StovaOperationController::sendProgressMessage(const QString &state, const QVariant &data, bool toProfileOnly)
{
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), data},
                              {QStringLiteral("operation"), QStringLiteral("IntBackup")},
                              {QStringLiteral("State"), state},
                              {QStringLiteral("UserName"), mUser.userName()}};
    emit messageToApplication(message, kApplicationTag, toProfileOnly ? mProfile : QString());
}

void StovaOperationController::appendSessionLog(const QStringList &lines, const QString &suffix) const
{
    if (mBackupSessionFilePath.isEmpty())
        return;
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    if (!scope.isActive())
        return;
    QFile file(mBackupSessionFilePath + suffix);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

StovaOperationController::Counts StovaOperationController::counts() const
{
    const StovaOperationManager &m = *mBackupManager;
    return {m.filesConsideredForBackup(), m.incSuccessFileCount(), m.succesFileCount(), m.failureFileCount(),
            m.totalBackedupSize()};
}

QVariantMap StovaOperationController::summaryDictionary(const Counts &c) const
{
    return {{QStringLiteral("TotalBackedupSize"), QString::number(c.bytes)},
            {QStringLiteral("filesConsideredForBackup"), QString::number(c.considered)},
            {QStringLiteral("incSuccessFileCount"), QString::number(c.present)},
            {QStringLiteral("succesFileCount"), QString::number(c.backedUp)},
            {QStringLiteral("failureFileCount"), QString::number(c.failed)},
            {QStringLiteral("StartTime"), mOperationStartTime},
            {QStringLiteral("Profile"), mProfile},
            {QStringLiteral("isRemoteStart"), QString::number(mIsRemoteStart ? 1 : 0)}};
}

void StovaOperationController::writeSummaryLines(const Counts &c, bool withFailures)
{
    QStringList lines{QStringLiteral("Files considered for backup: %1").arg(c.considered),
                      (c.present != 0 && mUserType == 0 ? QStringLiteral("Files already present* in your account: %1")
                                                        : QStringLiteral("Files already present in your account: %1"))
                          .arg(c.present),
                      QStringLiteral("Files backed up now: %1, Size: %2").arg(c.backedUp).arg(TRUtility::formatedFileSizeAsString(c.bytes))};
    if (withFailures && c.failed > 0)
        lines << QStringLiteral("Files failed to backup: %1").arg(c.failed);
    if (c.present > 0 && mUserType == 0)
        lines << QStringLiteral("\n\n* If files are in Trash, they may be restored directly to the account if the files match "
                                "your backup set items during backup. These files will be included in the 'Files already "
                                "present' count.");
    appendSessionLog(lines);
    appendSessionLog(lines, QStringLiteral(".summary"));
}

QString StovaOperationController::endTimeLine() const
{
    return QStringLiteral("\nEnd Time: %1\n").arg(TRUtility::getSessionLogTime().toUpper());
}

// The monitors show the running and finished operation from this notice.
void StovaOperationController::postLogNotification(const QString &status)
{
    QVariantMap data{{QStringLiteral("opType"), QStringLiteral("Backup")},
                     {QStringLiteral("Status"), status},
                     {QStringLiteral("TotalFileCount"), QString::number(mTotalFileCount)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("StartTime"), mOperationStartTime},
                     {QStringLiteral("username"), mUser.userName()}};
    if (mBackupSessionFilePath.isEmpty()) {
        data.insert(QStringLiteral("logfile"), QString());
    } else {
        data.insert(QStringLiteral("logFilePath"), mBackupSessionFilePath);
        const QStringList pieces = QFileInfo(mBackupSessionFilePath).fileName().split(QLatin1Char('-'));
        data.insert(QStringLiteral("logfile"), pieces.mid(0, 3).join(QLatin1Char('-')));
    }
    if (status != QLatin1String("Inprogress"))
        data.insert(QStringLiteral("duration"),
                    TRUtility::getSessionDurationWithStartDate(mOperationStartTime, TRUtility::getSessionLogTime()));
    emit messageToMonitors({{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}},
                           kMonitorTag, mProfile);
}

// The day's log-index record, which the log views list.
void StovaOperationController::sendSessionLogInformation(const QString &status, const Counts &c, const QString &alert) const
{
    const QString sessions = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mHome});
    const QString indexFile = DailyLogIndex::filePath(sessions, QDate::currentDate(), DailyLogIndex::Variant::Day);
    const QString content = QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!Backup Start Time : %5!!!Backup End Time : %6!!!"
                                           "Files considered for Backup: %7!!!Files already present in your account: %8!!!")
                                .arg(mUser.userName(), versionLine(), TRUtility::machineName(), status, mOperationStartTime,
                                     now("MM/dd/yyyy hh:mm:ss AP"))
                                .arg(c.considered)
                                .arg(c.present);
    LogRecordElements record{{QStringLiteral("datetime"), now("MMM dd, yyyy hh:mm:ss AP")},
                             {QStringLiteral("uname"), mUser.userName()},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("duration"),
                              TRUtility::getSessionDurationWithStartDate(mOperationStartTime, TRUtility::getSessionLogTime())},
                             {QStringLiteral("files"), QString::number(c.considered)},
                             {QStringLiteral("filesinsync"), QString::number(c.present)},
                             {QStringLiteral("content"), content, true},
                             {QStringLiteral("optype"), QStringLiteral("1")},
                             {QStringLiteral("logfile"), mBackupSessionFilePath.isEmpty() ? QStringLiteral("No File") : mBackupSessionFilePath},
                             {QStringLiteral("logname"), DailyLogIndex::logName(indexFile)},
                             {QStringLiteral("size"), QString::number(c.bytes)}};
    if (!alert.isEmpty())
        record.append({QStringLiteral("alert"), alert});
    record.append({QStringLiteral("backedupfiles"), QString::number(c.backedUp + c.present)});
    // The LOGXML folder lies in the profile's home: made as that user; the
    // index writer reaches its file without following links.
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (scope.isActive())
            QDir().mkpath(DailyLogIndex::folderPath(sessions));
    }
    if (!DailyLogIndex::appendRecord(indexFile, record, false))
        trace(QStringLiteral("StovaOperationController: the log-index record could not be written to %1").arg(indexFile));
}

// ================= callbacks

void StovaOperationController::operationDidStart(StovaOperationManager *)
{
    mIsBackupStopped = false;
    mProgressMsgTime = QDateTime::currentDateTimeUtc();
    sendProgressMessage(QStringLiteral("Start"), QString());
    mShowPercentage = false;
    mOperationStartTime = TRUtility::getSessionLogTime().toUpper();
    mOperationStatus = QStringLiteral("InProgress");
    postLogNotification(QStringLiteral("Inprogress"));
    appendSessionLog({versionLine(), QStringLiteral("Username: %1").arg(mUser.userName()),
                      QStringLiteral("Start Time: %1").arg(mOperationStartTime),
                      QStringLiteral("Backup location: '%1'").arg(mpcName()),
                      QStringLiteral("\nBackup set content:\n") + mBackupSetFiles.join(QLatin1Char('\n')),
                      QStringLiteral("\nCurrent bandwidth throttle value: %1\n").arg(mBackupManager->getBandwidthThrottleVale())});
}

void StovaOperationController::bandwidthThrottleValueDidChanged(const QString &value, const QString &key)
{
    mCurrentBandWidthKey = key;
    sendProgressMessage(QStringLiteral("BandwidthChanged"), QStringList{key, value});
}

void StovaOperationController::backupsetSizeCalculationDidFinishSuccessfully()
{
    mShowPercentage = true;
    sendProgressMessage(QStringLiteral("SizeCalculated"), QString());
}

// Progress goes to the application at most four times a second; every
// finished file goes to the session log.
void StovaOperationController::operationDidReceiveData(const QVariantMap &record, StovaOperationManager *)
{
    mIsRetry = false;
    if (mProgressMsgTime.msecsTo(QDateTime::currentDateTimeUtc()) > 250 && !mIsBackupStopped) {
        QVariantMap shown = record;
        if (mShowPercentage)
            shown.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
        sendProgressMessage(QStringLiteral("InProgress"), shown, true);
        mProgressMsgTime = QDateTime::currentDateTimeUtc();
    }
    mTotalFileCount = record.value(QStringLiteral("totalFileCount")).toInt();
    const QString mode = record.value(QStringLiteral("tansferMode")).toString();
    if (record.value(QStringLiteral("fileTransferedStatus")) == QLatin1String("Done") && mode != QLatin1String("[Sync File]"))
        appendSessionLog({QStringLiteral(" %1 [%2] File: %3 File size: %4")
                              .arg(mode, TRUtility::getSessionLogTime().toUpper(),
                                   record.value(QStringLiteral("filename")).toString(),
                                   record.value(QStringLiteral("filesize")).toString())});
}

void StovaOperationController::operationDidReceiveErrors(const QString &text, const QString &, StovaOperationManager *)
{
    for (const QString &reason : kMissingFileReasons)
        if (text.contains(reason)) {
            appendSessionLog({text}, QStringLiteral("_info"));
            return;
        }
    appendSessionLog({text});
}

void StovaOperationController::operationStartedRetrying(StovaOperationManager *)
{
    mIsRetry = true;
    sendProgressMessage(QStringLiteral("Retry"), QString());
}

void StovaOperationController::operationDidFinishSuccessfully(StovaOperationManager *)
{
    mIsBackupStopped = true;
    const Counts c = counts();
    sendProgressMessage(QStringLiteral("Success"), summaryDictionary(c));
    appendSessionLog({endTimeLine()});
    if (mBackupManager->isExcludedFromBackupSet())
        appendSessionLog({QStringLiteral("Some of the files/folders selected for backup may have been excluded from the operation.")},
                         QStringLiteral(".summary"));
    appendSessionLog({QStringLiteral("Backed up successfully"), QStringLiteral("--------------------------------------------------\n")});
    writeSummaryLines(c, true);
    mBackupManager->setRunningState(false);
    mOperationStatus = mTotalFileCount == 0 && c.considered == 0 ? QStringLiteral("--") : QStringLiteral("Success");
    sendSessionLogInformation(mOperationStatus, c, QString());
    mBackupManager->removeTempFilePaths();
    postLogNotification(QStringLiteral("Success"));
    deleteControllerObj();
}

void StovaOperationController::operationDidFailWithError(const QString &error, StovaOperationManager *)
{
    mIsBackupStopped = true;
    mEnumerationDone = true;
    mBackupManager->StopBackupSizeCalculation();
    const Counts c = counts();
    QVariantMap summary = summaryDictionary(c);
    summary.insert(QStringLiteral("ErrorString"), error);
    sendProgressMessage(QStringLiteral("FailWithError"), summary);
    appendSessionLog({QString()});
    if (!error.isEmpty() || c.failed > 0) {
        writeSummaryLines(c, true);
        const QString reason = error.contains(QLatin1String("Account is under maintenance"), Qt::CaseInsensitive)
                                   ? QStringLiteral("\nUnable to perform the backup operation. Reason: Account is under maintenance.")
                               : error.contains(QLatin1String("Unexpected error"))
                                   ? QStringLiteral("\nUnable to continue the backup operation. Reason : Unexpected error.")
                                   : error;
        appendSessionLog({reason});
        appendSessionLog({reason}, QStringLiteral(".summary"));
    }
    mBackupManager->setRunningState(false);
    // Failures within the account's limit make a partial success.
    const double share = c.failed > 0 ? double(c.failed) * 100.0 / double(c.failed + c.backedUp) : 0;
    const bool partial = c.failed >= 1 && share > 0 && share <= 5
                         && !error.contains(QLatin1String("Connection Failed. Unable to connect to the server. Try later"),
                                            Qt::CaseInsensitive);
    mOperationStatus = partial ? QStringLiteral("Success*") : QStringLiteral("Failure");
    appendSessionLog({endTimeLine()});
    if (mTotalFileCount == 0)
        mTotalFileCount = c.considered;
    sendSessionLogInformation(mOperationStatus, c,
                              error.size() < 6 ? QStringLiteral("Some files / folders could not be backed up due to an unexpected error")
                                               : error);
    mBackupManager->removeTempFilePaths();
    postLogNotification(QStringLiteral("Error"));
    deleteControllerObj();
}

void StovaOperationController::operationDidCancel(StovaOperationManager *)
{
    if (mIsBackupStopped)
        return;
    mIsBackupStopped = true;
    mEnumerationDone = true;
    const Counts c = counts();
    sendProgressMessage(QStringLiteral("Cancel"), summaryDictionary(c));
    mBackupManager->setRunningState(false);
    appendSessionLog({QStringLiteral("\nBackup operation cancelled")});
    appendSessionLog({QStringLiteral("Backup operation cancelled by the user\n")}, QStringLiteral(".summary"));
    mOperationStatus = QStringLiteral("Cancelled");
    appendSessionLog({endTimeLine()});
    writeSummaryLines(c, false);
    sendSessionLogInformation(mOperationStatus, c, QString());
    postLogNotification(QStringLiteral("Cancelled"));
    deleteControllerObj();
}

void StovaOperationController::operationDidFailWithOverQuota(const QString &error)
{
    if (mIsBackupStopped)
        return;
    mIsBackupStopped = true;
    mEnumerationDone = true;
    mBackupManager->StopBackupSizeCalculation();
    sendProgressMessage(QStringLiteral("FailWithOverQuota"), QVariantMap{{QStringLiteral("ErrorString"), error},
                                                                         {QStringLiteral("Profile"), mProfile},
                                                                         {QStringLiteral("isRemoteStart"), QString::number(mIsRemoteStart ? 1 : 0)}});
    mBackupManager->setRunningState(false);
    appendSessionLog({QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."),
                      QStringLiteral("Backup operation failed with over quota")});
    mOperationStatus = QStringLiteral("Failure");
    appendSessionLog({endTimeLine()});
    Counts none;
    none.considered = mTotalFileCount;
    sendSessionLogInformation(mOperationStatus, none, QStringLiteral("Backup operation failed with over quota"));
    postLogNotification(QStringLiteral("Failed"));
    deleteControllerObj();
}

// The job ends once the listing is over and no engine runs any more.
void StovaOperationController::deleteControllerObj()
{
    trace(QStringLiteral("OperationController : online, delete Controller Obj ; mEnumerationDone= %1 ,enginesStopped= %2 ")
              .arg(mEnumerationDone)
              .arg(mEnginesStopped));
    const auto release = [this] {
        if (mFinished || !mEnumerationDone || mEnginesStopped > 0)
            return false;
        mFinished = true;
        mBackupManager->cancleAllperformSelector();
        emit operationFinished(mAccount, QStringLiteral("IntBackup"), mProfile);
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
