// The listing database of an account of the older server type built afresh
// from the server's own listing: the daemon's listing-database job asks the
// account's web host (the service stand-in) to list the account, waits for
// the final listing file, fetches it with the rsync-style client from a real
// rsync daemon behind a real stunnel server, reads it into a new listing and
// puts that in the old one's place, carrying the old listing's backup marks
// over. The used quota then comes from the new listing. After a scheduled
// backup with autosync on, the same job removes from the account what was
// deleted on the computer long enough ago, through the web host's delete
// script, and from the listing.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QUrl>

#include <sys/stat.h>
#include <utime.h>

namespace {

class LocalBackupServerListing : public OlderAccountRoad
{
protected:
    void SetUp() override
    {
        OlderAccountRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        choosePreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}, {QStringLiteral("ListingWaitSeconds"), 1}});
        // Her application's ping recorded her as the account's: its
        // autosync and cleanups run for her alone.
        recordChannelAccount(kAliceUid);
    }

    // The web host lists the account's folder of the rsync daemon.
    QJsonObject accountFields() const override { return {{QStringLiteral("listingFolder"), server->moduleFolder()}}; }

    // The computer's folder on the server ("/" and its name), when it has one.
    QString serverTop;

    QString lib(const QString &relative) const { return root.filePath(QStringLiteral("var/lib/kavora/") + relative); }
    QString listingPath() const { return lib(QStringLiteral("LDB/acc/acc.tr")); }

    // A path in the listing's stored form.
    static QString stored(const QString &path) { return QStringLiteral("\\") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')); }

    // Autosync's case: the backed-up folder data() holds kept.txt; the
    // account's listing has a row for it (wrongly marked missing) and rows
    // of files gone from the computer: 5 days ago, 1 day ago, not noticed
    // yet, one the last scheduled backup wrote, and a whole folder gone 5
    // days ago. Each of them is on the
    // server (below the computer's folder there, when one is given); 3 days
    // make a file due. The settings keep the percentage.
    void prepareAutosync(int percentage, const QString &computer = {})
    {
        serverTop = computer.isEmpty() ? QString() : QLatin1Char('/') + computer;
        if (!computer.isEmpty())
            writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
                       QVariantMap{{kAccount, QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                                          {QStringLiteral("MultipleMacFolderName"), computer}}}});
        const QString fiveDays = QDateTime::currentDateTimeUtc().addDays(-5).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
        const QString oneDay = QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
        addFile(QStringLiteral("kept.txt"), "kept");
        for (const char *name : {"kept.txt", "gone long.txt", "gone lately.txt", "gone now.txt", "backed.txt",
                                 "gone folder/a.txt", "gone folder/b.txt"})
            addServerFile((serverTop + data()).mid(1) + QLatin1Char('/') + QLatin1String(name), 10);
        writeOldListing({{stored(serverTop + data() + QStringLiteral("/kept.txt")), QStringLiteral("d"), 10, QStringLiteral("old")},
                         {stored(serverTop + data() + QStringLiteral("/gone long.txt")), QStringLiteral("d"), 10, QStringLiteral("old")},
                         {stored(serverTop + data() + QStringLiteral("/gone lately.txt")), QStringLiteral("d"), 10, QStringLiteral("old")},
                         {stored(serverTop + data() + QStringLiteral("/gone now.txt")), QStringLiteral("d"), 10, QStringLiteral("old")},
                         {stored(serverTop + data() + QStringLiteral("/backed.txt")), QStringLiteral("d"), 10, QStringLiteral("last")},
                         {stored(serverTop + data() + QStringLiteral("/gone folder/a.txt")), QStringLiteral("d"), 10, QStringLiteral("old")},
                         {stored(serverTop + data() + QStringLiteral("/gone folder/b.txt")), QStringLiteral("d"), 10, QStringLiteral("old")}});
        {
            SqlDatabase db;
            ASSERT_TRUE(db.open(listingPath()));
            const QList<std::pair<QString, QString>> marks = {{QStringLiteral("kept.txt"), fiveDays},
                                                              {QStringLiteral("gone long.txt"), fiveDays},
                                                              {QStringLiteral("gone lately.txt"), oneDay},
                                                              {QStringLiteral("backed.txt"), fiveDays},
                                                              {QStringLiteral("gone folder/a.txt"), fiveDays},
                                                              {QStringLiteral("gone folder/b.txt"), fiveDays}};
            for (const auto &[name, since] : marks)
                ASSERT_TRUE(db.exec(QStringLiteral("UPDATE FILE_TABLE SET SYNC_DATE = ? WHERE FILEPATH = ?"),
                                    {since, stored(serverTop + data() + QLatin1Char('/') + name)}));
        }
        queueAccount(kPassword);
        QVariantMap details = this->details();
        details.insert(QStringLiteral("ISAutosyncEnabled"), true);
        details.insert(QStringLiteral("IsScheduleBackupRun"), true);
        details.insert(QStringLiteral("BKPTimestamp"), QStringLiteral("last"));
        details.insert(QStringLiteral("Is listing done for recalculate"), true);
        writePlist(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist"), details);
        writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                      {QStringLiteral("mNumberOfDays"), 3},
                                                      {QStringLiteral("mPercentageOfFiles"), percentage}}}});
        giveTree(home());
    }

    QString syncDate(const QString &name) const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(listingPath()));
        return db.scalar(QStringLiteral("SELECT SYNC_DATE FROM FILE_TABLE WHERE FILEPATH = ?"),
                         {stored(serverTop + data() + QLatin1Char('/') + name)})
            .toString();
    }

    bool onServer(const QString &name) const
    {
        return QFile::exists(server->moduleFolder() + serverTop + data() + QLatin1Char('/') + name);
    }

    // The text of the autosync run's session files.
    QString sessionText() const
    {
        QString text;
        const QDir folder(home() + QStringLiteral("/.local/state/kavora/logs/SessionsArchive Cleanup"));
        for (const QString &name : folder.entryList(QDir::Files))
            text += QString::fromUtf8(readAll(folder.filePath(name)));
        return text;
    }

    // A file of the account on the server, with its time.
    void addServerFile(const QString &relative, qint64 size, qint64 mtime = 1600000000)
    {
        const QString path = server->moduleFolder() + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'k'));
        file.close();
        const struct utimbuf times{time_t(mtime), time_t(mtime)};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    // The account's listing as the backups left it: rows (path, date, size,
    // backup-set date).
    void writeOldListing(const QList<QVariantList> &rows)
    {
        ASSERT_TRUE(QDir().mkpath(lib(QStringLiteral("LDB/acc"))));
        SqlDatabase db;
        ASSERT_TRUE(db.open(listingPath()));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),"
                                           "FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER "
                                           "bool, BKSET_LMD char(50), SYNC_DATE char(50))")));
        for (const QVariantList &row : rows)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, ?, ?, 'NA', 'NA', 0, ?, 'NA')"), row));
    }

    // The account signed in as the application leaves an older account, and
    // queued for the listing-database job with its listing details.
    void queueAccount(const QString &password)
    {
        signInOlder();
        writePlist(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist"),
                   QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(password)},
                               {QStringLiteral("User Name"), kAccount},
                               {QStringLiteral("WebDAVServer"), QUrl(serviceURL).authority()},
                               {QStringLiteral("Server IP"), server->address()},
                               {QStringLiteral("Account Type"), false}});
        writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
                   QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("2048.000000"))},
                               {QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("999.000000"))}});
        writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
                   QVariantMap{{QStringLiteral("Users"), QStringList{kAccount}}});
    }

    QVariantMap details() const
    {
        return PropertyList::readFile(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).toMap();
    }

    // Waits for the job's update of the account to end.
    void waitForUpdate()
    {
        ASSERT_TRUE(waitFor(
            [&] {
                const QStringList queued = PropertyList::readFile(lib(QStringLiteral("LDB/BackgroundUpdate.plist")))
                                               .toMap()
                                               .value(QStringLiteral("Users"))
                                               .toStringList();
                return queued.isEmpty() && !details().value(QStringLiteral("isLDBOperationInProgress"), true).toBool();
            },
            120000))
            << trace("DaemonTrace.log").toStdString();
    }

    // FILEPATH -> (FILE_LMD, FILE_SIZE, BKSET_LMD) of the account's listing.
    QMap<QString, QVariantList> listing() const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(listingPath()));
        QMap<QString, QVariantList> rows;
        for (const QVariantList &row :
             db.query(QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, BKSET_LMD FROM FILE_TABLE")))
            rows.insert(row.value(0).toString(), {row.value(1).toString(), row.value(2).toLongLong(), row.value(3).toString()});
        return rows;
    }

    double usedQuota() const
    {
        const QVariant value =
            PropertyList::readFile(lib(QStringLiteral("acc/UserDetails.plist"))).toMap().value(QStringLiteral("USEDQUOTASIZE"));
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    }

    // The files of the account's logs folder whose text holds the mark,
    // path -> text.
    QMap<QString, QString> accountLogsHolding(const QString &mark) const
    {
        QMap<QString, QString> found;
        QDirIterator files(server->moduleFolder() + QStringLiteral("/backup_restore_logs_do_not_delete"), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString text = QString::fromUtf8(readAll(path));
            if (text.contains(mark))
                found.insert(path, text);
        }
        return found;
    }

    // Today's log index of the profile.
    QString todaysIndex() const
    {
        return QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/LOGXML/")
                                         + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml")));
    }

    // The web host's requests of a script, as its log holds them.
    QList<QJsonObject> requestsOf(const QString &script) const
    {
        QList<QJsonObject> found;
        for (const QByteArray &line : readAll(root.filePath(QStringLiteral("service-requests.jsonl"))).split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value(QStringLiteral("path")).toString().contains(script))
                found.append(entry);
        }
        return found;
    }
};

TEST_F(LocalBackupServerListing, TheServersListingReplacesTheAccountsListingAndKeepsItsBackupMarks)
{
    addServerFile(QStringLiteral("mac/Users/ann/Docs/a b.txt"), 1234);
    addServerFile(QStringLiteral("mac/Users/ann/Docs/my  file.txt"), 2 * 1048576);
    addServerFile(QStringLiteral("mac/Users/ann/it's.txt"), 1048576, 1700000000);
    addServerFile(QStringLiteral("mac/Users/ann/Deep/er/still.txt"), 10);
    // The session logs kept on the account are not listed as the user's files.
    addServerFile(QStringLiteral("backup_restore_logs_do_not_delete/session.log"), 4096);
    // A left-over listing file of an earlier listing is removed first.
    addServerFile(QStringLiteral("filelist.ldb"), 5);
    // The old listing: a backed-up file the server still holds (its marks
    // stay) and a file the server no longer holds (it goes).
    writeOldListing({{QStringLiteral("\\\\mac\\Users\\ann\\it''s.txt"), QStringLiteral("2012/05/01"), 777,
                      QStringLiteral("2026/11/01 10:00:00")},
                     {QStringLiteral("\\\\mac\\Users\\ann\\gone.txt"), QStringLiteral("2012/05/01"), 50 * 1048576LL,
                      QStringLiteral("2026/11/01 10:00:00")}});
    queueAccount(kPassword);
    startDaemon();
    waitForUpdate();

    const QMap<QString, QVariantList> rows = listing();
    EXPECT_EQ(rows.keys(), (QStringList{QStringLiteral("\\\\mac\\Users\\ann\\Deep\\er\\still.txt"),
                                        QStringLiteral("\\\\mac\\Users\\ann\\Docs\\a b.txt"),
                                        QStringLiteral("\\\\mac\\Users\\ann\\Docs\\my  file.txt"),
                                        QStringLiteral("\\\\mac\\Users\\ann\\it''s.txt")}))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(rows.value(QStringLiteral("\\\\mac\\Users\\ann\\Docs\\a b.txt")),
              (QVariantList{QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd")), 1234LL,
                            QStringLiteral("NA")}));
    EXPECT_EQ(rows.value(QStringLiteral("\\\\mac\\Users\\ann\\Docs\\my  file.txt")).value(1).toLongLong(), 2 * 1048576LL);
    EXPECT_EQ(rows.value(QStringLiteral("\\\\mac\\Users\\ann\\it''s.txt")),
              (QVariantList{QStringLiteral("2012/05/01"), 777LL, QStringLiteral("2026/11/01 10:00:00")}));

    // The listing files are gone from the server, and the listing is marked
    // as done.
    EXPECT_FALSE(QFile::exists(server->moduleFolder() + QStringLiteral("/filelist.ldb")));
    EXPECT_FALSE(QFile::exists(server->moduleFolder() + QStringLiteral("/filelist_final.ldb")));
    EXPECT_TRUE(details().value(QStringLiteral("Is listing done for recalculate")).toBool());
    EXPECT_FALSE(details().value(QStringLiteral("Login Date")).toString().isEmpty());
    EXPECT_TRUE(QDir(lib(QStringLiteral("LDB/acc"))).entryList({QStringLiteral("*.trt*")}, QDir::Files).isEmpty());
    // 10 bytes + 1234 bytes + 2 MB + the 777 bytes kept from the backup.
    EXPECT_NEAR(usedQuota(), (10 + 1234 + 2 * 1048576 + 777) / 1048576.0, 1e-6);

    // The password went in request bodies only.
    const QList<QJsonObject> listings = requestsOf(QStringLiteral("localdb_list_files_server"));
    ASSERT_EQ(listings.size(), 1);
    EXPECT_EQ(listings.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("passwd")).toString(),
              QStringLiteral("<matches>"));
    EXPECT_EQ(requestsOf(QStringLiteral("delete_mac_long_1206")).size(), 2);
    for (const QJsonObject &presence : requestsOf(QStringLiteral("ldb_file_present")))
        EXPECT_FALSE(presence.value(QStringLiteral("query")).toObject().contains(QStringLiteral("password")));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(kPassword));
}

// A web host that refuses the account lists nothing: the account's listing
// stays as it was, byte for byte, and nothing is fetched.
TEST_F(LocalBackupServerListing, AnAccountTheHostRefusesKeepsItsListing)
{
    addServerFile(QStringLiteral("mac/Users/ann/new.txt"), 100);
    writeOldListing({{QStringLiteral("\\\\mac\\Users\\ann\\old.txt"), QStringLiteral("2012/05/01"), 3 * 1048576LL,
                      QStringLiteral("NA")}});
    const QByteArray before = readAll(listingPath());
    queueAccount(QStringLiteral("not-the-password"));
    startDaemon();
    waitForUpdate();

    EXPECT_EQ(readAll(listingPath()), before);
    EXPECT_NEAR(usedQuota(), 3, 1e-6);
    EXPECT_EQ(requestsOf(QStringLiteral("localdb_list_files_server")).size(), 1);
    EXPECT_TRUE(requestsOf(QStringLiteral("ldb_file_present")).isEmpty());
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("the web host calls acc invalid")));
    EXPECT_FALSE(details().value(QStringLiteral("Is listing done for recalculate")).toBool());
}

// A final listing that the client cannot fetch (the storage server's tunnel
// is down) leaves the account's listing as it was, byte for byte, after the
// client's four tries; the listing files are still taken off the server.
TEST_F(LocalBackupServerListing, AListingThatCannotBeFetchedKeepsTheOldListing)
{
    addServerFile(QStringLiteral("mac/Users/ann/new.txt"), 100);
    writeOldListing({{QStringLiteral("\\\\mac\\Users\\ann\\old.txt"), QStringLiteral("2012/05/01"), 3 * 1048576LL,
                      QStringLiteral("NA")}});
    const QByteArray before = readAll(listingPath());
    queueAccount(kPassword);
    server->stopTunnel();
    startDaemon();
    waitForUpdate();

    EXPECT_EQ(readAll(listingPath()), before);
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("the final listing of acc could not be fetched")), 4)
        << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(details().value(QStringLiteral("Is listing done for recalculate")).toBool());
    EXPECT_FALSE(QFile::exists(server->moduleFolder() + QStringLiteral("/filelist_final.ldb")));
    EXPECT_NEAR(usedQuota(), 3, 1e-6);
}

// A backup of the older account leaves the details the listing-database job
// and the server listing read: the account's module user, its password
// (scrambled, in a file of root's alone), its storage and web hosts, its
// kind, and the request to list it again.
TEST_F(LocalBackupServerListing, AnOlderBackupLeavesTheDetailsTheListingReads)
{
    signInOlder();
    addFile(QStringLiteral("a.txt"), "alpha");
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0) << trace("InteractiveTrace.log").toStdString();

    const QVariantMap written = details();
    EXPECT_EQ(written.value(QStringLiteral("User Name")).toString(), kAccount);
    EXPECT_EQ(KVStringExtensions::decryptedString(written.value(QStringLiteral("Password")).toString()), kPassword);
    EXPECT_EQ(written.value(QStringLiteral("Server IP")).toString(), server->address());
    // The sign-in names the account's web host as its storage server.
    EXPECT_EQ(written.value(QStringLiteral("WebDAVServer")).toString(), server->address());
    EXPECT_FALSE(written.value(QStringLiteral("Account Type"), true).toBool());
    EXPECT_TRUE(written.value(QStringLiteral("Should perform listing for recalculate")).toBool());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_FALSE(readAll(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).contains(kPassword.toUtf8()));
}

// A file gone from the computer for at least the chosen days is deleted
// from the account and from its listing; one gone more lately keeps its
// first-missing date, one just found missing gets today's, one found again
// is marked as there, and one the last scheduled backup wrote is not looked
// at. The run's session file says what went.
// The computer alone on the account, or beside others with a folder of its
// own on the server.
class LocalBackupAutosync : public LocalBackupServerListing, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(LocalBackupAutosync, RemovesFromTheAccountWhatWasDeletedLongEnoughAgo)
{
    prepareAutosync(50, QLatin1String(GetParam()));
    startDaemon();
    waitForUpdate();

    EXPECT_FALSE(onServer(QStringLiteral("gone long.txt"))) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(onServer(QStringLiteral("gone folder/a.txt")));
    EXPECT_FALSE(onServer(QStringLiteral("gone folder/b.txt")));
    for (const char *name : {"kept.txt", "gone lately.txt", "gone now.txt", "backed.txt"})
        EXPECT_TRUE(onServer(QLatin1String(name))) << name;
    const QMap<QString, QVariantList> rows = listing();
    EXPECT_FALSE(rows.contains(stored(serverTop + data() + QStringLiteral("/gone long.txt"))));
    EXPECT_EQ(rows.size(), 4);
    EXPECT_EQ(syncDate(QStringLiteral("kept.txt")), QStringLiteral("NA"));
    EXPECT_EQ(syncDate(QStringLiteral("gone lately.txt")).left(10),
              QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(syncDate(QStringLiteral("gone now.txt")).left(10), QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(syncDate(QStringLiteral("backed.txt")).left(10),
              QDateTime::currentDateTimeUtc().addDays(-5).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(sessionText().contains(QStringLiteral("Deleted the file: %1/gone long.txt").arg(serverTop + data())))
        << sessionText().toStdString();
    // Beside other computers the folder gone whole goes in one piece.
    if (!serverTop.isEmpty()) {
        EXPECT_FALSE(onServer(QStringLiteral("gone folder")));
        EXPECT_TRUE(sessionText().contains(QStringLiteral("Deleted the file: %1/gone folder\n").arg(serverTop + data())))
            << sessionText().toStdString();
    }
    // Each scheduled backup gives one run.
    EXPECT_FALSE(details().value(QStringLiteral("IsScheduleBackupRun")).toBool());
    for (const QJsonObject &deletion : requestsOf(QStringLiteral("delete_mac_long_1206")))
        EXPECT_FALSE(deletion.value(QStringLiteral("query")).toObject().contains(QStringLiteral("password")));
}

INSTANTIATE_TEST_SUITE_P(Computers, LocalBackupAutosync, ::testing::Values("", "Office"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(*info.param ? "BesideOtherComputers" : "AloneOnTheAccount");
                         });

// The backed-up folder lies on a network share: files it seems to miss may
// only be out of reach, so autosync deletes nothing of it from the account
// and leaves its listing rows as they were.
TEST_F(LocalBackupServerListing, AutosyncLeavesAFolderOnANetworkShareAlone)
{
    prepareAutosync(50);
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n71 27 0:60 / " + data().toUtf8() + " rw - cifs //nas/share rw\n");
    startDaemon();
    waitForUpdate();

    for (const char *name : {"kept.txt", "gone long.txt", "gone lately.txt", "gone now.txt", "backed.txt", "gone folder/a.txt"})
        EXPECT_TRUE(onServer(QLatin1String(name))) << name << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(listing().size(), 7);
    EXPECT_TRUE(requestsOf(QStringLiteral("delete_mac")).isEmpty());
    EXPECT_EQ(syncDate(QStringLiteral("kept.txt")).left(10),
              QDateTime::currentDateTimeUtc().addDays(-5).toString(QStringLiteral("yyyy-MM-dd")));
}

// More due files than the chosen percentage of the listing: nothing is
// deleted anywhere, and the session file names the files to sync by hand.
TEST_F(LocalBackupServerListing, AutosyncDeletesNothingWhenMoreThanThePercentageIsDue)
{
    prepareAutosync(0);
    startDaemon();
    waitForUpdate();

    for (const char *name : {"kept.txt", "gone long.txt", "gone lately.txt", "gone now.txt", "backed.txt", "gone folder/a.txt"})
        EXPECT_TRUE(onServer(QLatin1String(name))) << name;
    EXPECT_EQ(listing().size(), 7);
    EXPECT_TRUE(requestsOf(QStringLiteral("delete_mac")).isEmpty());
    const QString session = sessionText();
    EXPECT_TRUE(session.contains(QLatin1String("Note : Periodic cleanup will skip deletion if files to be deleted are greater than 0 % of "
                                               "the total content as a precautionary measure.")))
        << session.toStdString();
    EXPECT_TRUE(session.contains(data() + QStringLiteral("/gone long.txt"))) << session.toStdString();
}

// Every autosync run that chose files ends in the profile's log index as
// a periodic cleanup with the number of files it chose, and its session
// text goes with its record to the account's logs folder of this computer:
// a run that deleted as a success, one that was refused as a failure.
class LocalBackupAutosyncLog : public LocalBackupServerListing,
                               public ::testing::WithParamInterface<std::tuple<int, const char *, const char *>>
{
};

TEST_P(LocalBackupAutosyncLog, TheRunIsIndexedAndSentToTheAccountsLogs)
{
    const auto [percentage, statusText, outcomeText] = GetParam();
    const QString status = QLatin1String(statusText);
    const QString outcome = QLatin1String(outcomeText);
    prepareAutosync(percentage);
    startDaemon();
    waitForUpdate();

    EXPECT_TRUE(sessionText().contains(QStringLiteral("\n%1\n\nEnd Time: ").arg(outcome))) << sessionText().toStdString();
    const QString index = todaysIndex();
    EXPECT_TRUE(index.contains(QStringLiteral("<optype>10</optype>"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("<status>%1</status>").arg(status))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("<files>3</files>"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("<datetime>"))) << index.toStdString();
    EXPECT_FALSE(index.contains(QStringLiteral("<DateTime>"))) << index.toStdString();

    // The session text and the record reach the account.
    QMap<QString, QString> sent;
    QMap<QString, QString> records;
    EXPECT_TRUE(waitFor(
        [&] {
            sent = accountLogsHolding(QStringLiteral("Starting Periodic cleanup"));
            records = accountLogsHolding(QStringLiteral("<optype>Automatic Sync</optype>"));
            return !sent.isEmpty() && !records.isEmpty();
        },
        60000))
        << trace("InteractiveTrace.log").toStdString();
    for (auto entry = sent.cbegin(); entry != sent.cend(); ++entry) {
        EXPECT_TRUE(entry.key().contains(QLatin1String("/log/"))) << entry.key().toStdString();
        EXPECT_TRUE(entry.value().contains(outcome)) << entry.value().toStdString();
    }
    for (const QString &record : std::as_const(records))
        EXPECT_TRUE(record.contains(QStringLiteral("<status>%1</status>").arg(status))) << record.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LocalBackupAutosyncLog,
                         ::testing::Values(std::tuple{50, "Success", "Operation completed successfully"},
                                           std::tuple{0, "Failure", "Operation failed"}),
                         [](const auto &info) { return std::string(std::get<1>(info.param)); });

// After an account's update the computer's backup state goes to the
// account's logs folder: the report names the time and the counts the last
// backup left in the computer's upload folder.
TEST_F(LocalBackupServerListing, TheLastBackupsStateGoesToTheAccountAfterTheUpdate)
{
    signInOlder();
    addFile(QStringLiteral("a.txt"), "alpha");
    addFile(QStringLiteral("b.txt"), "beta");
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0) << trace("InteractiveTrace.log").toStdString();

    QMap<QString, QString> reports;
    ASSERT_TRUE(waitFor(
        [&] {
            reports = accountLogsHolding(QStringLiteral("<machinedetails>"));
            return !reports.isEmpty();
        },
        120000))
        << trace("DaemonTrace.log").toStdString();
    ASSERT_EQ(reports.size(), 1);
    const QString path = reports.firstKey();
    const QString computer = QFileInfo(path).completeBaseName();
    // "<account logs>/<computer>/<computer>.xml"
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).fileName(), computer);
    const QString folder = lib(QStringLiteral("acc/SessionUpload/%1/").arg(computer));
    const QString lastBackup = QString::fromUtf8(readAll(folder + QStringLiteral("BackupTime.txt")));
    ASSERT_FALSE(lastBackup.isEmpty());
    const QString report = reports.first();
    EXPECT_TRUE(report.contains(QStringLiteral("<LastBackup>%1</LastBackup>").arg(lastBackup))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("<FileCount>2</FileCount>"))) << report.toStdString();
    EXPECT_TRUE(report.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>")))
        << report.toStdString();
}

} // namespace
