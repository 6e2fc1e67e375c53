/*
 * Drives the operation log controller through whole runs and reads back what each one leaves: the
 * details file with its summary and error files, the XML index, and the messages to the user's
 * programs. The fixture builds a temporary root with one user and installs a registry that records
 * messages instead of sending them. Most runs follow one order: initialise with user data and an
 * operation model, report the start, add progress lines, then complete with a status map. Skipped
 * scheduled jobs enter through a single call instead. The last test needs no run and checks only
 * how login details yield the account.
 */
#include "KavoraDaemon/Logging/KVLogsRegistry.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Logging/LogParseOperation.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

using kavora::daemon::LogParseOperation;

namespace {

// The account and the profile are deliberately different strings. The profile is the system user
// whose home holds the files, the account is the name used inside them, so a mix-up of the two
// shows in the checks.
const QString kUser = QStringLiteral("ann@example.com");
const QString kProfile = QStringLiteral("ann");

QByteArray readLogFile(const QString &path)
{
    // A file that cannot be opened reads as empty. Checks for a text in it then fail, but checks
    // for the absence of a text would pass, so the latter need a check for presence beside them.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands in for the registry that reaches the programs and keeps each message with the route it
// took. The lock guards both lists should a message arrive on another thread, so readers have to
// take it as well.
class RecordingRegistry : public KVLogsRegistry
{
public:
    struct Sent
    {
        QVariantMap message;
        QString profile;
        QString user;
        // Tells the two sendData overloads apart: true only for the one that names an account.
        // Messages to the profile's own application have a list of their own, and the flag stays
        // false there.
        bool toAccount;
    };
    void sendData(const QVariantMap &message, long, const QString &profile) override
    {
        std::lock_guard lock(mutex);
        sent.append({message, profile, QString(), false});
    }
    void sendData(const QVariantMap &message, long, const QString &profile, const QString &user) override
    {
        std::lock_guard lock(mutex);
        sent.append({message, profile, user, true});
    }
    void sendToProfileApplication(const QVariantMap &message, long, const QString &profile, const QString &user) override
    {
        std::lock_guard lock(mutex);
        toProfileApplication.append({message, profile, user, false});
    }
    int typeOfUser(const QString &) override { return 0; }
    QString getStovaSrvPort(const QString &) override { return QStringLiteral("443"); }

    std::mutex mutex;
    QList<Sent> sent;
    QList<Sent> toProfileApplication;
};

} // namespace

class OperationLogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These entries must exist before the home is looked up, since that lookup goes by the
        // user's name. The ids of 1000 are the ones a later test gives to a link that belongs to
        // ann.
        mRoot.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
        mRoot.writeFile(QStringLiteral("etc/group"), "ann:x:1000:\n");
        mHome = UserDatabase::homeDirectoryForUser(kProfile);
        QDir().mkpath(mHome);
        // One entry is absolute and one is not. The details file lists the second as /Pictures, so
        // this set covers both ways an entry can be written.
        writePlist(TRLocalizedPath(QStringLiteral("BackupsetPath"), {mHome, kUser}),
                   QVariantList{QStringLiteral("/home/ann/Documents"), QStringLiteral("Pictures")});
        // The registry belongs to the fixture and the controller reaches it through this shared
        // pointer. TearDown has to clear the pointer, or it would outlive the object it names.
        KVLogsRegistry::setShared(&mRegistry);
    }
    void TearDown() override
    {
        KVLogsRegistry::setShared(nullptr);
        // The logger is one object for the whole process. Lines it still holds are written out
        // while this test's root exists, so they do not turn up during the next test.
        TRBackupProgressLogger::progressLogger()->flushAll();
    }

    static void writePlist(const QString &path, const QVariant &value)
    {
        QDir().mkpath(QFileInfo(path).path());
        PropertyList::writeFile(path, value);
    }

    // Builds the model a run starts from. Type 0 is a backup, and the start type tells how it
    // began: 0 interactive, 1 scheduled, 2 continuous. The index and the messages use other codes
    // for the same thing: an interactive backup is "1" there and a scheduled one "2".
    static std::shared_ptr<KavoraOperationDataModel> operation(int type, int detailed, int start)
    {
        auto model = std::make_shared<KavoraOperationDataModel>();
        model->setOperationType(type);
        model->setOperationDetailedType(detailed);
        model->setOperationStartType(start);
        model->setOperationNameForTrace(KavoraOperationDataModel::traceNameForOperationType(type));
        return model;
    }

    static KavoraUserData user()
    {
        KavoraUserData data;
        data.setUserName(kUser);
        data.setMpcName(QStringLiteral("anns-laptop"));
        return data;
    }

    // Builds the map that completes a run. Sizes follow from the counts at 1000 bytes a file: 4
    // considered and 3 successful give 4000 for the whole set and 3000 for what was transferred,
    // so a text that takes the wrong total can be told from the right one. The counts are taken as
    // given and need not add up.
    static QVariantMap statusData(quint64 considered, quint64 success, quint64 failed, quint64 special = 0,
                                  bool mismatch = false)
    {
        KavoraCoreOperationStatsModel stats;
        stats.fileCountConsideredForEngine = considered;
        stats.fileCountSuccessForEngine = success;
        stats.fileCountFailureForEngine = failed;
        stats.fileCountSpecialErrorForEngine = special;
        stats.totalBackedUpFileSizeForEngine = considered * 1000; // the progress's total
        stats.totalBackedUpSizeConsideredForEngine = success * 1000; // transferred now
        stats.didFailureCountMismatchOccur = mismatch;
        return {{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                {QStringLiteral("operationData"),
                 QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(stats)},
                             {QStringLiteral("completionStatus"), 0}}}};
    }

    // Reads the index back with the parser the program itself uses. A failed parse marks the test
    // as failed but does not end it, so the list may be empty and callers check its size or use
    // value(0), which then gives a default record.
    QList<LogNode> indexRecords(const KavoraOperationLogsController &logs) const
    {
        // The index is ann's: its logs are read against her home.
        const LogParseOperation parse(readLogFile(logs.logXmlFilePath()), nullptr, mRoot.filePath(QStringLiteral("home/ann")));
        EXPECT_TRUE(parse.parsedData().has_value());
        return parse.recordsRead();
    }

    QList<RecordingRegistry::Sent> sent()
    {
        // The list is copied under the lock, so the result stays unchanged if another message
        // comes in while a test looks at it.
        std::lock_guard lock(mRegistry.mutex);
        return mRegistry.sent;
    }
    QList<RecordingRegistry::Sent> sentToProfileApplication()
    {
        std::lock_guard lock(mRegistry.mutex);
        return mRegistry.toProfileApplication;
    }

    // Members are destroyed in reverse order, so the root goes last, after the registry. TearDown
    // runs before any of them is destroyed.
    TempRoot mRoot;
    QString mHome;
    RecordingRegistry mRegistry;
};

TEST_F(OperationLogs, BackupRunWritesDetailsSummaryIndexAndMessages)
{
    KavoraOperationLogsController logs;
    logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 0));
    logs.updateTaskStartStatusInLogFiles();
    const QString details = logs.logsDataModel()->pathForDetailsLogFile();
    ASSERT_FALSE(details.isEmpty());
    for (const char *file : {"/home/ann/a.txt", "/home/ann/b.txt", "/home/ann/b.txt.bak", "/home/ann/c.txt"})
        logs.updateProgressInLogsFileWithMsg(
            QStringLiteral(" Full [03-05-2024 14:07:09] File: %1 File size: 10 bytes").arg(QLatin1String(file)),
            std::nullopt, false);
    // An error comes as the second argument with an empty progress text. It belongs in the file
    // ending in _info beside the details file, which further down must hold this line and nothing
    // else.
    logs.updateProgressInLogsFileWithMsg(QString(), QStringLiteral("Error Info: [x] /home/ann/d.txt Permission denied"),
                                         false);
    // The withdrawal takes back a line that was already reported. The path of b.txt.bak begins
    // with that of b.txt, so matching by the start of the path would drop both.
    logs.removeSuccessFileEntries({QStringLiteral("/home/ann/b.txt")});
    // The run began an hour, two minutes and five seconds before its end.
    logs.logsDataModel()->setStartTime(
        QDateTime::currentDateTime().addSecs(-3725).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
    QVariantMap status = statusData(4, 3, 0);
    logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);
    // The clock may pass into the next second between setting the start and completing the run, so
    // 3725 and 3726 seconds are both accepted.
    const QStringList runTime = {QStringLiteral("01:02:05"), QStringLiteral("01:02:06")};

    const QString text = QString::fromUtf8(readLogFile(details));
    EXPECT_TRUE(text.startsWith(QLatin1String("Kavora version: "))) << text.toStdString();
    // The product line names the release the program's texts carry, never an empty one.
    EXPECT_TRUE(text.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(" (Release date: %1)").arg(TRLocalizedString(QStringLiteral("ReleaseDate")))))
        << text.section(QLatin1Char('\n'), 0, 0).toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("\nUsername: ann@example.com\n\nOperation type: Interactive backup\n"
                                            "Computer name: ")));
    EXPECT_TRUE(text.contains(QLatin1String("\nBackup location: 'anns-laptop' \n \nBackup set content:\n"
                                            "/home/ann/Documents\n/Pictures\n\nStart time: ")));
    EXPECT_TRUE(text.contains(QLatin1String("File: /home/ann/a.txt File size")));
    EXPECT_FALSE(text.contains(QLatin1String("File: /home/ann/b.txt File size"))) << "withdrawn";
    EXPECT_TRUE(text.contains(QLatin1String("File: /home/ann/b.txt.bak File size"))) << "only the withdrawn file";
    EXPECT_TRUE(text.contains(QLatin1String("\nEnd time: ")));
    EXPECT_TRUE(text.contains(QLatin1String("\n\nBackup operation completed successfully.\n\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n ") + QString(50, QLatin1Char('-')) + QStringLiteral("\n\n")));
    EXPECT_EQ(readLogFile(details + QStringLiteral("_info")), "Error Info: [x] /home/ann/d.txt Permission denied\n\n");

    const QString summary = QString::fromUtf8(readLogFile(details + QStringLiteral(".summary")));
    EXPECT_TRUE(summary.startsWith(QLatin1String("Start time: ")));
    EXPECT_TRUE(summary.contains(QLatin1String("\nFiles considered for backup: 4\nFiles already present in your "
                                               "account: 0\nFiles backed up now: 3  Size: ")));
    EXPECT_TRUE(summary.contains(QLatin1String("\n\nBackup operation completed successfully.\n\n")));

    const auto records = indexRecords(logs);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].status(), QStringLiteral("Success"));
    EXPECT_EQ(records[0].optype(), QStringLiteral("1"));
    EXPECT_EQ(records[0].files(), QStringLiteral("4"));
    EXPECT_EQ(records[0].backedupfiles(), QStringLiteral("3"));
    EXPECT_EQ(records[0].logfile(), details);
    // The record names the operation's session file, sent with it.
    EXPECT_TRUE(records[0].lpath().startsWith(QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy_"))))
        << qPrintable(records[0].lpath());
    EXPECT_TRUE(runTime.contains(records[0].duration())) << records[0].duration().toStdString();
    EXPECT_EQ(records[0].mpc(), QStringLiteral("anns-laptop"));
    EXPECT_TRUE(records[0].content().startsWith(QLatin1String("Ref : Username - ")));
    EXPECT_TRUE(records[0].content().contains(QLatin1String("!!!Backup operation completed successfully.!!!")));

    // The order matters here: the progress message at the start, the completion for the account,
    // then the progress message with the final status. Copies sent to the profile's application
    // are recorded elsewhere and do not add to the three.
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].message.value(QStringLiteral("type")), QStringLiteral("InProgressLog"));
    const QVariantMap progress = messages[0].message.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(progress.value(QStringLiteral("OperationCode")), QStringLiteral("1"));
    EXPECT_EQ(progress.value(QStringLiteral("Status")), QStringLiteral("Inprogress"));
    EXPECT_EQ(progress.value(QStringLiteral("logFilePath")), details);
    EXPECT_EQ(messages[0].profile, kProfile);
    EXPECT_TRUE(messages[1].toAccount) << "the completion goes to the account's applications";
    EXPECT_EQ(messages[1].user, kUser);
    const QVariantMap completion = messages[1].message.value(QStringLiteral("operationData")).toMap();
    EXPECT_FALSE(completion.contains(QStringLiteral("errorData")));
    EXPECT_EQ(completion.value(QStringLiteral("shouldShowDisplaySummary")), QStringLiteral("1"));
    // The statistics went in as a model with numbers and leave as a map of strings, so the count
    // of 4 is compared as text.
    EXPECT_EQ(completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("fileCountConsideredForEngine")),
              QStringLiteral("4"));
    EXPECT_EQ(progress.value(QStringLiteral("duration")), QStringLiteral("--:--:--")) << "nothing has run yet";
    const QVariantMap done = messages[2].message.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(messages[2].message.value(QStringLiteral("type")), QStringLiteral("InProgressLog"));
    EXPECT_EQ(done.value(QStringLiteral("Status")), QStringLiteral("Success"));
    EXPECT_TRUE(runTime.contains(done.value(QStringLiteral("duration")).toString()))
        << done.value(QStringLiteral("duration")).toString().toStdString();
}

// One row of the result table. Each run considers 100 files, so the failed count is also the
// percentage.
struct ResultCase
{
    const char *name;
    quint64 failed;
    quint64 special;
    QVariant specialLimit; // invalid: not set
    bool mismatch;
    int operationType;
    const char *status;
};

// GoogleTest finds this by its name and parameter type and prints the row's name when a case
// fails. Without it the row would be shown as raw bytes.
void PrintTo(const ResultCase &c, std::ostream *out)
{
    *out << c.name;
}

class OperationResults : public OperationLogs, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(OperationResults, FollowTheFailureThresholds)
{
    const ResultCase &c = GetParam();
    // The limit is stored under the account's name in the profile's settings and has to be there
    // before the run ends. Rows without a limit write nothing and so test what holds when the
    // setting is missing.
    if (c.specialLimit.isValid())
        writePlist(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mHome}),
                   QVariantMap{{kUser, QVariantMap{{QStringLiteral("NotifySpecialFailureValue"), c.specialLimit}}}});
    KavoraOperationLogsController logs;
    logs.initializeLogsInfoWithUserData(user(), kProfile, operation(c.operationType, c.operationType == 2 ? 2 : 0, 0));
    logs.updateTaskStartStatusInLogFiles();
    // Every file that did not fail counts as successful, so 4 failures give 96 successes. Special
    // errors are passed on their own and change neither number.
    QVariantMap status = statusData(100, 100 - c.failed, c.failed, c.special, c.mismatch);
    logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);
    const auto model = logs.logsDataModel();
    EXPECT_EQ(model->status(), QLatin1String(c.status));
    const QString detail = model->operationDetailName();
    // A mostly successful run keeps the status code 0 of a success and adds a note that explains
    // the star. All other rows of the table are failures and carry code 1.
    if (model->status() == QLatin1String("Success*")) {
        EXPECT_EQ(model->finalStatusStr(), detail + QStringLiteral(" operation completed successfully*."));
        EXPECT_TRUE(model->opExtraData().contains(QLatin1String("NOTE: Success* denotes 'mostly success'")));
        EXPECT_EQ(model->statusCode(), 0);
    } else {
        EXPECT_EQ(model->finalStatusStr(), detail + QStringLiteral(" operation failed."));
        EXPECT_EQ(model->statusCode(), 1);
    }
    EXPECT_EQ(indexRecords(logs).value(0).status(), QLatin1String(c.status));
}

// The rows differ from the first in one or two values. With 4 of 100 failed a backup is still
// Success*, with 6 it is a Failure. The same 4 failures also end as Failure when one special error
// exceeds a limit of 0, when the counts do not match, or when the operation is a restore. The row
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationResults,
    ::testing::Values(ResultCase{"FourPercentFailed", 4, 0, {}, false, 0, "Success*"},
                      ResultCase{"SixPercentFailed", 6, 0, {}, false, 0, "Failure"},
                      ResultCase{"OneSpecialWithinLimit", 4, 1, {}, false, 0, "Success*"},
                      ResultCase{"OneSpecialOverZeroLimit", 4, 1, 0, false, 0, "Failure"},
                      ResultCase{"CountMismatch", 4, 0, {}, true, 0, "Failure"},
                      ResultCase{"RestoreNeverSuccessStar", 4, 0, {}, false, 2, "Failure"}),
    [](const ::testing::TestParamInfo<ResultCase> &info) { return std::string(info.param.name); });

// The lines of a batch reach the details file, the session file and the
// operation trace in their order, as they would one by one.
TEST_F(OperationLogs, ABatchOfSuccessLinesIsWrittenLikeSingleLines)
{
    const QString tracePath = TRLocalizedString(QStringLiteral("OperationTraceFilePath"));
    QDir().mkpath(QFileInfo(tracePath).path());
    KavoraOperationLogsController logs;
    logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 0));
    logs.updateTaskStartStatusInLogFiles();
    const QString line = QStringLiteral(" [Full Backup] [03-05-2024 14:07:09] File: %1 File size: 10 bytes");
    // Single lines stand before and after the batch, so the checks also show that the two ways of
    // writing keep their order among each other.
    logs.updateProgressInLogsFileWithMsg(line.arg(QLatin1String("/home/ann/a.txt")), std::nullopt, false);
    logs.updateProgressInLogsFileWithLines({line.arg(QLatin1String("/home/ann/b.txt")), QString(),
                                            line.arg(QLatin1String("/home/ann/c.txt"))});
    // An empty batch must add nothing. If it wrote even a line end, the expected text would break
    // between c.txt and d.txt.
    logs.updateProgressInLogsFileWithLines({});
    logs.updateProgressInLogsFileWithMsg(line.arg(QLatin1String("/home/ann/d.txt")), std::nullopt, true);

    // The empty string in the batch becomes a blank line in the details file: b.txt is followed by
    // its own line end and by that of the empty line.
    const QString expected = line.arg(QLatin1String("/home/ann/a.txt")) + QLatin1Char('\n')
                             + line.arg(QLatin1String("/home/ann/b.txt")) + QStringLiteral("\n\n")
                             + line.arg(QLatin1String("/home/ann/c.txt")) + QLatin1Char('\n')
                             + line.arg(QLatin1String("/home/ann/d.txt")) + QLatin1Char('\n');
    const QString details = QString::fromUtf8(readLogFile(logs.logsDataModel()->pathForDetailsLogFile()));
    EXPECT_TRUE(details.contains(expected)) << details.toStdString();

    ClientOnlineLogController &session = logs.onlineLogController();
    const QString sessionText = QString::fromUtf8(
        readLogFile(session.setup().sessionFolder + QLatin1Char('/') + session.currentSessionFileName()));
    // The session file leaves the blank line out and ends each line with CR LF.
    QString sessionLines;
    for (const char *file : {"a", "b", "c", "d"})
        sessionLines += line.arg(QStringLiteral("/home/ann/%1.txt").arg(QLatin1String(file))) + QStringLiteral("\r\n");
    // The run is not completed in this test, so the four lines are the last thing in the session
    // file and can be compared with its end.
    EXPECT_TRUE(sessionText.endsWith(sessionLines)) << sessionText.toStdString();

    // The trace is buffered by the logger and has to be written out before the file is read.
    TRBackupProgressLogger::progressLogger()->flushAll();
    const QString trace = QString::fromUtf8(readLogFile(tracePath));
    qsizetype at = 0;
    for (const char *file : {"a", "b", "c", "d"}) {
        // Each search starts where the previous line was found, so finding all four also proves
        // their order.
        at = trace.indexOf(QStringLiteral("] %1  \n").arg(line.arg(QStringLiteral("/home/ann/%1.txt").arg(QLatin1String(file)))), at);
        EXPECT_GE(at, 0) << file << trace.toStdString();
    }
}

TEST_F(OperationLogs, CancelledContinuousBackupNamesItsReasonAndSendsNothing)
{
    KavoraOperationLogsController logs;
    auto model = operation(0, 0, 2);
    // The cancellation type picks the reason in the final text, so the model has to carry it
    // before the run is completed. Type 6 stands for a continuous backup that gives way to an
    // interactive or scheduled one. The run still gets its record in the index for continuous
    // backups, though no program hears of it.
    model->setOperationCancellationType(6);
    logs.initializeLogsInfoWithUserData(user(), kProfile, model);
    logs.updateTaskStartStatusInLogFiles();
    QVariantMap status = statusData(10, 2, 0);
    logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Cancelled, &status);
    EXPECT_EQ(logs.logsDataModel()->status(), QStringLiteral("Cancelled"));
    EXPECT_EQ(logs.logsDataModel()->finalStatusStr(),
              QStringLiteral("Backup operation cancelled as interactive/scheduled backup is initiated."));
    EXPECT_TRUE(logs.logXmlFilePath().endsWith(QLatin1String("_cdp.xml")));
    EXPECT_EQ(indexRecords(logs).size(), 1);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(sentToProfileApplication().isEmpty());
}

// The running operation reaches the application of its own profile, named
// with the account, at its start and with its end; the other messages do not
// go that way.
TEST_F(OperationLogs, RunningOperationGoesToTheApplicationOfItsProfile)
{
    for (const int start : {0, 1}) {
        SCOPED_TRACE(start == 0 ? "interactive" : "scheduled");
        {
            // Both passes share one registry, so the list is emptied to keep the count at two for
            // each. The inner block releases the lock before the controller runs, because
            // recording a message takes the same mutex and would otherwise wait forever.
            std::lock_guard lock(mRegistry.mutex);
            mRegistry.toProfileApplication.clear();
        }
        KavoraOperationLogsController logs;
        logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, start));
        logs.updateTaskStartStatusInLogFiles();
        QVariantMap status = statusData(2, 2, 0);
        logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);
        const auto messages = sentToProfileApplication();
        ASSERT_EQ(messages.size(), 2);
        const QStringList states = {QStringLiteral("Inprogress"), QStringLiteral("Success")};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(messages[i].message.value(QStringLiteral("type")), QStringLiteral("InProgressLog"));
            EXPECT_EQ(messages[i].profile, kProfile);
            EXPECT_EQ(messages[i].user, kUser);
            const QVariantMap data = messages[i].message.value(QStringLiteral("data")).toMap();
            EXPECT_EQ(data.value(QStringLiteral("Status")), states[i]);
            EXPECT_EQ(data.value(QStringLiteral("OperationCode")), start == 0 ? QStringLiteral("1") : QStringLiteral("2"));
        }
    }
}

// A second backup of a set that mostly went up before: the summary and the
// completion name the size transferred now, not the size of the whole set
// the progress counted against, and how many items the rules left out.
TEST_F(OperationLogs, TheCompletionNamesTheSizeSentNowAndWhatTheRulesLeftOut)
{
    KavoraOperationLogsController logs;
    logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 0));
    logs.updateTaskStartStatusInLogFiles();
    const QString details = logs.logsDataModel()->pathForDetailsLogFile();
    KavoraCoreOperationStatsModel stats;
    stats.fileCountConsideredForEngine = 3;
    stats.fileCountSuccessForEngine = 1;
    // Two of the three files considered were already in the account and one was sent. The whole
    // set comes to 13200 bytes, of which 1200 were transferred. The three excluded items are
    // counted apart and are not among the files considered.
    stats.fileCountSyncForEngine = 2;
    stats.totalBackedUpFileSizeForEngine = 13200;
    stats.totalBackedUpSizeConsideredForEngine = 1200;
    stats.fileCountExcludedForEngine = 3;
    QVariantMap status = {{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                          {QStringLiteral("operationData"),
                           QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(stats)},
                                       {QStringLiteral("completionStatus"), 0}}}};
    logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);

    const QString size = TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(1200)));
    const QString summary = QString::fromUtf8(readLogFile(details + QStringLiteral(".summary")));
    EXPECT_TRUE(summary.contains(QStringLiteral("\nFiles backed up now: 1  Size: %1").arg(size))) << summary.toStdString();
    const auto messages = sent();
    const auto completion = std::find_if(messages.cbegin(), messages.cend(), [](const auto &m) { return m.toAccount; });
    ASSERT_NE(completion, messages.cend());
    const QVariantMap sentStats =
        completion->message.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("statsData")).toMap();
    // The same key means two things: in the engine's model it holds the size of the whole set,
    // 13200, while in the message it carries the size sent now, 1200. A reader of the message must
    // not take it for the total.
    EXPECT_EQ(sentStats.value(QStringLiteral("totalBackedUpFileSizeForEngine")), QStringLiteral("1200"));
    EXPECT_EQ(sentStats.value(QStringLiteral("fileCountExcludedForEngine")), QStringLiteral("3"));
}

TEST_F(OperationLogs, DeviceDeletedIsAFailureWithItsReason)
{
    KavoraOperationLogsController logs;
    auto model = operation(0, 0, 0);
    // Unlike type 6, this type turns a run that is completed as cancelled into a failure, both in
    // the log and for the programs.
    model->setOperationCancellationType(8);
    logs.initializeLogsInfoWithUserData(user(), kProfile, model);
    logs.updateTaskStartStatusInLogFiles();
    QVariantMap status = statusData(10, 2, 0);
    logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Cancelled, &status);
    EXPECT_EQ(logs.logsDataModel()->status(), QStringLiteral("Failure"));
    EXPECT_EQ(logs.logsDataModel()->finalStatusStr(),
              QStringLiteral("Unable to perform the backup operation.\nReason: Device deleted from account"));
    const auto messages = sent();
    const auto completion = std::find_if(messages.cbegin(), messages.cend(), [](const auto &m) { return m.toAccount; });
    ASSERT_NE(completion, messages.cend());
    // The message has a wording of its own, different from the final status in the log, so a
    // change to one text does not cover the other.
    EXPECT_EQ(completion->message.value(QStringLiteral("operationData"))
                  .toMap()
                  .value(QStringLiteral("statsData"))
                  .toMap()
                  .value(QStringLiteral("errorString")),
              QStringLiteral("Unable to continue the operation. \nReason: Device deleted from account."));
}

TEST_F(OperationLogs, SkippedScheduledJobLeavesLogsButNoMessage)
{
    KavoraOperationLogsController logs;
    logs.setLogsUpdateType(1);
    logs.displayScheduleLogs({kProfile, kUser + QStringLiteral(": Daily"), QString(), 0, 0},
                             QStringLiteral("Scheduled backup skipped as an interactive backup is running."), true);
    const QString details = logs.logsDataModel()->pathForDetailsLogFile();
    EXPECT_TRUE(QString::fromUtf8(readLogFile(details)).contains(QLatin1String("Operation type: Scheduled backup")));
    EXPECT_TRUE(QFile::exists(details + QStringLiteral(".summary")));
    const auto records = indexRecords(logs);
    ASSERT_EQ(records.size(), 1);
    // A job that never ran is still recorded as a failed scheduled backup, and the given text
    // becomes the record's alert, so the user can find the reason in the logs.
    EXPECT_EQ(records[0].status(), QStringLiteral("Failure"));
    EXPECT_EQ(records[0].optype(), QStringLiteral("2"));
    EXPECT_EQ(records[0].alert(), QStringLiteral("Scheduled backup skipped as an interactive backup is running."));
    EXPECT_EQ(records[0].uname(), kUser);
    EXPECT_TRUE(sent().isEmpty());
}

// A skipped scheduled backup's end and the dashboard: the skip's reason and
// the backup that runs meanwhile decide whether its status is sent.
struct SkipCase
{
    const char *name;
    int updateType;         // the scheduler's reason for the skip
    const char *runningFor; // the profile whose backup of the account runs; null: none
    bool statusSent;
};

void PrintTo(const SkipCase &c, std::ostream *out)
{
    *out << c.name;
}

class SkippedScheduledBackups : public OperationLogs, public ::testing::WithParamInterface<SkipCase>
{
protected:
    void TearDown() override
    {
        // The check is static and would stay in place after the test, while it refers to variables
        // of the test body that are gone by then. It is replaced by an empty one, and the observer
        // is removed for the same reason.
        KavoraOperationLogsController::setRunningBackupCheck({});
        NotificationCenter::defaultCenter()->removeObserver(this);
        OperationLogs::TearDown();
    }
};

TEST_P(SkippedScheduledBackups, ReportTheirEndToTheDashboardUnlessTheSameProfilesBackupRuns)
{
    const SkipCase &c = GetParam();
    QStringList asked;
    KavoraOperationLogsController::setRunningBackupCheck([&](const QString &account, const QString &profile) {
        asked.append(account + QLatin1Char('/') + profile);
        // The controller asks about its own profile, ann. A backup that runs for bob therefore
        // gets the same answer as none at all, and the null test comes first so that no comparison
        // is made with a missing name.
        return c.runningFor && profile == QLatin1String(c.runningFor);
    });
    QList<QVariantMap> statuses;
    NotificationCenter::defaultCenter()->addObserver(QStringLiteral("logOperationStatus"), this,
                                                     [&](const NotificationCenter::Notification &note) {
                                                         // The notification's name is shared by several kinds
                                                         // of status, so only those of the backup type are
                                                         // collected.
                                                         if (note.userInfo.value(QStringLiteral("Type")) == QLatin1String("BackupStatus"))
                                                             statuses.append(note.userInfo);
                                                     });
    KavoraOperationLogsController logs;
    logs.setLogsUpdateType(c.updateType);
    logs.displayScheduleLogs({kProfile, kUser + QStringLiteral(": Daily"), QString(), 0, 0},
                             QStringLiteral("Scheduled backup has been skipped."), true);
    // For this reason the check must be asked exactly once, with the account and the profile in
    // that order. For the other reason the test leaves open whether it is asked.
    if (c.updateType == 1)
        EXPECT_EQ(asked, QStringList{kUser + QLatin1Char('/') + kProfile});
    if (!c.statusSent) {
        EXPECT_TRUE(statuses.isEmpty());
        return;
    }
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0].value(QStringLiteral("UserName")), kUser);
    EXPECT_EQ(statuses[0].value(QStringLiteral("ProfileName")), kProfile);
    EXPECT_EQ(statuses[0].value(QStringLiteral("Data")).toMap().value(QStringLiteral("Status")), QStringLiteral("1_0"));
}

// Only the first row keeps the status back: the reason is an interactive backup, and that backup
// runs for the same profile. With bob, or with no backup left, the answer is false and the status
// goes out. Reason 5 sends it even though ann's backup runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedScheduledBackups,
    ::testing::Values(SkipCase{"ForAnInteractiveBackupOfTheSameProfile", 1, "ann", false},
                      SkipCase{"ForAnInteractiveBackupOfAnotherProfile", 1, "bob", true},
                      SkipCase{"ForAnInteractiveBackupThatEndedMeanwhile", 1, nullptr, true},
                      SkipCase{"ForAnotherReasonWhileTheProfilesBackupRuns", 5, "ann", true}),
    [](const ::testing::TestParamInfo<SkipCase> &info) { return std::string(info.param.name); });

TEST_F(OperationLogs, ContinuousRunsOfADayShareOneFileNewestFirst)
{
    for (const char *file : {"/home/ann/first.txt", "/home/ann/second.txt"}) {
        // Each run has a controller of its own, so nothing but the file on disk can join the two.
        KavoraOperationLogsController logs;
        logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 2));
        logs.updateTaskStartStatusInLogFiles();
        logs.updateProgressInLogsFileWithMsg(QStringLiteral(" Full [t] File: %1 File size: 1").arg(QLatin1String(file)),
                                             std::nullopt, false);
        QVariantMap status = statusData(1, 1, 0);
        logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);
    }
    const QString folder = QDir(mHome + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup")).absolutePath();
    // The names of continuous runs end in a fixed time of zeros instead of the start time, which
    // is why the second run finds the file of the first.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*-00-00-00")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString text = QString::fromUtf8(readLogFile(folder + QLatin1Char('/') + files[0]));
    // The later run has to be put before the earlier one rather than appended, yet the file must
    // still begin with the product line.
    EXPECT_LT(text.indexOf(QLatin1String("second.txt")), text.indexOf(QLatin1String("first.txt")));
    EXPECT_EQ(text.count(QLatin1String("Start time: ")), 2);
    EXPECT_TRUE(text.startsWith(QLatin1String("Kavora version: ")));
}

TEST_F(OperationLogs, FailureDaysAreCountedOncePerDay)
{
    KavoraOperationLogsController logs;
    logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 1));
    const QString path = logs.supportFileManager().pathForApplicationFile(
        KavoraOperationLogsController::BackupFailCountFilePathId);
    ASSERT_FALSE(path.isEmpty());
    // The file is read anew on each call, so every check sees what was stored and not an older
    // copy.
    const auto counter = [&] { return PropertyList::readFile(path).toMap(); };

    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, QStringLiteral("m"), {});
    EXPECT_FALSE(QFile::exists(path)) << "a missing counter is not created";

    // An empty map is enough to switch the counting on, since the call above showed that a missing
    // file stays missing.
    writePlist(path, QVariantMap());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, QStringLiteral("first"), now);
    // A second failure at the same time changes neither the count nor the message, so the first
    // failure of a day is the one kept.
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, QStringLiteral("again"), now);
    EXPECT_EQ(counter().value(QStringLiteral("BackuoFailCount")).toInt(), 1);
    EXPECT_EQ(counter().value(QStringLiteral("BackupFailUser")), kUser);
    EXPECT_EQ(counter().value(QStringLiteral("BackupFailureMsg")), QStringLiteral("first"));

    // Moving both stored times back three days makes the next failure fall on a new day. The count
    // goes from 1 to 2 and the message is replaced, while the second call of that day again
    // changes nothing.
    QVariantMap earlier = counter();
    earlier.insert(QStringLiteral("ScheduleTime"), now.addDays(-3));
    earlier.insert(QStringLiteral("LastCountedFailureDay"), now.addDays(-3));
    writePlist(path, earlier);
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, QStringLiteral("later"), now);
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, QStringLiteral("later again"), now);
    EXPECT_EQ(counter().value(QStringLiteral("BackuoFailCount")).toInt(), 2);
    EXPECT_EQ(counter().value(QStringLiteral("BackupFailureMsg")), QStringLiteral("later"));

    logs.updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification();
    EXPECT_TRUE(counter().value(QStringLiteral("BackupSuccessTime")).toDateTime().isValid());
}

// The session logs lie in the user's folder: a link the user planted at the
// day's details file, at its "_info" file or at the session folder itself
// leads no write of the daemon outside that folder.
TEST_F(OperationLogs, PlantedLinksInTheSessionFolderLeadNoWriteOutside)
{
    const QString sessions = mHome + QStringLiteral("/.local/state/kavora/logs/Sessions");
    // The name begins with a space and ends in the fixed zeros, as the details file of a
    // continuous run does. The run below is therefore started as continuous, or it would never
    // meet the planted link.
    const QString day = QDate::currentDate().toString(QStringLiteral(" MM-dd-yyyy")) + QStringLiteral("-00-00-00");
    for (const QString &linkAt : {QStringLiteral("Backup/") + day, QStringLiteral("Backup/") + day + QStringLiteral("_info"),
                                  QStringLiteral("Backup")}) {
        SCOPED_TRACE(linkAt.toStdString());
        // Clears the link and the logs of the previous pass. A link is removed itself and its
        // target is left alone.
        QDir(sessions).removeRecursively();
        const QString secret = mRoot.writeFile(QStringLiteral("private/secret"), "root only");
        const QString link = sessions + QLatin1Char('/') + linkAt;
        QDir().mkpath(QFileInfo(link).path());
        // For the session folder the link leads to the folder around the secret, for the two files
        // it leads to the secret itself.
        ASSERT_TRUE(QFile::link(linkAt == QLatin1String("Backup") ? QFileInfo(secret).path() : secret, link));
        // The user planted it: the link is hers.
        ::lchown(QFile::encodeName(link).constData(), 1000, 1000);

        KavoraOperationLogsController logs;
        logs.initializeLogsInfoWithUserData(user(), kProfile, operation(0, 0, 2));
        logs.updateTaskStartStatusInLogFiles();
        // The error text is needed so that the _info file is written too, as one of the three
        // links lies there.
        logs.updateProgressInLogsFileWithMsg(QStringLiteral(" Full [t] File: /home/ann/a.txt File size: 1"),
                                             QStringLiteral("an error line"), true);
        QVariantMap status = statusData(1, 1, 0);
        logs.updateCompleteStatusInInLogFiles(KavoraOperationLogsController::Finished, &status);

        // Two checks are needed: a write through a linked file would change the secret, while a
        // write through the linked folder would leave the secret alone and add new files beside
        // it.
        EXPECT_EQ(readLogFile(secret), QByteArray("root only"));
        EXPECT_EQ(QDir(mRoot.filePath(QStringLiteral("private"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("secret")});
    }
}

// The login details lie in the profile's home: the account they name spells
// the run's account, another one is left aside for the run's, whichever
// kind the file says it is; the older kind's sign-in name stays the file's.
TEST(OperationLogsAccount, TheLoginDetailsOnlySpellTheRunsAccount)
{
    const struct
    {
        const char *name;
        bool storageKind;
        const char *named;
        const char *account;
    } cases[] = {
        {"the storage kind names the account", true, "ann@example.com", "ann@example.com"},
        {"the storage kind spells it otherwise", true, "Ann@Example.com", "Ann@Example.com"},
        {"the storage kind names another account", true, "bob@example.com", "ann@example.com"},
        {"the older kind names another account", false, "bob@example.com", "ann@example.com"},
        {"the older kind spells it otherwise", false, "ANN@example.com", "ANN@example.com"},
        {"the file names none", true, "", "ann@example.com"},
    };
    for (const auto &c : cases) {
        QVariantMap login{{QStringLiteral("isStova"), c.storageKind}, {QStringLiteral("encpvtkey"), QString()}};
        // The kind decides which key names the account. In the older kind, Username holds the name
        // used to sign in, so the account lies under a key of its own and the two must not be
        // exchanged.
        login.insert(c.storageKind ? QStringLiteral("Username") : QStringLiteral("KavoraUsername"), QLatin1String(c.named));
        if (!c.storageKind)
            login.insert(QStringLiteral("Username"), QStringLiteral("ann-signs-in"));
        const KavoraUserData data = KavoraOperationLogsController::userDataFromLoginDetails(login, kUser, kProfile);
        EXPECT_EQ(data.userName(), QLatin1String(c.account)) << c.name;
        if (!c.storageKind)
            EXPECT_EQ(data.loggedUserName(), QStringLiteral("ann-signs-in")) << c.name;
    }
}
