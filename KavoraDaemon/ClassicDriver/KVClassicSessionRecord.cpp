/*
 * Turns a finished run into its XML-like upload record, a result word and a map of counts. The
 * word comes mainly from the wording of the run's message: known failure texts are tried first,
 * then cancel texts, and the run's own status decides only when neither matches. build() drives
 * this, treats the low battery skip and the empty run as cases of their own, and lets countLines()
 * write the count text and fill the map in the same step.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicSessionRecord.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QStringList>

namespace KVClassicSessionRecord {

namespace {

// These texts are matched letter for letter against a run's message, some of them in more than one
// function below. A new wording where a message is made needs the same change here, or the run
// gets another word.
const QString kEjected = QStringLiteral(
    "Unable to perform scheduled local backup as destination volume has been ejected or lack proper permissions. "
    "Please choose another volume.");
const QString kLowBattery = QStringLiteral("Backup has been skipped due to low battery");
const QString kNoItems = QStringLiteral("there are no items found in the Backup set");
const QString kPasswordMismatch = QStringLiteral("Password mismatch");
const QString kDeviceInformation = QStringLiteral("Failed to get the device information");
const QString kDeviceDeleted = QStringLiteral("device is deleted/removed.");
const QString kEncryption = QStringLiteral("encryption verification failed");

bool containsAny(const QString &text, const QStringList &parts)
{
    for (const QString &part : parts)
        if (text.contains(part))
            return true;
    return false;
}

// A text in the first list may stand anywhere in the message, while one in the second must be the
// whole message. A cancelled account is known by two parts found together, so "has been canceled"
// without "Account" is no failure here.
bool failed(const QString &message)
{
    static const QStringList contained = {
        QStringLiteral("Connection Failed"),
        QStringLiteral("under maintenance"),
        QStringLiteral("Quota Exceeded"),
        QStringLiteral("exceeded the allocated quota limit"),
        QStringLiteral("Unable to establish connection"),
        QStringLiteral("interactive backup is in progress"),
        QStringLiteral("Download and install the latest version"),
        kNoItems,
        kPasswordMismatch,
        QStringLiteral("Restore location does not exist"),
        kEjected,
        kDeviceInformation,
        kDeviceDeleted,
        kEncryption,
    };
    static const QStringList whole = {
        QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your account to backup unlimited "
                       "computers and devices."),
        QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator."),
        QStringLiteral("The Continuous Backup has failed. Reason: Your account has been blocked. Contact your Administrator."),
    };
    return containsAny(message, contained) || whole.contains(message)
           || (message.contains(QLatin1String("has been canceled")) && message.contains(QLatin1String("Account")));
}

// Texts that make a run without files a report of its own.
bool namesItsOwnFailure(const QString &message)
{
    return containsAny(message, {kEjected, kNoItems, kPasswordMismatch, kDeviceInformation, kLowBattery, kDeviceDeleted});
}

// A negative total or success count means the figure is not known: its line and its map entry are
// both left out. The in-sync count is given even at zero, the failures only above zero. The map
// holds the numbers as strings.
QString countLines(const KVClassicEndMail::Run &run, QVariantMap *counts)
{
    QString text;
    if (run.totalCount >= 0) {
        text += QStringLiteral("Files considered for backup: %1 !!!\n").arg(run.totalCount);
        counts->insert(QStringLiteral("FileCount"), QString::number(run.totalCount));
    }
    counts->insert(QStringLiteral("AlreadyPresent"), QString::number(run.inSyncCount));
    text += QStringLiteral("Files already present in your account: %1 !!!\n").arg(run.inSyncCount);
    if (run.successCount >= 0) {
        text += QStringLiteral("Files backed up now: %1 Size: %2 !!!\n")
                    .arg(run.successCount)
                    .arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(run.backedUpBytes)));
        counts->insert(QStringLiteral("SuccessCount"), QString::number(run.successCount));
    }
    if (run.failureCount > 0) {
        text += QStringLiteral("Files failed to backup: %1 !!!\n").arg(run.failureCount);
        counts->insert(QStringLiteral("FailureCount"), QString::number(run.failureCount));
    }
    return text;
}

} // namespace

// Failure texts win over cancel texts, so a message that holds both gives "Failure". With neither,
// 0 gives "Success", 1 gives "Success*" and any other status "Failure".
QString resultWord(const QString &message, int operationStatus)
{
    if (failed(message))
        return QStringLiteral("Failure");
    if (message.contains(QLatin1String("cancelled")) || message.contains(QLatin1String("Backup stopped due to cut-off time")))
        return QStringLiteral("Cancelled");
    return operationStatus == 0 ? QStringLiteral("Success")
           : operationStatus == 1 ? QStringLiteral("Success*")
                                  : QStringLiteral("Failure");
}

// Reads a run's status word back into the number resultWord() takes. "Cancelled" becomes 2 like
// any unknown word, so a cancelled run is recognised by its message and not by its status.
static int operationStatus(const QString &status)
{
    return status == QLatin1String("Success") ? 0 : status == QLatin1String("Success*") ? 1 : 2;
}

Report build(const KVClassicEndMail::Run &run, const Context &context)
{
    Report report;
    // This replacement has to come before the word is chosen: the text it puts in contains "Unable
    // to establish connection", which failed() looks for, so a message with "network Error" ends
    // as "Failure".
    report.message = QString(run.summary).replace(QLatin1String("network Error"),
                                                  QLatin1String("Unable to establish connection with the server."));
    const QString &message = report.message;
    const bool lowBattery = message == kLowBattery;
    // The low battery text matches neither the failure nor the cancel texts, so without this case
    // the status would decide the word.
    QString word = lowBattery ? QStringLiteral("Cancelled") : resultWord(message, operationStatus(run.status));
    // Only a total of exactly zero is an empty run; a negative, unknown total is not.
    const bool nothingConsidered = run.totalCount == 0;
    const bool unexplainedEmpty = nothingConsidered && !namesItsOwnFailure(message);
    QString &record = report.record;
    record = QStringLiteral("<record><DateTime>%1</DateTime><uname>%2</uname>")
                 .arg(run.ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), context.userName);
    // An empty run whose message names no failure of its own gets "--" here and an empty word in
    // the report. With the encryption text it keeps "Failure" in both places.
    record += QStringLiteral("<status>%1</status>")
                  .arg(unexplainedEmpty && !message.contains(kEncryption) ? QStringLiteral("--") : word);
    // A run with nothing to send says so by its status alone.
    if (unexplainedEmpty && !message.contains(kEncryption))
        word.clear();
    report.word = word;

    // Only the record's text gets the scheduled wording; report.message keeps the words of the
    // run.
    QString shown = message;
    shown.replace(QLatin1String("Completed Successfully"), QLatin1String("Scheduled job completed successfully"));
    // The values go in with one arg() call, which fills all the places in a single pass. A "%1"
    // inside the message or a machine name therefore stays as it is and is not taken for a place
    // to fill.
    const QString content = QStringLiteral("Ref : Username - %1!!!%2 Version: %3!!!Computer Name : %4!!!%5!!!"
                                           "Backup Start Time : %6!!!Backup End Time : %7!!!")
                                .arg(context.userName, context.applicationName, context.version, context.machineName, shown,
                                     context.startTime.toUpper(),
                                     run.ended.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")).toUpper())
                            + countLines(run, &report.counts);
    record += QStringLiteral("<content><![CDATA[%1]]></content>").arg(content);
    record += QStringLiteral("<optype>Schedule Backup</optype>");
    record += QStringLiteral("<lpath><![CDATA[%1]]></lpath>")
                  .arg(context.sessionFileName.isEmpty() ? QStringLiteral("No File") : context.sessionFileName);
    record += QStringLiteral("        \n</record>");
    return report;
}

} // namespace KVClassicSessionRecord
