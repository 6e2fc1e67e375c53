/*
 * Runs whole session uploads against a temporary root, with the storage tool replaced by a
 * callback that copies each staging folder into memory. A controller writes messages to a session
 * file, then stages that file beside the day's records file and a list naming both.
 * AppendMessageSessionUpload leaves the sending to detached threads, so a test waits for them
 * before it reads what was sent or what is left on disk. The staging folder is removed after the
 * upload, which is why the checks work on the copy. The last test swaps in a callback of its own
 * that starts a real child process.
 */
#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "KavoraDaemon/Logging/OnlineLogController.h"
#include "Platform/ChildProcess.h"
#include "Platform/DetachedThreads.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <mutex>

#include <signal.h>

namespace {

// Also the last part of the upload folder and of the server folder, and the first part of the
// paths inside the staging folder.
const QString kComputer = QStringLiteral("anns-laptop");
const QString kServerFolder = QStringLiteral("/backup_restore_logs_do_not_delete/anns-laptop");

// What the storage tool would have received: the upload and every staged
// file (path relative to the staging folder -> content).
struct SentUpload
{
    // Holds the staging folder's path, but that folder is normally gone by the time a test looks
    // at it.
    ClientOnlineLogController::SessionUpload upload;
    // The keys have no leading slash, while the entries of the list file have one, so tests look
    // an entry up with mid(1): "/anns-laptop/log/x.txt" is found as "anns-laptop/log/x.txt".
    QMap<QString, QByteArray> staged;
};

} // namespace

class SessionUploads : public ::testing::Test
{
protected:
    // The callback runs on the thread of the upload, not on that of the test, and reports like the
    // tool: 0 for success, or -1 with a reason in error.
    void SetUp() override
    {
        ClientOnlineLogController::setSessionUploader(
            {[this](const ClientOnlineLogController::SessionUpload &upload, QString *error) {
                 // Only the upload that arrives first is delayed. The count goes up before the
                 // sleep, so one that arrives meanwhile is not held here and could overtake it.
                 if (mUploads++ == 0)
                     QThread::msleep(mFirstUploadDelayMs);
                 SentUpload sent{upload, {}};
                 QDirIterator files(upload.stagingFolder, QDir::Files, QDirIterator::Subdirectories);
                 while (files.hasNext()) {
                     const QString path = files.next();
                     // The staging folder's path ends in a slash, so cutting off its length leaves
                     // a relative path such as "BAckup_01.txt".
                     sent.staged.insert(path.mid(upload.stagingFolder.size()), TestFiles::read(path));
                 }
                 // Locked only after the sleep and the file reads, so that a slow upload does not
                 // block others here and mSent shows the order in which uploads finished.
                 std::lock_guard lock(mMutex);
                 mSent << sent;
                 *error = mNextError;
                 return mNextError.isEmpty() ? 0 : -1;
             },
             {}});
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it must be taken out before the fixture is
        // destroyed.
        ClientOnlineLogController::setSessionUploader({});
        // Members are destroyed after TearDown, so the logger is flushed while mRoot still exists.
        TRBackupProgressLogger::progressLogger()->flushAll();
    }

    // Has no trailing slash; the calls that hand the folder to AppendMessageSessionUpload add one.
    QString uploadFolder() const { return mRoot.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/") + kComputer); }

    // The session folder "Int" lies beside the computer's upload folder, so session files and
    // upload records can be checked apart.
    ClientOnlineLogController::Setup setup(bool continuous = false) const
    {
        ClientOnlineLogController::Setup setup;
        setup.userName = QStringLiteral("acc");
        setup.sessionFolder = mRoot.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/Int"));
        setup.isCDP = continuous;
        setup.computerName = kComputer;
        return setup;
    }

    // One operation: its messages, then its upload with one record; the
    // upload it sent.
    SentUpload runOperation(const QStringList &messages, const QString &record, bool continuous = false,
                            const QString &completion = QString())
    {
        ClientOnlineLogController controller;
        controller.setUp(setup(continuous));
        for (const QString &message : messages)
            controller.AppendOperationMessage(message);
        // Text that follows the messages in a continuous run's log; the other runs pass it empty.
        controller.setCdpcompllog(completion);
        controller.AppendMessageSessionUpload(record, uploadFolder() + QLatin1Char('/'), kServerFolder);
        // Must come before mSent is read, since the upload may still be running. It is an EXPECT
        // because ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(DetachedThreads::waitForAll(20000));
        std::lock_guard lock(mMutex);
        // If nothing was sent, an empty result lets the caller's checks fail, where last() on an
        // empty list would be invalid.
        return mSent.isEmpty() ? SentUpload{} : mSent.last();
    }

    // Today's date in the form that begins the names of both session files and records files, such
    // as 12-16-2026.
    static QString xmlName() { return QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")); }

    TempRoot mRoot;
    // Guards mSent, which upload threads append to. Tests that read it without the lock do so only
    // after waitForAll.
    std::mutex mMutex;
    QList<SentUpload> mSent;
    // The reason the next uploads fail with; empty means they succeed. Change it only while no
    // upload is running, because the callback reads it without the lock.
    QString mNextError;
    std::atomic<int> mUploads{0};
    int mFirstUploadDelayMs = 0;
};

TEST_F(SessionUploads, SessionFileLinesEndInCarriageReturns)
{
    ClientOnlineLogController controller;
    controller.setUp(setup());
    controller.AppendOperationMessage(QStringLiteral("first"));
    controller.AppendOperationMessage(QStringLiteral("second\n"));
    const QString name = controller.currentSessionFileName();
    EXPECT_TRUE(name.startsWith(xmlName() + QLatin1Char('_'))) << qPrintable(name);
    // A plain message gets CR LF, but one that already ends in a newline gets only a CR after it,
    // so "second\n" becomes "second\n\r".
    EXPECT_EQ(TestFiles::read(setup().sessionFolder + QLatin1Char('/') + name), QByteArray("first\r\nsecond\n\r"));

    // A controller without a session folder drops its lines.
    ClientOnlineLogController none;
    none.AppendOperationMessage(QStringLiteral("lost"));
    EXPECT_TRUE(none.currentSessionFileName().isEmpty());
}

// Lines given together make the file that lines given one by one make,
// whether they start it or follow.
TEST_F(SessionUploads, LinesGivenTogetherAreWrittenAsOneByOne)
{
    ClientOnlineLogController controller;
    controller.setUp(setup());
    controller.AppendOperationMessages({QStringLiteral("first"), QStringLiteral("second\n")});
    controller.AppendOperationMessages({QStringLiteral("third"), QStringLiteral("f\u00fcnf")});
    controller.AppendOperationMessage(QStringLiteral("last"));
    const QString path = setup().sessionFolder + QLatin1Char('/') + controller.currentSessionFileName();
    EXPECT_EQ(TestFiles::read(path), QByteArray("first\r\nsecond\n\rthird\r\nf\xc3\xbcnf\r\nlast\r\n"));
}

TEST_F(SessionUploads, TwoUploadsOfADayShareOneRecordsFileAndSendTheirSessionFiles)
{
    const SentUpload first = runOperation({QStringLiteral("one")}, QStringLiteral("<record>1</record>\n"));
    const SentUpload second = runOperation({QStringLiteral("two"), QStringLiteral(" x [1] File: /a/b File size: 3"),
                                            QStringLiteral(" x [1] File: /a/bc File size: 3")},
                                           QStringLiteral("<record>2</record>\n"));
    ASSERT_EQ(mSent.size(), 2);
    // The parent of kServerFolder: the computer's name is already the first folder inside the
    // staging folder, so the staged paths supply it.
    EXPECT_EQ(second.upload.serverPath, QStringLiteral("/backup_restore_logs_do_not_delete/"));
    // cleanPath drops the trailing slash, without which fileName() would be empty.
    EXPECT_TRUE(QFileInfo(QDir::cleanPath(second.upload.stagingFolder)).fileName().startsWith(QLatin1String("TEMP")));

    // The list names the records file on its first line and the session file on its second; other
    // tests rely on this order too.
    const QStringList lines = QString::fromUtf8(second.staged.value(QStringLiteral("BAckup_01.txt"))).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    const QString xml = lines[0];
    EXPECT_TRUE(xml.startsWith(QStringLiteral("/%1/%2_").arg(kComputer, xmlName()))) << qPrintable(xml);
    // The second record goes in before the closing tag of the same file, so the header and the
    // records element appear once.
    EXPECT_EQ(second.staged.value(xml.mid(1)),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>1</record>\n<record>2</record>\n</records>"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("/%1/log/").arg(kComputer)));
    // One CR LF for each of the three messages; the two transfer lines are sent as they were
    // written.
    EXPECT_EQ(second.staged.value(lines[1].mid(1)).count("\r\n"), 3);
    // Looked up under the second upload's file name, so this also proves that both uploads used
    // one name; a different name would give an empty value.
    EXPECT_EQ(first.staged.value(xml.mid(1)),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>1</record>\n</records>"));

    // The sent session files, the staging folders and the kept failures are gone.
    EXPECT_TRUE(QDir(setup().sessionFolder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(uploadFolder()).entryList({QStringLiteral("TEMP*")}, QDir::Dirs).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(uploadFolder() + QStringLiteral("/FailedUploads")));
}

// Two operations that end together: each upload carries the day's records so
// far, and the one staged last goes out last, also when the first is slow,
// so the account keeps the file that holds both records.
TEST_F(SessionUploads, UploadsGoOutInTheOrderTheyWereStaged)
{
    // Long enough for the second upload to overtake the first if they ran side by side, which
    // would reverse mSent.
    mFirstUploadDelayMs = 300;
    ClientOnlineLogController backup;
    ClientOnlineLogController restore;
    backup.setUp(setup());
    restore.setUp(setup());
    backup.AppendOperationMessage(QStringLiteral("backed up"));
    restore.AppendOperationMessage(QStringLiteral("restored"));
    // There is no wait between this call and the next, so the second upload is requested while the
    // first may still be sleeping.
    backup.AppendMessageSessionUpload(QStringLiteral("<record>1</record>\n"), uploadFolder() + QLatin1Char('/'), kServerFolder);
    restore.AppendMessageSessionUpload(QStringLiteral("<record>2</record>\n"), uploadFolder() + QLatin1Char('/'), kServerFolder);
    ASSERT_TRUE(DetachedThreads::waitForAll(20000));
    ASSERT_EQ(mSent.size(), 2);
    const auto records = [](const SentUpload &sent) {
        const QString list = QString::fromUtf8(sent.staged.value(QStringLiteral("BAckup_01.txt")));
        return sent.staged.value(list.section(QLatin1Char('\n'), 0, 0).mid(1));
    };
    // The first upload must hold record 1 alone, although its staged files are read only after the
    // delay.
    EXPECT_EQ(records(mSent.first()), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>1</record>\n</records>"));
    EXPECT_EQ(records(mSent.last()),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>1</record>\n<record>2</record>\n</records>"));
}

TEST_F(SessionUploads, TransferLinesOfRetainedFilesLeaveTheSessionFile)
{
    ClientOnlineLogController controller;
    controller.setUp(setup());
    for (const char *line : {" a [1] File: /a/b File size: 3", " a [1] File: /a/bc File size: 3", "other"})
        controller.AppendOperationMessage(QLatin1String(line));
    // The path has to match as a whole: "/a/b" is also the beginning of "/a/bc", whose line must
    // stay.
    controller.removeSuccessFileEntries({QStringLiteral("/a/b")});
    const QString path = setup().sessionFolder + QLatin1Char('/') + controller.currentSessionFileName();
    EXPECT_EQ(TestFiles::read(path), QByteArray(" a [1] File: /a/bc File size: 3\r\nother\r\n"));
    // Lines after the file was rewritten reach the rewritten file, each at once.
    controller.AppendOperationMessage(QStringLiteral("later"));
    EXPECT_EQ(TestFiles::read(path), QByteArray(" a [1] File: /a/bc File size: 3\r\nother\r\nlater\r\n"));
    // A second removal works on the file that was already rewritten and appended to, and must keep
    // the line added in between.
    controller.removeSuccessFileEntries({QStringLiteral("/a/bc")});
    controller.AppendOperationMessage(QStringLiteral("last"));
    EXPECT_EQ(TestFiles::read(path), QByteArray("other\r\nlater\r\nlast\r\n"));
}

TEST_F(SessionUploads, UploadThatTimedOutKeepsItsSessionFileForTheNext)
{
    // This reason counts as a passing failure, so the session file is kept for another try.
    mNextError = QStringLiteral("connect: Operation timed out");
    const SentUpload failed = runOperation({QStringLiteral("lost once")}, QStringLiteral("<record>1</record>\n"));
    const QString kept = QString::fromUtf8(failed.staged.value(QStringLiteral("BAckup_01.txt"))).split(QLatin1Char('\n')).value(1);
    const QString name = QFileInfo(kept).fileName();
    // With an empty name the path below would be the FailedUploads folder itself, and the check
    // would say nothing about the file.
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(TestFiles::read(uploadFolder() + QStringLiteral("/FailedUploads/") + name), QByteArray("lost once\r\n"));

    mNextError.clear();
    const SentUpload next = runOperation({QStringLiteral("then")}, QStringLiteral("<record>2</record>\n"));
    const QStringList lines = QString::fromUtf8(next.staged.value(QStringLiteral("BAckup_01.txt"))).split(QLatin1Char('\n'));
    // The kept file travels under its old name beside the new session file, so the account
    // receives both logs.
    EXPECT_TRUE(lines.contains(QStringLiteral("/%1/log/%2").arg(kComputer, name))) << qPrintable(lines.join(QLatin1Char('|')));
    EXPECT_EQ(next.staged.value(QStringLiteral("%1/log/%2").arg(kComputer, name)), QByteArray("lost once\r\n"));
    // Once the kept file has gone out, its folder goes too; otherwise each later upload would send
    // it again.
    EXPECT_FALSE(QFileInfo::exists(uploadFolder() + QStringLiteral("/FailedUploads")));
}

TEST_F(SessionUploads, OnlyPassingFailuresKeepTheirFiles)
{
    // Letter case is not ignored throughout: the timeout matches in capitals, but "Password
    // Mismatch" is refused while "@ERROR: password mismatch" is kept. An empty reason is no
    // passing failure either.
    const struct
    {
        const char *error;
        bool kept;
    } cases[] = {
        {"@ERROR: password mismatch", true},     {"Network is unreachable (101)", true},
        {"IO TIMEOUT AFTER 90 seconds", true},   {"network is down", true},
        {"Your account is under maintenance", true}, {"Password Mismatch", false},
        {"@ERROR: quota exceeded", false},       {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClientOnlineLogController::shouldConsiderFailedUpload(QLatin1String(c.error)), c.kept) << c.error;
}

TEST_F(SessionUploads, ANewDayDropsOldRecordsAndContinuousTextsButKeepsTheCounts)
{
    QDir().mkpath(uploadFolder() + QStringLiteral("/keep-folder"));
    // The two files dated 2001 must go. BackupTime.txt and FileCountInfo.plist must stay, because
    // the system information report takes the last backup's time and counts from them.
    for (const char *name : {"01-01-2001_01012001000000.xml", "01012001_cdplogs.txt", "BackupTime.txt", "FileCountInfo.plist"})
        mRoot.writeFile(QStringLiteral("var/lib/kavora/acc/SessionUpload/%1/%2").arg(kComputer, QLatin1String(name)), "x");
    const QString name = ClientOnlineLogController::SessionFile(uploadFolder());
    EXPECT_TRUE(name.startsWith(xmlName() + QLatin1Char('_')) && name.endsWith(QLatin1String(".xml"))) << qPrintable(name);
    QStringList left = QDir(uploadFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // The name SessionFile returned is not in the folder: the call clears out old files and
    // chooses a name, but does not create the file.
    EXPECT_EQ(left, (QStringList{QStringLiteral("BackupTime.txt"), QStringLiteral("FileCountInfo.plist"), QStringLiteral("keep-folder")}));
}

TEST_F(SessionUploads, ContinuousRunsOfADaySendAllTheirTextsNewestFirst)
{
    runOperation({QStringLiteral("run one")}, QStringLiteral("<record>1</record>\n"), true, QStringLiteral("done one\n"));
    const SentUpload second =
        runOperation({QStringLiteral("run two")}, QStringLiteral("<record>2</record>\n"), true, QStringLiteral("done two\n"));
    const QString session = QString::fromUtf8(second.staged.value(QStringLiteral("BAckup_01.txt"))).split(QLatin1Char('\n')).value(1);
    // Continuous runs have a fixed time part in the name, so the runs of one day send their
    // growing text under one name.
    EXPECT_TRUE(session.endsWith(QLatin1String("_00-00-00.txt"))) << qPrintable(session);
    // Each run's text is its messages followed by its completion text. The newer run is put in
    // front with a newline between, hence "done two\n", "\n", "run one\r\n".
    EXPECT_EQ(second.staged.value(session.mid(1)), QByteArray("run two\r\ndone two\n\nrun one\r\ndone one\n"));
    const QString dayFile = uploadFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("MMddyyyy"))
                            + QStringLiteral("_cdplogs.txt");
    // The same text stays in the upload folder, where the next run of the day finds what it has to
    // put its own text in front of.
    EXPECT_EQ(TestFiles::read(dayFile), QByteArray("run two\r\ndone two\n\nrun one\r\ndone one\n"));
}

TEST_F(SessionUploads, ThreeLeftStagingFoldersGoWithTheNextUpload)
{
    for (const char *name : {"TEMP01012001000000", "TEMP01012001000001", "TEMP01012001000002"})
        mRoot.writeFile(QStringLiteral("var/lib/kavora/acc/SessionUpload/%1/%2/x/file").arg(kComputer, QLatin1String(name)), "x");
    QDir().mkpath(mRoot.filePath(QStringLiteral("var/log/kavora")));
    runOperation({QStringLiteral("one")}, QStringLiteral("<record>1</record>\n"));
    // This upload's own staging folder must be gone as well, not just the three old ones.
    EXPECT_TRUE(QDir(uploadFolder()).entryList({QStringLiteral("TEMP*")}, QDir::AllEntries).isEmpty());
    TRBackupProgressLogger::progressLogger()->flushAll();
    const QByteArray trace = TestFiles::read(mRoot.filePath(QStringLiteral("var/log/kavora/DaemonTrace.log")));
    EXPECT_TRUE(trace.contains("Client-Removing TEMP folders for user: acc"));
    // One line for each left folder; the removal of this upload's own staging folder is not traced
    // with these words.
    EXPECT_EQ(trace.count("Removed TEMP folders for user: acc"), 3);
}

// The shared controller: one for the process; every line ends in CR LF;
// an upload that failed for a passing reason keeps nothing for the next,
// whose report has its own file.
TEST_F(SessionUploads, TheSharedControllerIsOneAndKeepsNoFailedUpload)
{
    OnlineLogController *shared = OnlineLogController::SharedOnlineLogController();
    EXPECT_EQ(shared, OnlineLogController::SharedOnlineLogController());
    shared->setUp(setup());
    shared->SetSessionPath(mRoot.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/Sch")));
    shared->setOperationStartTime(QStringLiteral("12/16/2026 01:02:03 PM"));
    // The upload account leaves what the run set.
    ClientOnlineLogController::Setup account = setup(true);
    account.userName = QStringLiteral("login");
    account.sessionFolder = QStringLiteral("/elsewhere");
    shared->setUploadAccount(account);
    // The account brings its user name, while the session folder, the continuous flag and the
    // start time stay as the run set them, although the account passed here differs in the first
    // two.
    EXPECT_EQ(shared->setup().userName, QStringLiteral("login"));
    EXPECT_EQ(shared->setup().sessionFolder, mRoot.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/Sch")));
    EXPECT_FALSE(shared->isCDP());
    EXPECT_EQ(shared->operationStartTime(), QStringLiteral("12/16/2026 01:02:03 PM"));

    shared->AppendOperationMessages({QStringLiteral("first"), QStringLiteral("second\n")});
    const QString name = shared->currentSessionFileName();
    // Unlike the client controller, this one adds a full CR LF even after a message that ends in a
    // newline, so "second\n" becomes "second\n\r\n".
    EXPECT_EQ(TestFiles::read(shared->setup().sessionFolder + QLatin1Char('/') + name), QByteArray("first\r\nsecond\n\r\n"));

    mNextError = QStringLiteral("connect: Operation timed out");
    shared->AppendMessageSessionUpload(QStringLiteral("<record>1</record>\n"), uploadFolder() + QLatin1Char('/'), kServerFolder);
    ASSERT_TRUE(DetachedThreads::waitForAll(20000));
    ASSERT_EQ(mSent.size(), 1);
    EXPECT_TRUE(mSent.first().upload.shared);
    EXPECT_EQ(mSent.first().staged.value(QStringLiteral("%1/log/%2").arg(kComputer, name)), QByteArray("first\r\nsecond\n\r\n"));
    // The same timeout makes a client controller keep its file; here the session file is deleted
    // and its name cleared, so the next run starts a new one.
    EXPECT_FALSE(QFileInfo::exists(uploadFolder() + QStringLiteral("/FailedUploads")));
    EXPECT_FALSE(QFileInfo::exists(shared->setup().sessionFolder + QLatin1Char('/') + name));
    EXPECT_TRUE(shared->currentSessionFileName().isEmpty());

    // A run that starts over forgets a file the last one left.
    shared->AppendOperationMessage(QStringLiteral("left"));
    shared->SetOperationSessionFile(QString());
    EXPECT_TRUE(shared->currentSessionFileName().isEmpty());
}

// Operations that end within one second each send a session file of their
// own name: the account's logs folder keeps one file a name, so a name used
// again would replace the earlier operation's log there.
TEST_F(SessionUploads, OperationsOfOneSecondSendSessionFilesOfTheirOwnNames)
{
    QStringList names;
    // Each run uses a new controller, and the previous session file has left the folder by then,
    // so looking for an existing file of that name could not prevent a repeat.
    for (int run = 0; run < 3; ++run) {
        const SentUpload sent = runOperation({QStringLiteral("run %1").arg(run)}, QStringLiteral("<record>%1</record>\n").arg(run));
        const QString session = QString::fromUtf8(sent.staged.value(QStringLiteral("BAckup_01.txt"))).split(QLatin1Char('\n')).value(1);
        ASSERT_FALSE(session.isEmpty());
        EXPECT_EQ(sent.staged.value(session.mid(1)), QStringLiteral("run %1\r\n").arg(run).toUtf8());
        names << session;
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 3) << qPrintable(names.join(QLatin1Char(' ')));
}

// A single file of an upload folder goes alone to the computer's folder of
// the account: the tool sees only a copy of it named in the list, no
// upload records, and no files an earlier upload kept for the next one
// (which stay where they are); the staging folder goes afterwards, and a
// failure says why.
TEST_F(SessionUploads, OneFileGoesAloneAndLeavesTheKeptFailedUploads)
{
    ASSERT_TRUE(QDir().mkpath(uploadFolder() + QStringLiteral("/FailedUploads")));
    ASSERT_TRUE(AtomicFile::write(uploadFolder() + QStringLiteral("/FailedUploads/old.txt"), "kept"));
    ASSERT_TRUE(AtomicFile::write(uploadFolder() + QStringLiteral("/Office.xml"), "<machinedetails/>"));
    ClientOnlineLogController controller;
    controller.setUp(setup());
    // An empty reason stands for success; the quota error is a failure that does not count as
    // passing.
    for (const QString &error : {QString(), QStringLiteral("@ERROR: quota exceeded")}) {
        SCOPED_TRACE(error.toStdString());
        mNextError = error;
        QString reason;
        // There is no waitForAll here: the call returns only after the upload has ended, which is
        // how it can give back its result and reason.
        EXPECT_EQ(controller.uploadFileForComputer(uploadFolder() + QStringLiteral("/Office.xml"), kServerFolder, &reason),
                  error.isEmpty());
        EXPECT_EQ(reason, error);
        // Taken after the call, never around it, because the callback locks the same mutex and
        // could not go on.
        std::lock_guard lock(mMutex);
        ASSERT_FALSE(mSent.isEmpty());
        const SentUpload &sent = mSent.last();
        // QMap sorts its keys by character code, so the capital B comes before the lower-case
        // computer name.
        EXPECT_EQ(sent.staged.keys(), (QStringList{QStringLiteral("BAckup_01.txt"), QStringLiteral("%1/Office.xml").arg(kComputer)}));
        EXPECT_EQ(sent.staged.value(QStringLiteral("BAckup_01.txt")), QStringLiteral("/%1/Office.xml\n").arg(kComputer).toUtf8());
        EXPECT_EQ(sent.staged.value(QStringLiteral("%1/Office.xml").arg(kComputer)), QByteArray("<machinedetails/>"));
        EXPECT_FALSE(QFileInfo::exists(sent.upload.stagingFolder));
    }
    EXPECT_EQ(TestFiles::read(uploadFolder() + QStringLiteral("/FailedUploads/old.txt")), QByteArray("kept"));
}

// The storage tool runs with the profile user's rights, so she may stop
// it: her upload then waits for it, but another account's upload of its
// own folder still goes out and ends.
TEST_F(SessionUploads, AToolStoppedByItsUserHoldsNoOtherAccountsUpload)
{
    const QString hers = mRoot.filePath(QStringLiteral("var/lib/kavora/ann/SessionUpload/anns-laptop"));
    const QString his = mRoot.filePath(QStringLiteral("var/lib/kavora/bob/SessionUpload/bobs-pc"));
    std::atomic<pid_t> stoppedTool{0};
    std::atomic<bool> hisUploadRan{false};
    ClientOnlineLogController::setSessionUploader(
        {[&](const ClientOnlineLogController::SessionUpload &upload, QString *) {
             // The owner is told by the folder the staging folder lies in, since one callback
             // serves both accounts.
             if (!upload.stagingFolder.startsWith(hers)) {
                 hisUploadRan = true;
                 return 0;
             }
             // A stand-in tool that its user stops at once.
             ChildProcess tool;
             // $$ is the shell's own process id, so the shell stops itself; once continued it has
             // nothing left to do and exits.
             tool.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -STOP $$")});
             if (!tool.start())
                 return -1;
             // Stored before the wait, because the test polls this id while this thread is held in
             // waitForFinished.
             stoppedTool = tool.pid();
             tool.waitForFinished(-1);
             return 0;
         },
         {}});
    // The controller is destroyed when this returns, while its upload may still be running.
    // Without a session folder in the setup, the upload has only its record to send.
    const auto upload = [](const QString &user, const QString &folder, const QString &computer) {
        ClientOnlineLogController controller;
        ClientOnlineLogController::Setup setup;
        setup.userName = user;
        setup.computerName = computer;
        controller.setUp(setup);
        controller.AppendMessageSessionUpload(QStringLiteral("<record>%1</record>\n").arg(user), folder + QLatin1Char('/'),
                                              QStringLiteral("/backup_restore_logs_do_not_delete/") + computer);
    };
    const auto isStopped = [&stoppedTool] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(stoppedTool.load()));
        if (stoppedTool == 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state is the field after the command name, which stands in parentheses and may
        // itself contain spaces or brackets, so the search is for the last ") ": "123 (sh) T 1"
        // gives "T".
        return line.mid(line.lastIndexOf(") ") + 2, 1) == "T";
    };
    const auto stagingFolders = [](const QString &folder) {
        return QDir(folder).entryList({QStringLiteral("TEMP*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };

    upload(QStringLiteral("ann"), hers, QStringLiteral("anns-laptop"));
    // His upload may start only when her tool is known to be stopped; otherwise it could finish
    // before there was anything to be held up by.
    ASSERT_TRUE(spinUntil(isStopped, 20000)) << "her tool never stopped";
    upload(QStringLiteral("bob"), his, QStringLiteral("bobs-pc"));
    // His upload has ended only when its staging folder is gone too; the callback having run is
    // not enough.
    const bool hisEnded = spinUntil([&] { return hisUploadRan && stagingFolders(his).isEmpty(); }, 20000);
    // Read before her tool is continued, since her staging folder disappears soon after that.
    const bool hersWaits = stagingFolders(hers).size() == 1;
    // Her tool goes on and ends, so that her upload ends too.
    ::kill(stoppedTool, SIGCONT);
    EXPECT_TRUE(hisEnded) << "his upload waited for her stopped tool";
    EXPECT_TRUE(hersWaits) << qPrintable(stagingFolders(hers).join(QLatin1Char(' ')));
    // Can succeed only now that her tool runs again, as her upload thread was waiting for it
    // without a time limit.
    ASSERT_TRUE(DetachedThreads::waitForAll(20000));
    EXPECT_TRUE(stagingFolders(hers).isEmpty());
}
