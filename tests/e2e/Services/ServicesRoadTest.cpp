// The daemon's web services with the real daemon, the stand-in storage tool
// and the web-service stand-in behind a tunnelling proxy that asks for
// credentials: a finished online backup passes the proxy check and posts
// its summary; the proxy's credentials reach the proxy and never a trace,
// a log or an address. A scheduled backup's completion notice reaches the
// profile's user on their own session bus, and its notice e-mail the web
// services; an account the service reports expired gets its marker, notice
// and e-mail.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/Support/CommandLineWatch.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/ServiceRoadFixture.h"
#include "tests/Kavora/Support/TunnelProxy.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDate>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

// Both sides use this one pair: the proxy is told to require it, and the daemon's settings file
// stores it. The password is also the text the secrecy checks search for, so it should be a string
// that no trace or log would hold by chance.
const QString kProxyUser = QStringLiteral("bob");
const QString kProxyPassword = QStringLiteral("pr0xy-secret");

// The test thread blocks while it waits on the daemon, so the proxy needs an event loop of its
// own. The fixture creates, queries and destroys the proxy through onProxyThread(), and each test
// starts the daemon itself once its own files and settings are in place.
class ServicesRoad : public ServiceRoadFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the root folder used below belongs to it. A skip or fatal
        // failure in there only leaves the base's SetUp, so it has to be asked for here before
        // going on.
        ServiceRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The proxy lives and serves on its own thread while the test waits
        // on the command channel.
        proxyThread.start();
        // This must come before the first onProxyThread() call. While the context still belonged
        // to the test thread, a blocking queued call would wait for the very thread that is
        // waiting, and never return.
        proxyContext.moveToThread(&proxyThread);
        bool listening = false;
        // The proxy is built inside the call, so any Qt object it creates belongs to the proxy
        // thread and is served by that thread's event loop. Capturing the local flag by reference
        // works because the call returns only after the work has run.
        onProxyThread([&] {
            proxy = std::make_unique<TunnelProxy>();
            proxy->requireCredentials(kProxyUser, kProxyPassword);
            listening = proxy->listen();
        });
        // The assertion stands outside the lambda because a fatal assertion only returns from the
        // function it is in. Inside, it would leave the lambda and SetUp would carry on.
        ASSERT_TRUE(listening);
        // The port is known only from the listening proxy, so this file is written last. The
        // password goes in through encryptedString() because everythingWritten() also reads this
        // folder: written plainly here, it would trip the secrecy check without the daemon having
        // done anything.
        writePlist(QStringLiteral("var/lib/kavora/ProxySetting.plist"),
                   QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                               {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("ProxyPort"), QString::number(proxy->port())},
                               {QStringLiteral("ProxyAuthEnable"), 1},
                               {QStringLiteral("ProxyUserName"), kProxyUser},
                               {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(kProxyPassword)}});
    }

    // The order matters: the proxy is destroyed on its own thread while that thread's event loop
    // still runs, then the loop is ended and waited for. A blocking call after quit() could wait
    // forever. If SetUp returned early the thread never started, so the check skips the call, and
    // quit() and wait() return at once.
    void tearDownBeforeService() override
    {
        if (proxyThread.isRunning())
            onProxyThread([this] { proxy.reset(); });
        proxyThread.quit();
        proxyThread.wait();
    }

    // Runs the work on the proxy thread and returns when it is done, so the work may use the
    // caller's locals by reference. It must not be called from the proxy thread itself, nor before
    // that thread is started, since either would block for good.
    void onProxyThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&proxyContext, work, Qt::BlockingQueuedConnection);
    }

    // The count is copied on the thread that serves the proxy, so reading it cannot overlap with a
    // connection being handled and no lock is needed.
    int tunnels()
    {
        int count = 0;
        onProxyThread([&] { count = proxy->tunnels; });
        return count;
    }

    // Every trace, log and state file the daemon wrote, and the service's
    // request log.
    QString everythingWritten() const
    {
        // The storage tool's argument files lie under .local/share, outside these four folders,
        // and rightly hold the proxy password, so adding that folder would break the secrecy
        // check. Hidden files are included, and a folder that does not exist adds nothing.
        QString all;
        for (const QString &folder : {root.filePath(QStringLiteral("var/log/kavora")), root.filePath(QStringLiteral("var/lib/kavora")),
                                      home() + QStringLiteral("/.local/state"), root.filePath(QStringLiteral("service"))}) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext())
                all += QString::fromUtf8(readAll(files.next()));
        }
        return all;
    }

    void wantNotices();
    QList<Progress> runScheduledBackup();

    QThread proxyThread;
    // Does no work of its own: it only carries the thread on which onProxyThread() runs its calls.
    QObject proxyContext;
    // Null until SetUp has run its first call on the proxy thread, and reset on that same thread
    // at tear-down.
    std::unique_ptr<TunnelProxy> proxy;
};

} // namespace

TEST_F(ServicesRoad, FinishedBackupPostsItsSummaryThroughTheCheckedProxy)
{
    addFile(QStringLiteral("a.txt"), "first file");
    addFile(QStringLiteral("Docs/b.txt"), "second file");
    signIn();
    startDaemon();
    // No tool the daemon starts holds the proxy's password on its command line.
    CommandLineWatch commandLines(QStringLiteral("%1@127.0.0.1:%2").arg(kProxyPassword).arg(proxy->port()).toUtf8());
    // The watch is created before the backup and stopped right after it, so it covers the tools
    // started in between. It looks for the password directly followed by the proxy's address and
    // port, the form a proxy argument has.
    ASSERT_EQ(backUp(), 0);
    const QStringList seen = commandLines.stop();
    EXPECT_TRUE(seen.isEmpty()) << seen.size() << " command lines, the first: " << seen.value(0).toStdString();

    const QString summaryPath = QStringLiteral("/cgi-bin/kavora_backup_summary.cgi");
    // The end of the backup does not mean the summary has arrived yet, so it is polled for. The
    // assertion is fatal because taking the first element of an empty list is not allowed.
    ASSERT_TRUE(waitFor([&] { return !requestsTo(summaryPath).isEmpty(); })) << "no backup summary";
    const QJsonObject summary = requestsTo(summaryPath).first();
    const QJsonObject form = summary.value(QStringLiteral("form")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(form.value(QStringLiteral("username")).toString(), kAccount);
    EXPECT_EQ(form.value(QStringLiteral("backup_status")).toString(), QStringLiteral("S"));
    EXPECT_EQ(form.value(QStringLiteral("device_type")).toString(), QStringLiteral("2"));
    EXPECT_EQ(form.value(QStringLiteral("backup_type")).toString(), QStringLiteral("1"));
    // Both counts are 2 for the two files added above, a.txt and Docs/b.txt: one is the files
    // considered, the other those that succeeded.
    EXPECT_EQ(form.value(QStringLiteral("backup_file_count")).toString(), QStringLiteral("2"));
    EXPECT_EQ(form.value(QStringLiteral("backup_success_file_count")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(form.value(QStringLiteral("backup_date")).toString().isEmpty());
    EXPECT_FALSE(form.contains(QStringLiteral("password")));
    EXPECT_TRUE(summary.value(QStringLiteral("headers")).toObject().value(QStringLiteral("user-agent")).toString().startsWith(
        QLatin1String("Kavora Mac:")));

    // The proxy check pinged once through the proxy, then the summary went
    // the same way.
    ASSERT_EQ(requestsTo(QStringLiteral("/")).size(), 1);
    // One tunnel for the ping and one for the summary make two. It is a lower bound, so further
    // requests of the daemon do not break the test.
    EXPECT_GE(tunnels(), 2);
    EXPECT_TRUE(readAll(root.filePath(QStringLiteral("var/lib/kavora/WhitelistedProxySetting.plist"))).contains(
        QString::number(proxy->port()).toUtf8()));

    // Every storage-tool run got the proxy, in its owner-only argument file.
    const QString proxyArgument = QStringLiteral("--proxy=%1:%2@127.0.0.1:%3").arg(kProxyUser, kProxyPassword).arg(proxy->port());
    QDirIterator argumentFiles(home() + QStringLiteral("/.local/share/kavora/acc/Operation"), {QStringLiteral("ArgData*.txt")},
                               QDir::Files, QDirIterator::Subdirectories);
    // Counted in the loop header so that the check after the loop can tell "every file was right"
    // from "no file was found", which would otherwise pass unnoticed.
    int runs = 0;
    for (; argumentFiles.hasNext(); ++runs) {
        const QString path = argumentFiles.next();
        // The file is split into lines and compared line by line, so the proxy argument has to
        // stand alone on its line. A longer line that merely contains it does not count.
        EXPECT_TRUE(QString::fromUtf8(readAll(path)).split(QLatin1Char('\n')).contains(proxyArgument)) << qPrintable(path);
        EXPECT_EQ(fileMode(path), 0600) << qPrintable(path);
    }
    EXPECT_GE(runs, 1);

    stopDaemon();
    // Read only after the daemon has stopped, so that lines written during its shutdown are
    // searched too. The second check below looks for a line that must be there, which shows that
    // the text was really collected: an empty text would pass the first check.
    const QString written = everythingWritten();
    EXPECT_FALSE(written.contains(kProxyPassword)) << "the proxy password reached a trace, a log or the service";
    EXPECT_TRUE(written.contains(QStringLiteral("Sent backup status S dashboard response: %1, for user: acc")
                                     .arg(urlEncode::encodePerRequirement(QStringLiteral("SUCCESS")))));
}

// Notices wanted: on the desktop and by e-mail after every run.
void ServicesRoad::wantNotices()
{
    const QString settings = home() + QStringLiteral("/.local/share/kavora/acc/NotificationDetails.plist");
    // writePlist() takes a path relative to the test root, while home() gives a full one. With a
    // root of /tmp/r, six characters long, mid(7) drops the root and the slash after it and leaves
    // home/alice/.local/share and so on.
    writePlist(settings.mid(root.path().size() + 1),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true},
                           {QStringLiteral("emailEnableState"), 1},
                           {QStringLiteral("notifyMe"), 0},
                           {QStringLiteral("emailIDs"), QStringLiteral("a@x.test; b@x.test")}});
}

// Sends the usual backup request marked with start type 1, so the daemon treats it as a scheduled
// run without the test having to wait for a job to fall due. Returns the progress messages, from
// which the caller reads the completion status.
QList<Progress> ServicesRoad::runScheduledBackup()
{
    QVariantMap scheduled = backupRequest();
    scheduled.insert(QStringLiteral("operationStartType"), 1);
    sendOperation(scheduled);
    return readUntil();
}

TEST_F(ServicesRoad, ScheduledBackupNoticeReachesTheUsersBusAndItsMailTheService)
{
    // The socket sits where a user's session bus is found, /run/user/ and the user's number, under
    // the test root. It has to be listening before the backup ends, or the notice would have
    // nowhere to go.
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    wantNotices();
    addFile(QStringLiteral("a.txt"), "first file");
    addFile(QStringLiteral("Docs/b.txt"), "second file");
    addFile(QStringLiteral("Docs/c.txt"), "third file");
    signIn();
    // Two repeating jobs ahead; the notice names the sooner one, on the
    // user's 24-hour clock.
    root.writeFile(QStringLiteral("home/alice/.config/locale.conf"), "LC_TIME=en_GB.UTF-8\n");
    const QDateTime now = QDateTime::currentDateTime();
    // Tomorrow at 07:45 lies ahead whatever the hour of the test, so neither job falls due during
    // the run.
    const QDateTime sooner = QDateTime(now.date().addDays(1), QTime(7, 45));
    QList<KavoraScheduleItem> jobs;
    // The later job is put first in the list, and the sooner one has the longer repeat interval.
    // The expected notice therefore comes out only if the times themselves are compared, not the
    // list order or the frequency.
    for (const auto &[time, frequency] : {std::pair{sooner.addDays(2), KavoraScheduleItem::kDaily},
                                          std::pair{sooner, KavoraScheduleItem::kWeekly}}) {
        KavoraScheduleItem job;
        job.setFrequency(frequency);
        job.setScheduleTime(time);
        // Gives "acc: alice". The account and the profile are also set separately in the two
        // fields below.
        job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        job.setKavoraUserName(kAccount);
        job.setProfileName(kProfile);
        jobs.append(job);
    }
    // Written before the daemon starts, so the jobs are in the archive when the backup's notice
    // looks for the next one.
    ASSERT_TRUE(KavoraScheduleArchive::write(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), jobs));
    startDaemon();
    ASSERT_EQ(completionStatus(runScheduledBackup()), 0);

    ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    const RecordedNotice notice = bus.notices().first();
    EXPECT_EQ(notice.application, QStringLiteral("Kavora"));
    EXPECT_EQ(notice.title, QStringLiteral("Kavora Backup"));
    EXPECT_EQ(notice.body, QStringLiteral("Backed up file(s): 3 of 3\nNext scheduled job: %1")
                               .arg(sooner.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral(" 07:45")));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("Desktop notice shown to alice: Kavora Backup")); }));

    const QString mailPath = QStringLiteral("/cgi-bin/Notify_email_kavora");
    ASSERT_TRUE(waitFor([&] { return !requestsTo(mailPath).isEmpty(); }));
    const QJsonObject form = requestsTo(mailPath).first().value(QStringLiteral("form")).toObject();
    // Each character of the "; " between the stored addresses arrives as a comma, hence the two
    // commas in a row.
    EXPECT_EQ(form.value(QStringLiteral("EMAIL")).toString(), QStringLiteral("a@x.test,,b@x.test"));
    EXPECT_EQ(form.value(QStringLiteral("SUBJECT")).toString(),
              QStringLiteral("Backup Status Report [acc] [Backed up file(s): 3 of 3] [Successful Backup]"));
    const QString content = form.value(QStringLiteral("CONTENT")).toString();
    EXPECT_TRUE(content.contains(QLatin1String("Dear Kavora User (acc)"))) << qPrintable(content);
    EXPECT_FALSE(content.contains(QLatin1String("pw1")));
    EXPECT_FALSE(content.contains(QLatin1String("encoded-pw")));
}

TEST_F(ServicesRoad, ExpiredAccountGetsItsMarkerNoticeAndMail)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    wantNotices();
    addFile(QStringLiteral("a.txt"), "first file");
    // The fault is set to repeat ten times, so an upload that is tried again meets the same error
    // instead of succeeding at the second attempt.
    injectFaults(R"([{"op": "upload", "text": "@ERROR: account has been expired", "exit": 5, "times": 10}])");
    signIn();
    startDaemon();
    EXPECT_NE(completionStatus(runScheduledBackup()), 0);

    // The notices follow the completion message.
    EXPECT_TRUE(waitFor([&] { return QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/AccountCanceled"))); }));
    ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_TRUE(bus.notices().first().body.contains(QLatin1String("expired"), Qt::CaseInsensitive))
        << qPrintable(bus.notices().first().body);
    const QString mailPath = QStringLiteral("/cgi-bin/Notify_email_kavora");
    ASSERT_TRUE(waitFor([&] { return !requestsTo(mailPath).isEmpty(); }));
    const QJsonObject form = requestsTo(mailPath).first().value(QStringLiteral("form")).toObject();
    EXPECT_TRUE(form.value(QStringLiteral("SUBJECT")).toString().endsWith(QLatin1String("[Failed Backup]")))
        << qPrintable(form.value(QStringLiteral("SUBJECT")).toString());
    EXPECT_TRUE(form.value(QStringLiteral("CONTENT")).toString().contains(QLatin1String("Contact Kavora support to re-activate your account.")));
    // Nothing in this test writes the file beforehand, so a count of 1 comes from the single mail
    // of this run.
    const QVariantMap count = PropertyList::readFile(
        root.filePath(QStringLiteral("var/lib/kavora/acc/EmailNotificationAccountCanceled.plist"))).toMap();
    EXPECT_EQ(count.value(QStringLiteral("EmailNotificationCount")).toInt(), 1);
}

// The session log and the day's upload records reach the account through
// the storage tool, run as the profile's user; staging folders left by
// uploads cut short go once three of them are there.
TEST_F(ServicesRoad, FinishedBackupSendsItsSessionLogAndSweepsLeftStagingFolders)
{
    addFile(QStringLiteral("a.txt"), "first file");
    signIn();
    // The stored key list: uploads of side files carry the password then.
    root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys");
    // Three staging folders of uploads cut short, handed to the user.
    const QString uploads = root.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/vm"));
    // Each folder gets a nested file, so the sweep has to remove a filled tree and not just an
    // empty folder.
    for (const char *name : {"TEMP01012026000000", "TEMP01012026000001", "TEMP01012026000002"}) {
        root.writeFile(QStringLiteral("var/lib/kavora/acc/SessionUpload/vm/%1/vm/log/x.txt").arg(QLatin1String(name)), "x");
        giveTree(uploads + QLatin1Char('/') + QLatin1String(name));
    }
    startDaemon();
    ASSERT_EQ(backUp(), 0);

    const QString logs = storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete/vm");
    // Lists the storage afresh at each call, so it can be polled. Paths are relative to the log
    // folder: the session log shows up as "log/" and its name, the upload records as a bare name.
    const auto sent = [&] {
        QStringList found;
        QDirIterator files(logs, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next().mid(logs.size() + 1);
        return found;
    };
    // Two files are expected, the session log and the day's records, and they may arrive one after
    // the other.
    ASSERT_TRUE(waitFor([&] { return sent().size() >= 2; })) << qPrintable(trace("InteractiveTrace.log"));
    const QStringList files = sent();
    const QString day = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy_"));
    // Finds a file by the start of its relative path, which tells the two apart: the records begin
    // with the day itself, the session log with "log/" and then the day. If none matches, the path
    // is empty and the content checks below fail.
    const auto named = [&](const QString &prefix) {
        const auto found = std::find_if(files.cbegin(), files.cend(), [&](const QString &f) { return f.startsWith(prefix); });
        return found == files.cend() ? QString() : logs + QLatin1Char('/') + *found;
    };
    const QByteArray records = readAll(named(day));
    EXPECT_TRUE(records.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><records>")) << records.constData();
    EXPECT_TRUE(records.contains("<uname>acc</uname>")) << records.constData();
    const QByteArray session = readAll(named(QStringLiteral("log/") + day));
    EXPECT_TRUE(session.contains("Backup set content:\n")) << session.constData();
    // Both kinds of line end are expected: the heading checked above is followed by a bare
    // newline, while other lines end in a carriage return and newline.
    EXPECT_TRUE(session.contains("\r\n"));
    EXPECT_FALSE(session.contains("pw1") || session.contains("encoded-pw"));
    // The records refer to the session log by file name alone, so the folder part is cut off
    // before comparing. This ties the two uploaded files to each other.
    const QByteArray lpath = "<lpath><![CDATA[" + QFileInfo(named(QStringLiteral("log/"))).fileName().toUtf8() + "]]></lpath>";
    EXPECT_TRUE(records.contains(lpath)) << records.constData();

    // The left staging folders go, with the trace lines; the sent session
    // file and the new staging folder go too.
    EXPECT_TRUE(waitFor([&] {
        // At least three removal lines, one for each folder planted above; the staging folder of
        // this run's own upload may add another.
        const QString lines = trace("DaemonTrace.log");
        return lines.contains(QLatin1String("Client-Removing TEMP folders for user: acc"))
               && lines.count(QLatin1String("Removed TEMP folders for user: acc")) >= 3;
    })) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_TRUE(waitFor([&] { return QDir(uploads).entryList({QStringLiteral("TEMP*")}, QDir::AllEntries).isEmpty(); }))
        << qPrintable(QDir(uploads).entryList().join(QLatin1Char(' ')));
    // A folder that does not exist gives an empty list as well, so this asks only that no session
    // file is left behind.
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/Int"))).entryList(QDir::Files).isEmpty());
}

// Without the stored key list the password still reaches the tool, through
// its private file: before, the upload went without one and was refused.
TEST_F(ServicesRoad, ASessionLogReachesTheAccountWithoutAStoredKeyList)
{
    addFile(QStringLiteral("a.txt"), "first file");
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    // Unlike in the test above, EncKeyENCL is not written here. The path ends in the log folder,
    // so the upload records beside it cannot satisfy the wait.
    const QString logs = storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete/vm/log");
    EXPECT_TRUE(waitFor([&] { return !QDir(logs).entryList(QDir::Files).isEmpty(); }))
        << qPrintable(trace("InteractiveTrace.log"));
    // Looked at after the file has arrived, so an upload that failed first and then succeeded on
    // another try would still be noticed.
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Session log upload failed")));
}

// The application asks for an error report: it goes through the proxy as
// one UTF-16 field with the form and the log tails, and no secret is in it,
// not even one a log line held.
TEST_F(ServicesRoad, ErrorReportCarriesTheLogTailsAndNoSecret)
{
    addFile(QStringLiteral("a.txt"), "first file");
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    // The line is added to the daemon's own trace, in append mode so that what the daemon has
    // written stays. Closing the file flushes the line before the report is asked for.
    QFile operationTrace(root.filePath(QStringLiteral("var/log/kavora/OperationTrace.log")));
    ASSERT_TRUE(operationTrace.open(QIODevice::Append));
    operationTrace.write("a careless line with pw1 and encoded-pw in it\n");
    operationTrace.close();

    // The message is blank rather than empty, three spaces and a newline, so the refusal below
    // shows that white space alone does not count as feedback.
    QVariantMap form{{QStringLiteral("profileName"), kProfile},
                     {QStringLiteral("kavoraUserName"), kAccount},
                     {QStringLiteral("userEmailId"), QStringLiteral("alice@example.com")},
                     {QStringLiteral("userContactNumber"), QStringLiteral("555 0100")},
                     {QStringLiteral("troubleTicketNumber"), QString()},
                     {QStringLiteral("subject"), QStringLiteral("Kavora user feedback")},
                     {QStringLiteral("message"), QStringLiteral("   \n")}};
    // Other messages may come over the channel first and are passed over until one of the right
    // type arrives. The 30 seconds cover the whole wait: after 12 seconds of other messages, the
    // next receive gets at most 18.
    const auto answer = [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const QVariantMap message = client.receive(int(30000 - waited.elapsed()));
            // An empty message means that nothing came in time. Its data is an empty map, so the
            // status compares as an empty string and the check fails in the normal way.
            if (message.isEmpty() || message.value(QStringLiteral("type")) == QLatin1String("SendErrorReport"))
                return message.value(QStringLiteral("data")).toMap();
        }
        return QVariantMap();
    };
    // An empty message is refused before anything is sent.
    client.send(QStringLiteral("SendErrorReport"), form);
    // The refusal is taken off the channel before the second request goes out. Both answers have
    // the same type, so a leftover one would be mistaken for the answer to the second.
    QVariantMap refused = answer();
    EXPECT_EQ(refused.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(refused.value(QStringLiteral("Reason")).toString(), QStringLiteral("Enter your feedback/query."));

    form.insert(QStringLiteral("message"), QStringLiteral("Backups stop at night."));
    client.send(QStringLiteral("SendErrorReport"), form);
    EXPECT_EQ(answer().value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));

    const QList<QJsonObject> reports = requestsTo(QStringLiteral("/cgi-bin/Notify_unicode"));
    // Exactly one, though two requests were made: the refused one must not have reached the
    // service.
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject query = reports.first().value(QStringLiteral("query")).toObject();
    EXPECT_EQ(query.value(QStringLiteral("user_email")).toString(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(query.value(QStringLiteral("SUBJECT")).toString(), QStringLiteral("Kavora user feedback"));
    EXPECT_TRUE(reports.first().value(QStringLiteral("headers")).toObject().value(QStringLiteral("content-type")).toString()
                    .startsWith(QLatin1String("multipart/form-data; boundary=")));
    const QString report = reports.first().value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
    EXPECT_TRUE(report.contains(QLatin1String("Kavora Username: acc \n"))) << qPrintable(report.left(600));
    EXPECT_TRUE(report.contains(QLatin1String("Backups stop at night.")));
    EXPECT_TRUE(report.contains(QLatin1String("-------------- Backup  Log ----------\n")));
    // The whole sentence is matched with only the two secrets replaced. This proves that the
    // planted line was in the report, since the absence checks below would also pass if the line
    // had simply been left out.
    EXPECT_TRUE(report.contains(QLatin1String("a careless line with <removed> and <removed> in it")));
    EXPECT_TRUE(report.contains(QLatin1String("End of awakeFromNib")));
    for (const QString &secret : {QStringLiteral("pw1"), QStringLiteral("encoded-pw"), kProxyPassword})
        EXPECT_FALSE(report.contains(secret)) << qPrintable(secret);
    EXPECT_GE(tunnels(), 2) << "the report went around the proxy";
}
