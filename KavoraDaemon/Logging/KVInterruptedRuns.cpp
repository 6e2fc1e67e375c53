#include "KavoraDaemon/Logging/KVInterruptedRuns.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QLatin1String kRecordPrefix("RunInProgress-");
const QLatin1String kRecordSuffix(".plist");
constexpr qint64 kSaveIntervalMs = 1000;

// A path the record names is one the daemon made: absolute and clean, or it
// is not used.
bool isPlainAbsolute(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

QString sessionTime(const QDateTime &time)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, QStringLiteral("MM-dd-yyyy HH:mm:ss")).toUpper();
}

QString countsText(const KVInterruptedRuns::Run &run)
{
    const bool backup = run.detailName.contains(QLatin1String("Backup"), Qt::CaseInsensitive);
    return QStringLiteral("\nFiles %1 before the interruption: %2")
               .arg(backup ? QStringLiteral("backed up") : QStringLiteral("restored"))
               .arg(run.filesDone)
        + QStringLiteral("\nFiles failed to %1: %2").arg(backup ? QStringLiteral("backup") : QStringLiteral("restore")).arg(run.filesFailed);
}

} // namespace

// ================= a running operation's record

void KVInterruptedRuns::Record::begin(const QString &accountFolder, const Run &run)
{
    mRun = run;
    mPath = recordPath(accountFolder, run);
    save();
}

void KVInterruptedRuns::Record::countFiles(qint64 done, qint64 failed)
{
    if (!isOpen() || (done == 0 && failed == 0))
        return;
    // The first file is on disk at once; later ones at most once a second.
    const bool first = mRun.filesDone == 0 && mRun.filesFailed == 0;
    mRun.filesDone += done;
    mRun.filesFailed += failed;
    if (first || mSinceSaved.elapsed() >= kSaveIntervalMs)
        save();
}

void KVInterruptedRuns::Record::end()
{
    if (!isOpen())
        return;
    QFile::remove(mPath);
    mPath.clear();
}

void KVInterruptedRuns::Record::save()
{
    QDir().mkpath(QFileInfo(mPath).path());
    // Root's own record: it names the user's log files.
    if (PropertyList::writeFile(mPath, toMap(mRun)))
        QFile::setPermissions(mPath, QFile::ReadOwner | QFile::WriteOwner);
    mSinceSaved.start();
}

// ================= records

KVInterruptedRuns::KVInterruptedRuns(KVProfileNotices *notices)
    : mNotices(notices ? *notices : mOwnNotices)
{
}

KVInterruptedRuns &KVInterruptedRuns::shared()
{
    static KVInterruptedRuns runs(&KVProfileNotices::shared());
    return runs;
}

QString KVInterruptedRuns::recordPath(const QString &accountFolder, const Run &run)
{
    return QDir(accountFolder).filePath(kRecordPrefix + QStringLiteral("%1-%2").arg(run.operationType).arg(run.detailedType)
                                        + kRecordSuffix);
}

QVariantMap KVInterruptedRuns::toMap(const Run &run)
{
    return {{QStringLiteral("account"), run.account},       {QStringLiteral("profile"), run.profile},
            {QStringLiteral("operationType"), run.operationType}, {QStringLiteral("detailedType"), run.detailedType},
            {QStringLiteral("startType"), run.startType},   {QStringLiteral("opCode"), run.opCode},
            {QStringLiteral("detailName"), run.detailName}, {QStringLiteral("typeName"), run.typeName},
            {QStringLiteral("location"), run.location},     {QStringLiteral("runKind"), run.runKind},
            {QStringLiteral("startTime"), run.startTime},   {QStringLiteral("detailsLog"), run.detailsLog},
            {QStringLiteral("logIndex"), run.logIndex},     {QStringLiteral("mpc"), run.mpc},
            {QStringLiteral("filesDone"), run.filesDone},   {QStringLiteral("filesFailed"), run.filesFailed}};
}

KVInterruptedRuns::Run KVInterruptedRuns::fromMap(const QVariantMap &map)
{
    const auto text = [&](const char *key) { return map.value(QLatin1String(key)).toString(); };
    Run run;
    run.account = text("account");
    run.profile = text("profile");
    run.operationType = map.value(QStringLiteral("operationType")).toInt();
    run.detailedType = map.value(QStringLiteral("detailedType")).toInt();
    run.startType = map.value(QStringLiteral("startType")).toInt();
    run.opCode = map.value(QStringLiteral("opCode")).toLongLong();
    run.detailName = text("detailName");
    run.typeName = text("typeName");
    run.location = text("location");
    run.runKind = text("runKind");
    run.startTime = text("startTime");
    run.detailsLog = text("detailsLog");
    run.logIndex = text("logIndex");
    run.mpc = text("mpc");
    run.filesDone = qMax<qint64>(0, map.value(QStringLiteral("filesDone")).toLongLong());
    run.filesFailed = qMax<qint64>(0, map.value(QStringLiteral("filesFailed")).toLongLong());
    return run;
}

// ================= recovery at start

QList<KVInterruptedRuns::Run> KVInterruptedRuns::recover(const QString &accountsFolder, const QDateTime &endedAt)
{
    QList<Run> ended;
    const QString endTime = sessionTime(endedAt);
    const QStringList accounts = QDir(accountsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &account : accounts) {
        const QDir folder(QDir(accountsFolder).filePath(account));
        const QFileInfoList records = folder.entryInfoList({kRecordPrefix + QLatin1Char('*') + kRecordSuffix}, QDir::Files);
        for (const QFileInfo &file : records) {
            if (file.isSymLink())
                continue;
            const Run run = fromMap(PropertyList::readFile(file.filePath()).toMap());
            QFile::remove(file.filePath());
            if (run.profile.isEmpty() || run.account != account) {
                TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
                    QStringLiteral("The record %1 of an interrupted run names no run of its account: removed").arg(file.filePath()),
                    true);
                continue;
            }
            endInLogs(run, endTime);
            TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("%1 of %2 on profile %3 interrupted by the daemon's stop, ended in its logs with %4 files done, "
                               "%5 failed")
                    .arg(run.detailName, run.account, run.profile)
                    .arg(run.filesDone)
                    .arg(run.filesFailed),
                true);
            mNotices.hold(run.profile, run.account, completionNotice(run, endTime), true, true);
            ended.append(run);
        }
    }
    return ended;
}

QString KVInterruptedRuns::reasonText(const Run &run)
{
    return QStringLiteral("Unable to continue the operation. \nReason: The %1 was interrupted: the %2 service stopped while it "
                          "ran.")
        .arg(run.detailName.toLower(), QStringLiteral("backup"));
}

// The writers of the user's log folder are the ones of a finished run: they
// go from a checked folder descriptor and never follow a link.
void KVInterruptedRuns::endInLogs(const Run &run, const QString &endTime)
{
    const QString status = QStringLiteral("%1 interrupted").arg(run.detailName);
    if (isPlainAbsolute(run.detailsLog)) {
        LogFileOwnership::appendToFile(run.detailsLog,
                                       QStringLiteral("\n%1\n%2\nEnd time: %3\n").arg(status, reasonText(run), endTime).toUtf8());
        const QString summary = QStringLiteral("Start time: %1\nEnd time: %2\n").arg(run.startTime, endTime) + countsText(run)
                                + QStringLiteral("\n\n%1\n\n%2\n").arg(status, reasonText(run));
        LogFileOwnership::writeFile(run.detailsLog + QStringLiteral(".summary"), summary.toUtf8());
    }
    if (!isPlainAbsolute(run.logIndex))
        return;
    const QString content = QStringLiteral("Ref : Username - %1!!!%2 location: %3!!!Operation type: %4_%5!!!%6!!!%7!!!Start time: "
                                           "%8!!!End time: %9!!!")
                                .arg(run.account, run.detailName, run.location, run.runKind, run.profile, status,
                                     reasonText(run), run.startTime, endTime)
                            + countsText(run).replace(QLatin1Char('\n'), QLatin1String("!!!"));
    LogRecordElements record = {
        {QStringLiteral("uname"), run.account},
        {QStringLiteral("status"), QStringLiteral("Interrupted")},
        {QStringLiteral("duration"), TRUtility::getSessionDurationWithStartDate(run.startTime, endTime)},
        {QStringLiteral("content"), content, true},
        {QStringLiteral("lpath"), QStringLiteral("NO File"), true},
        {QStringLiteral("datetime"), endTime},
        {QStringLiteral("files"), QString::number(run.filesDone + run.filesFailed)},
        {QStringLiteral("filesinsync"), QStringLiteral("0")},
        {QStringLiteral("optype"), QString::number(run.opCode)},
        {QStringLiteral("logfile"), run.detailsLog},
        {QStringLiteral("logname"), DailyLogIndex::logName(run.logIndex)},
        {QStringLiteral("size"), QStringLiteral("0")},
        {QStringLiteral("alert"), reasonText(run)},
    };
    if (!run.mpc.isEmpty())
        record.append({QStringLiteral("mpc"), run.mpc});
    record.append({QStringLiteral("backedupfiles"), QString::number(run.filesDone)});
    DailyLogIndex::appendRecord(run.logIndex, record, false);
}

// ================= notices

QVariantMap KVInterruptedRuns::completionNotice(const Run &run, const QString &endTime)
{
    const QVariantMap stats = {
        {QStringLiteral("fileCountConsideredForEngine"), QString::number(run.filesDone + run.filesFailed)},
        {QStringLiteral("fileCountSuccessForEngine"), QString::number(run.filesDone)},
        {QStringLiteral("fileCountFailureForEngine"), QString::number(run.filesFailed)},
        {QStringLiteral("startTime"), run.startTime},
        {QStringLiteral("endTime"), endTime},
        {QStringLiteral("errorString"), reasonText(run)},
    };
    return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
            {QStringLiteral("operationType"), run.operationType},
            {QStringLiteral("operationDetailedType"), run.detailedType},
            {QStringLiteral("operationStartType"), run.startType},
            {QStringLiteral("userName"), run.account},
            {QStringLiteral("profileName"), run.profile},
            {QStringLiteral("progressType"), 6},
            {QStringLiteral("operationData"),
             QVariantMap{{QStringLiteral("statsData"), stats},
                         {QStringLiteral("completionStatus"), 1},
                         {QStringLiteral("interrupted"), true},
                         {QStringLiteral("shouldShowDisplaySummary"), QStringLiteral("1")}}}};
}

QList<QVariantMap> KVInterruptedRuns::takeForApplication(const QString &profile, const QString &account)
{
    return mNotices.takeForApplication(profile, account);
}

QList<QVariantMap> KVInterruptedRuns::takeForMonitor(const QString &profile, const QString &account)
{
    return mNotices.takeForMonitor(profile, account);
}
