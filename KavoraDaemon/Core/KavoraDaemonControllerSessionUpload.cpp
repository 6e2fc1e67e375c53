// The classic runs' session files: the run's lines go to the shared
// session-file controller, and its end-of-operation report sends them with
// the run's upload record to the account's logs folder, as an operation's
// own controller does for the core operations.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/ClassicDriver/KVClassicSessionRecord.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Logging/OnlineLogController.h"
#include "KavoraDaemon/OperationManager/StovaOperationController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The account's folder of this computer, as the sessions name it, without
// the older form's "_MAC".
QString computerFolderName(const QString &account)
{
    QString name = StovaOperationController::mpcNameForAccount(account).mid(1);
    if (name.endsWith(QLatin1String("_MAC")))
        name.chop(4);
    return name;
}

// The run's details log in the profile's session logs, a copy of its
// session file ending with the time the run ended, and beside it the run's
// closing summary (".summary", which the log view shows first), made with
// the profile's rights; empty when the log cannot be written.
QString writeDetailsLog(const QString &profile, const QString &sessions, QByteArray lines, const QString &summary)
{
    lines += QStringLiteral("\nEnd Time: %1\r\n").arg(TRUtility::getSessionLogTime()).toUtf8();
    const QString folder = sessions + QStringLiteral("/Backup");
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (!scope.isActive() || !QDir().mkpath(DailyLogIndex::folderPath(sessions)) || !QDir().mkpath(folder))
        return QString();
    QFile file(TRUtility::freeLogPath(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(lines) != lines.size())
        return QString();
    if (!summary.isEmpty()) {
        QFile summaryFile(file.fileName() + QStringLiteral(".summary"));
        const QByteArray text = summary.toUtf8();
        if (!summaryFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) || summaryFile.write(text) != text.size())
            DaemonTrace::daemonTrace(QStringLiteral("The summary of the classic run could not be written beside %1").arg(file.fileName()));
    }
    return file.fileName();
}

// A count of the index is never negative.
QString indexCount(qint64 count)
{
    return QString::number(std::max<qint64>(count, 0));
}

} // namespace

void KavoraDaemonController::startClassicSessionLog(const QString &account, const QStringList &backupSet)
{
    mUploadSessionLogCalledOnce = false;
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    // A report that never came leaves its file behind: this run's lines
    // start a file of their own.
    log->SetOperationSessionFile(QString());
    log->setIsCDP(false);
    log->SetSessionPath(QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {account})) + QStringLiteral("/SessionUpload/Sch"));
    log->setOperationStartTime(QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
    log->AppendOperationMessage(QStringLiteral("Backup set content:\n%1\n%2\n")
                                    .arg(backupSet.join(QLatin1Char('\n')), QString(71, QLatin1Char('-'))));
}

void KavoraDaemonController::uploadSessionLog(const KavoraUserData &user, const KVClassicEndMail::Run &run)
{
    if (mUploadSessionLogCalledOnce.exchange(true))
        return;
    DaemonTrace::daemonTrace(QStringLiteral("uploadSessionLog KavoraDaemonController"));
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    KVClassicSessionRecord::Context context;
    context.userName = user.userName();
    context.startTime = log->operationStartTime();
    context.machineName = TRUtility::machineName();
    context.applicationName = TRLocalizedString(QStringLiteral("ApplicationName"));
    context.version = QCoreApplication::applicationVersion();
    context.sessionFileName = log->currentSessionFileName();
    KVClassicSessionRecord::Report report = KVClassicSessionRecord::build(run, context);
    // A run that wrote no session line still sends one with its counts.
    if (context.sessionFileName.isEmpty() && report.word == QLatin1String("Success")) {
        log->AppendOperationMessage(QStringList{QStringLiteral("Backed up  successfully,"), QString(50, QLatin1Char('-')),
                                                QStringLiteral("Files considered for backup :%1").arg(run.totalCount),
                                                QStringLiteral("Files already present in your account :%1").arg(run.inSyncCount),
                                                QStringLiteral("Files backed up now :%1").arg(run.successCount)}
                                        .join(QLatin1Char('\n')));
        context.sessionFileName = log->currentSessionFileName();
        report = KVClassicSessionRecord::build(run, context);
    }
    log->setStatus(report.word);
    // The failure days of the account's scheduled backups, which the
    // scheduler's repeated-failure notice reads. A scheduled run's record
    // counts from its job's time, so its first failure is a failing day
    // already; the first scheduled run starts the record.
    const QString failures = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {user.userName()});
    if (report.word == QLatin1String("Success"))
        KavoraOperationLogsController::markOnlineBackupSuccess(failures);
    if (run.scheduled && (report.word == QLatin1String("Success") || report.word == QLatin1String("Failure")))
        KavoraOperationLogsController::countScheduledBackupOutcome(failures, user.userName(), report.word == QLatin1String("Success") ? 0 : 2,
                                                                   report.message, run.scheduleTime, true);
    appendXmlSessionLogToLogXML(run, user.userName(), report.record, report.word);
    report.counts.insert(QStringLiteral("totalSize"), run.backedUpBytes == 0 ? QStringLiteral("0")
                                                                              : TRUtility::formatedFileSizeAsString(QVariant::fromValue(run.backedUpBytes)));
    uploadForMPC(computerFolderName(user.userName()), report.record, user, run.profile, report.counts);
}

void KavoraDaemonController::appendXmlSessionLogToLogXML(const KVClassicEndMail::Run &run, const QString &account,
                                                       const QString &record, const QString &word)
{
    const QString home = UserDatabase::homeDirectoryForUser(run.profile);
    if (home.isEmpty())
        return;
    const QString sessions = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {home});
    // The session file is the daemon's own, in its folder of the account.
    QByteArray lines;
    QFile session(OnlineLogController::SharedOnlineLogController()->currentSessionFilePath());
    if (session.open(QIODevice::ReadOnly))
        lines = session.readAll();
    const QString details = writeDetailsLog(run.profile, sessions, lines, run.transferSummary);
    mSessionFilePath.set(details);
    mTotalFileCount = run.totalCount;
    mFileInSyncCount = run.inSyncCount;

    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString index = DailyLogIndex::filePath(sessions, QDate::currentDate(), DailyLogIndex::Variant::Day);
    QString tail = QStringLiteral("    <files>%1</files>\n    <filesinsync>%2</filesinsync>\n    <logfile>%3</logfile>\n"
                                  "    <logname>%4</logname>\n")
                       .arg(indexCount(run.totalCount), indexCount(run.inSyncCount),
                            DailyLogIndex::escaped(details.isEmpty() ? QStringLiteral("No File") : details),
                            DailyLogIndex::logName(index));
    tail += run.totalCount != 0
                ? QStringLiteral("    <duration>%1</duration>\n")
                      .arg(TRUtility::getSessionDurationWithStartDate(english.toString(run.started, QStringLiteral("MM-dd-yyyy HH:mm:ss")),
                                                                      english.toString(run.ended, QStringLiteral("MM-dd-yyyy HH:mm:ss"))))
                : QStringLiteral("    <duration>--:--:--</duration>\n");
    tail += QStringLiteral("    <size>%1</size>\n").arg(run.backedUpBytes);
    if (!word.startsWith(QLatin1String("Success")) && !word.startsWith(QLatin1String("Cancelled")))
        tail += QStringLiteral("    <alert>%1</alert>\n").arg(DailyLogIndex::escaped(run.summary));
    tail += QStringLiteral("    <backedupfiles>%1</backedupfiles>\n</record>        \n</records>")
                .arg(indexCount(qint64(run.successCount) + run.inSyncCount));

    QString text = record;
    text.replace(QStringLiteral("        \n</record>"), tail);
    text.replace(QStringLiteral("<optype>Schedule Backup</optype>"), QStringLiteral("<optype>2</optype>"));
    if (run.totalCount == 0)
        text.replace(QStringLiteral("<status>Success</status>"), QStringLiteral("<status>--</status>"));
    text.replace(QRegularExpression(QStringLiteral("<DateTime>.*</DateTime>")),
                 QStringLiteral("<datetime>%1</datetime>")
                     .arg(TRUtility::getSessionLogDisplayTime()));
    if (!DailyLogIndex::appendRecordText(index, text, false))
        DaemonTrace::daemonTrace(QStringLiteral("The classic run's log-index record could not be written to %1").arg(index));
    postLogMsgToMonitor(run.profile, account, QStringLiteral("Schedule Backup"), word,
                        OnlineLogController::SharedOnlineLogController()->operationStartTime(),
                        TRUtility::getSessionLogDisplayTime());
}

void KavoraDaemonController::uploadForMPC(const QString &mpc, const QString &record, const KavoraUserData &user,
                                          const QString &profile, const QVariantMap &counts)
{
    if (TRUtility::isMagicFileExists())
        return;
    KavoraUserData account = user;
    // Classic runs are those of the older server type.
    account.setServerType(3);
    account.setMpcName(mpc);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    log->setUploadAccount(KavoraOperationLogsController::uploadAccountSetup(account, profile, 0));
    log->uploadRecordForComputer(record, TRLocalizedPath(QStringLiteral("RootUserFolder"), {user.userName()}), mpc,
                                 QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")), counts);
}
