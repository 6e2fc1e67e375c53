// The notice e-mail's form fields and the cancelled-account marker of a
// finished core operation.
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

KavoraScheduleLogsController controllerFor(int operationType, const QString &status, quint64 considered, quint64 success,
                                           quint64 inSync, qint64 errorCode = 0)
{
    KavoraUserData user;
    user.setUserName(QStringLiteral("a&b"));
    KavoraCoreOperationStatsModel stats;
    stats.fileCountConsideredForEngine = considered;
    stats.fileCountSuccessForEngine = success;
    stats.fileCountSyncForEngine = inSync;
    auto operation = std::make_shared<KavoraOperationDataModel>();
    operation->setOperationType(operationType);
    auto logs = std::make_shared<KavoraLogsDataModel>();
    logs->setStatus(status);
    logs->setFinalStatusStr(QStringLiteral("Done = ok & fine"));
    KavoraOperationErrorDataModel error;
    error.errorCode = errorCode;
    KavoraScheduleLogsController controller;
    controller.setDataForScheduleLogsController(user, stats, operation, error, logs);
    return controller;
}

} // namespace

TEST(ScheduleNoticeTextsTest, SubjectNamesTheKindTheCountsAndTheOutcome)
{
    const struct {
        int type;
        const char *status;
        quint64 considered, success, inSync;
        const char *subject;
    } cases[] = {
        {0, "Success", 4, 3, 1, "SUBJECT=Backup Status Report [a%26b] [Backed up file(s): 3 of 4] [Successful Backup]&"},
        {0, "Success*", 4, 3, 1, "SUBJECT=Backup Status Report [a%26b] [Backed up file(s): 3 of 4] [Successful Backup*]&"},
        {1, "Failure", 4, 0, 0, "SUBJECT=Local Backup Status Report [a%26b] [Failed Backup]&"},
        {0, "Cancelled", 4, 4, 4, "SUBJECT=Backup Status Report [a%26b] [Backup Cancelled]&"},
        {2, "Success", 4, 4, 0, "SUBJECT=Restore Status Report [a%26b]&"},
        {0, "Unknown", 2, 5, 0, "SUBJECT=Backup Status Report [a%26b] &"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(controllerFor(c.type, QLatin1String(c.status), c.considered, c.success, c.inSync).getEmailSubjectString(),
                  QLatin1String(c.subject));
}

TEST(ScheduleNoticeTextsTest, RecipientsAndContentAreEscapedForTheForm)
{
    const KavoraScheduleLogsController controller = controllerFor(0, QStringLiteral("Success"), 1, 1, 0, 1001);
    QString recipients = QStringLiteral("a@x.test; b@x.test");
    recipients.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char(','));
    const QString body = controller.getEmailString(recipients);
    EXPECT_TRUE(body.startsWith(QLatin1String("EMAIL=a%40x.test%2C%2Cb%40x.test&SUBJECT="))) << qPrintable(body);
    const QString content = body.mid(body.indexOf(QLatin1String("&CONTENT=")) + 9);
    EXPECT_FALSE(content.contains(QLatin1Char('&')));
    EXPECT_FALSE(content.contains(QLatin1Char('=')));
    EXPECT_TRUE(content.contains(QLatin1String("Done %3D ok %26 fine")));
    EXPECT_TRUE(content.contains(QLatin1String("Contact Kavora support to re-activate your account.")));
}

TEST(ScheduleNoticeTextsTest, CancelledAccountGetsItsMarker)
{
    TempRoot root;
    const QString marker = root.filePath(QStringLiteral("var/lib/kavora/a&b/AccountCanceled"));
    controllerFor(0, QStringLiteral("Failure"), 1, 0, 0, 5).createFilesAndDataForSchedulerNotificationWithCurrentOperationData();
    EXPECT_FALSE(QFile::exists(marker));
    controllerFor(0, QStringLiteral("Failure"), 1, 0, 0, 1001).createFilesAndDataForSchedulerNotificationWithCurrentOperationData();
    EXPECT_TRUE(QFile::exists(marker));
}
