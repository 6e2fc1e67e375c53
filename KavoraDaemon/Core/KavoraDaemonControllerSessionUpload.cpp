// The classic runs' session files: the run's lines go to the shared
// session-file controller, and its end-of-operation report sends them with
// the run's upload record to the account's logs folder, as an operation's
// own controller does for the core operations.
#include "KavoraDaemonController.h"

#include "DaemonTrace.h"
#include "KVClassicSessionRecord.h"
#include "KavoraOperationLogsController.h"
#include "OnlineLogController.h"
#include "StovaOperationController.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QCoreApplication>
#include <QDir>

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
    // scheduler's repeated-failure notice reads.
    const QString failures = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {user.userName()});
    if (report.word == QLatin1String("Success"))
        KavoraOperationLogsController::markOnlineBackupSuccess(failures);
    else if (run.scheduled && report.word == QLatin1String("Failure"))
        KavoraOperationLogsController::countScheduledBackupOutcome(failures, user.userName(), 2, report.message, QDateTime());
    report.counts.insert(QStringLiteral("totalSize"), run.backedUpBytes == 0 ? QStringLiteral("0")
                                                                              : TRUtility::formatedFileSizeAsString(QVariant::fromValue(run.backedUpBytes)));
    uploadForMPC(computerFolderName(user.userName()), report.record, user, run.profile, report.counts);
}

void KavoraDaemonController::uploadForMPC(const QString &mpc, const QString &record, const KavoraUserData &user,
                                          const QString &profile, const QVariantMap &counts)
{
    if (isMagicFileExists())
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
