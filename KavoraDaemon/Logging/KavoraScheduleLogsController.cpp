/*
 * Turns the models of a finished run into a desktop notice and an e-mail, each behind its own
 * chain of gates. The desktop path checks the administrator's block, the user's switch and the
 * console session, then fills a map of details and sends it. The e-mail path checks the user's
 * policy, the administrator's block, the cancelled-account limit and the connection, then posts a
 * form. Both find their settings through noticeKeys, by the detailed operation type. Only
 * showScheduleLogs tests that the operation and logs models are set, so
 * setDataForScheduleLogsController must come before the e-mail methods.
 */
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"

#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void scheduleLogsTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString formValue(const QString &text)
{
    return KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
}

// The notification settings of one operation kind.
struct NoticeKeys
{
    // Read as a number: 0 mails after every run, 1 only after a failed one, and any other value
    // never.
    const char *policy;
    // Read as a number, where 0 or a missing entry turns the e-mail off.
    const char *emailSwitch;
    // Addresses separated by semicolons, commas or spaces; checkForEmailNotification brings them
    // to commas.
    const char *recipients;
    // Network drive and local backups share the switch of the plain backup; only restores have
    // their own.
    const char *desktopSwitch;
};

// The callers read an empty result differently: the desktop notice is then allowed without a look
// at the settings, while the e-mail is not sent.
std::optional<NoticeKeys> noticeKeys(int detailedType)
{
    switch (detailedType) {
    case 0:
        return NoticeKeys{"notifyMe", "emailEnableState", "emailIDs", "desktopNotfnState"};
    case 1:
        return NoticeKeys{"notifyMeOfNetworkDrive", "emailEnableStateOfNetworkDrive", "emailIDsOfNetworkDrive",
                          "desktopNotfnState"};
    case 2:
        return NoticeKeys{"notifyMeOfRestore", "emailEnableStateOfRestore", "emailIDsOfRestore",
                          "desktopNotfnStateOfRestore"};
    case 8:
    case 9:
        return NoticeKeys{"notifyMeOfLocal", "emailEnableStateOfLocal", "emailIDsOfLocal", "desktopNotfnState"};
    default:
        return std::nullopt;
    }
}

// The LogsUpdateType of a notice that is shown even when the user turned desktop notices off, and
// that offers no option to disable them.
constexpr int kRepeatedFailureNotice = 4;
constexpr int kCancelledAccountCode = 1001;
// Compared with the number the next mail would have, so the fifth still goes out and the sixth is
// refused.
constexpr int kCancelledAccountMailLimit = 5;

} // namespace

// The user, statistics and error are copies, so later changes to them need a new call. The
// operation and logs models are shared, and changes made to them elsewhere show up in the notices.
void KavoraScheduleLogsController::setDataForScheduleLogsController(
    const KavoraUserData &user, const KavoraCoreOperationStatsModel &stats,
    const std::shared_ptr<KavoraOperationDataModel> &operation, const std::optional<KavoraOperationErrorDataModel> &error,
    const std::shared_ptr<KavoraLogsDataModel> &logs)
{
    mUserData = user;
    mStats = stats;
    mOperation = operation;
    mError = error;
    mLogs = logs;
}

void KavoraScheduleLogsController::createFilesAndDataForSchedulerNotificationWithCurrentOperationData()
{
    if (errorCode() != kCancelledAccountCode)
        return;
    const QString marker = TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {account()});
    QDir().mkpath(QFileInfo(marker).path());
    // The marker is an empty file: its presence is all it says. Its folder is made first because
    // it may not exist yet.
    AtomicFile::write(marker, QByteArray());
}

void KavoraScheduleLogsController::showScheduleLogs(const QString &message, bool withDetails, bool withEmail)
{
    if (!mOperation || !mLogs)
        return;
    showDesktopNotificationWithErrorMsg(message, withDetails);
    if (withEmail)
        checkForEmailNotification();
}

// ================= desktop notice

QVariantMap KavoraScheduleLogsController::notificationDetailsForUser() const
{
    QString profile = mLogs->profile();
    // A logs model without a profile falls back to the user at the console, whose settings then
    // decide.
    if (profile.isEmpty())
        profile = TRUtility::getConsoleUserName();
    return KVDesktopNotices::notificationSettings(profile, account());
}

QString KavoraScheduleLogsController::nextScheduledItemText()
{
    // An archive that can't be read counts as an empty job list, which leads to an empty text
    // rather than an error.
    const auto jobs = KavoraScheduleArchive::read(TRLocalizedString(QStringLiteral("SchedulerSettingsFile")));
    const auto next = KavoraScheduleArchive::nextScheduledItem(jobs.value_or(QList<KavoraScheduleItem>()),
                                                               QDateTime::currentDateTime());
    return next ? next->scheduleTimeString(TRUtility::is24HourFormatEnabledRoot()) : QString();
}

bool KavoraScheduleLogsController::checkForDisplayDesktopNotificationForEnterpriseAccount() const
{
    const QVariantMap admin =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account()})).toMap();
    // Despite its name, a true value blocks the notices; checkForEmailNotification reads the same
    // flag in the same sense. A missing file gives an empty map, hence false, and nothing is
    // blocked.
    if (!admin.value(QStringLiteral("adminNotificationEnableState")).toBool())
        return true;
    scheduleLogsTrace(QStringLiteral("Desktop notification is blocked by Administrator for user %1").arg(account()));
    return false;
}

bool KavoraScheduleLogsController::checkForDesktopNotificationState() const
{
    const auto keys = noticeKeys(mOperation->operationDetailedType());
    // A known kind whose switch is missing from the settings counts as switched off.
    return !keys || notificationDetailsForUser().value(QLatin1String(keys->desktopSwitch)).toBool();
}

// The administrator's block comes first and nothing overrides it. A repeated failure overrides
// only the user's own switch. At the login window no user is logged in to see a notice.
bool KavoraScheduleLogsController::shouldShowDesktopNotification() const
{
    return checkForDisplayDesktopNotificationForEnterpriseAccount()
           && (checkForDesktopNotificationState() || mLogs->LogsUpdateType() == kRepeatedFailureNotice)
           && ConsoleSession::consoleUserName() != ConsoleSession::kLoginWindow;
}

void KavoraScheduleLogsController::showDesktopNotificationWithErrorMsg(const QString &message, bool withDetails)
{
    if (!shouldShowDesktopNotification())
        return;
    QVariantMap details = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(account());
    if (withDetails) {
        const auto count = [](quint64 value) { return QString::number(qint64(value)); };
        details.insert(QStringLiteral("SuccessCount"), count(mStats.fileCountSuccessForEngine));
        details.insert(QStringLiteral("SyncFileCount"), count(mStats.fileCountSyncForEngine));
        details.insert(QStringLiteral("TotalCount"), count(mStats.fileCountConsideredForEngine));
        // The failure count is left out when it is zero, unlike the other three, which are always
        // present with details.
        if (mStats.fileCountFailureForEngine != 0)
            details.insert(QStringLiteral("FailureCount"), count(mStats.fileCountFailureForEngine));
        if (!mLogs->pathForDetailsLogFile().isEmpty())
            details.insert(QStringLiteral("SessionLogPath"), mLogs->pathForDetailsLogFile());
        details.insert(QStringLiteral("NextScheduledItem"), nextScheduledItemText());
        // Works on a copy, so the model keeps its text. One leading line break is removed; further
        // ones stay.
        QString error = mLogs->errorStr();
        if (error.startsWith(QLatin1Char('\n')))
            error.remove(0, 1);
        if (!error.isEmpty())
            details.insert(QStringLiteral("ErrorMessage"), error);
        // Has to follow the insert above: inserting under the same key replaces the value, so a
        // cancelled run shows its final status instead of the error text.
        if (mLogs->status() == QLatin1String("Cancelled") || mOperation->operationCancellationType() == 8)
            details.insert(QStringLiteral("ErrorMessage"), mLogs->finalStatusStr());
        // Type 0 sets isLocalBackup to false and type 1 to true; type 2 is named a restore, and
        // other types add neither key.
        const int type = mOperation->operationType();
        if (type == 0 || type == 1)
            details.insert(QStringLiteral("isLocalBackup"), type == 1);
        else if (type == 2)
            details.insert(QStringLiteral("ScheduledType"), QStringLiteral("Restore"));
        details.insert(QStringLiteral("ShowDisableOption"), true);
    } else if (!message.isEmpty()) {
        // Without details and with an empty message neither key is added, and the notice goes out
        // with the basic details alone.
        details.insert(QStringLiteral("ShowDisableOption"), mLogs->LogsUpdateType() != kRepeatedFailureNotice);
        details.insert(QStringLiteral("ErrorMessage"), message);
    }
    // Continuous runs get no desktop notice; the map built so far is dropped.
    if (mOperation->operationStartType() == KavoraOperationDataModel::Continuous)
        return;
    KVDesktopNotices::send(mLogs->profile(), details);
}

// ================= e-mail

void KavoraScheduleLogsController::checkForEmailNotification()
{
    const auto keys = noticeKeys(mOperation->operationDetailedType());
    if (!keys)
        return;
    const QVariantMap settings = notificationDetailsForUser();
    const int policy = settings.value(QLatin1String(keys->policy)).toInt();
    const int enabled = settings.value(QLatin1String(keys->emailSwitch)).toInt();
    // A run that considered no files counts as failed here even when its status is "Success", so
    // policy 1 mails about it too.
    const bool failed = mLogs->status() == QLatin1String("Failure") || mStats.fileCountConsideredForEngine == 0;
    // With the switch on, policy 0 passes, policy 1 passes only for a failed run, and policy 2
    // stops here.
    if (enabled == 0 || (policy != 0 && !(policy == 1 && failed)))
        return;
    const QVariantMap admin =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account()})).toMap();
    if (admin.value(QStringLiteral("adminNotificationEnableState")).toBool()) {
        // Kept for the details file, so that its reader can see why no mail came.
        mScheduleEmailLogString = QStringLiteral("Email notification is blocked by Administrator for user %1").arg(account());
        return;
    }
    // This call also adds to the stored mail count, so it belongs after the settings and the
    // administrator's block: a mail they refuse must not use up one of the five.
    if (!shouldSendEmailNotificationForCancelledAccount())
        return;
    if (!DomainResponseHandler::isValidResponse()) {
        scheduleLogsTrace(QStringLiteral("Prxoy Failure: failed to send email notifcation"));
        return;
    }
    QString recipients = settings.value(QLatin1String(keys->recipients)).toString();
    // Both separators become commas, so "a;b c" is sent as "a,b,c".
    recipients.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char(','));
    const URLConnection::Response response = KVDaemonWebService::send(
        KVWebRequest::formRequest(KVDaemonWebService::serviceURL(QStringLiteral("/cgi-bin/Notify_email_kavora")),
                                  getEmailString(recipients).toUtf8(), KVDaemonWebService::tlsConfiguration()));
    // Without an answer the log string keeps its earlier value, and only the trace tells of the
    // error.
    if (!response.answered()) {
        scheduleLogsTrace(QStringLiteral("Error in sending email notification %1").arg(response.error));
        return;
    }
    mScheduleEmailLogString = QStringLiteral("Email notification has been sent to: %1").arg(recipients);
    scheduleLogsTrace(mScheduleEmailLogString);
}

// Two sources can mark the account as cancelled: the error of this run, or the status "C" in the
// stored account details. The second covers runs that ended without error 1001. Missing details
// count as not cancelled.
bool KavoraScheduleLogsController::shouldConsiderCancelledAccount() const
{
    if (errorCode() == kCancelledAccountCode)
        return true;
    const QVariantMap info = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserInfoPath"), {account()})).toMap();
    if (info.value(QStringLiteral("accstat")).toString() != QLatin1String("C"))
        return false;
    scheduleLogsTrace(QStringLiteral("[%1] As cancelled error not received from clu, cancelled account considered for email "
                                     "notification by account status in userinfo plist")
                          .arg(mOperation->operationNameForTrace()));
    return true;
}

// A cancelled account gets at most five notice e-mails.
bool KavoraScheduleLogsController::shouldSendEmailNotificationForCancelledAccount() const
{
    // Other accounts leave here, before the counter file is read or written, and have no limit.
    if (!shouldConsiderCancelledAccount())
        return true;
    const QString path = TRLocalizedPath(QStringLiteral("EmailNotificationAccountCanceledFilePath"), {account()});
    const QVariant stored = PropertyList::readFile(path);
    // Gives the number of the mail about to be sent: 1 without a file, 5 when 4 is stored. With 5
    // stored it gives 6, which is over the limit, and the file stays at 5.
    const int count = stored.isValid() ? stored.toMap().value(QStringLiteral("EmailNotificationCount")).toInt() + 1 : 1;
    if (count > kCancelledAccountMailLimit) {
        scheduleLogsTrace(QStringLiteral("[%1] Not sending email Notification for cancelled account as limit of 5 reached")
                              .arg(mOperation->operationNameForTrace()));
        return false;
    }
    QDir().mkpath(QFileInfo(path).path());
    // The count lives on disk, so the limit holds across runs and restarts of the daemon. It is
    // written before the request is made and so counts attempts, not deliveries.
    PropertyList::writeFile(path, QVariantMap{{QStringLiteral("EmailNotificationCount"), count}});
    return true;
}

// Escapes just the two characters that would split a form field: "a&b=c" becomes "a%26b%3Dc". The
// percent sign is left alone, so parts already escaped by formValue are not escaped twice.
QString KavoraScheduleLogsController::replaceSpecialCharacters(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("%26")).replace(QLatin1Char('='), QLatin1String("%3D"));
}

// Joins the fields EMAIL, SUBJECT and CONTENT. The subject brings its own closing "&", so none is
// added between it and the content.
QString KavoraScheduleLogsController::getEmailString(const QString &recipients) const
{
    return QStringLiteral("EMAIL=%1&").arg(formValue(recipients)) + getEmailSubjectString()
           + QStringLiteral("CONTENT=%1").arg(replaceSpecialCharacters(getContentStrForEmail()));
}

QString KavoraScheduleLogsController::getEmailSubjectString() const
{
    const QString status = mLogs->status();
    // A status outside these four gives an empty tag, and the subject then simply ends without
    // one. Restores never use the tag.
    const QString tag = status == QLatin1String("Failure")    ? QStringLiteral("[Failed Backup]")
                        : status == QLatin1String("Cancelled") ? QStringLiteral("[Backup Cancelled]")
                        : status == QLatin1String("Success")   ? QStringLiteral("[Successful Backup]")
                        : status == QLatin1String("Success*")  ? QStringLiteral("[Successful Backup*]")
                                                               : QString();
    const QString user = formValue(account());
    const int type = mOperation->operationType();
    QString subject;
    if (type == 2) {
        subject = QStringLiteral("Restore Status Report [%1]").arg(user);
    } else {
        const QString prefix = type == 1 ? QStringLiteral("Local Backup Status Report ")
                               : type == 0 ? QStringLiteral("Backup Status Report ")
                                           : QString();
        const quint64 success = mStats.fileCountSuccessForEngine;
        const quint64 considered = mStats.fileCountConsideredForEngine;
        // The counts appear only when they make sense together: something was backed up, no more
        // than was considered, and not everything was already in sync. With 8 successes, 10
        // considered and 2 in sync the subject says "8 of 10"; with 10 of 10 in sync it takes the
        // short form.
        if (success != 0 && success <= considered && mStats.fileCountSyncForEngine < considered)
            subject = QStringLiteral("%1[%2] [Backed up file(s): %3 of %4] %5")
                          .arg(prefix, user)
                          .arg(qint64(success))
                          .arg(qint64(considered))
                          .arg(tag);
        else
            subject = QStringLiteral("%1[%2] %3").arg(prefix, user, tag);
    }
    return QStringLiteral("SUBJECT=%1&").arg(subject);
}

// Builds plain text with some values already escaped by formValue; getEmailString escapes the
// remaining "&" and "=" of the whole text, so a new line here needs no escaping of its own for
// those two.
QString KavoraScheduleLogsController::getContentStrForEmail() const
{
    const QString product = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    QString text = QStringLiteral("\nDear %1 User (%2),\n\n").arg(product, formValue(account()));
    text += QStringLiteral("%1\n\n").arg(QStringLiteral("Computer name: %1").arg(TRUtility::currentMachineName()));
    text += QStringLiteral("Operation type: %1_%2").arg(mLogs->isIntOrSchForBackupStr(), mLogs->profile());
    text += QStringLiteral("\n%1 location: '%2' \n \n").arg(formValue(mLogs->operationDetailName()), formValue(mLogs->opLocation()));
    // The start time decides for both lines; without it the end time is left out as well.
    if (!mLogs->startTime().isEmpty()) {
        text += QStringLiteral("%1 start time: %2 \n").arg(mLogs->operationTypeName(), mLogs->startTime());
        text += QStringLiteral("%1 end time: %2 \n").arg(mLogs->operationTypeName(), mLogs->endTime());
    }
    // A run that considered no files shows no count line, even when the logs model holds a text
    // for it.
    if (!mLogs->fileCountInfoStr().isEmpty() && mStats.fileCountConsideredForEngine != 0)
        text += mLogs->fileCountInfoStr() + QLatin1Char('\n');
    // The order is fixed as outcome, error, then extra data, and empty parts leave no blank
    // paragraph.
    for (const QString &part : {mLogs->finalStatusStr(), mLogs->errorStr(), mLogs->opExtraData()})
        if (!part.isEmpty())
            text += QStringLiteral("\n%1\n").arg(part);
    // Depends on the error of this run alone: an account known as cancelled only from its stored
    // status doesn't get this line.
    if (errorCode() == kCancelledAccountCode)
        text += QStringLiteral("\nContact %1 support to re-activate your account.\n").arg(product);
    if (mLogs->isPowerOffAfterScheduleJobCompletion())
        text += QStringLiteral("Mac will shut down now, since you have selected the 'Automatic power off after the "
                               "completion of scheduled jobs' option.");
    text += QStringLiteral("\n\nRegards,");
    text += QStringLiteral("\n%1 Support").arg(product);
    text += QStringLiteral("\n%1").arg(QStringLiteral("%1 version: %2")
                                           .arg(TRLocalizedString(QStringLiteral("ApplicationName")),
                                                QCoreApplication::applicationVersion()));
    return text;
}
