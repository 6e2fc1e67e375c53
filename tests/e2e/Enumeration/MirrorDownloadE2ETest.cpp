// The daemon downloads the account mirror of a deduplicating account from
// the stand-in's deduplication search, page by page, at start-up; a download
// cut off by an error stays unfinished and the next one goes on from the row
// id it reached.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <sys/stat.h>

namespace {

// With pages of 4000 rows this makes three: 1 to 4000, 4001 to 8000 and a short last one, 8001 to
// 9200. A failure on the second page therefore leaves one full page behind and two still to load.
constexpr int kServerFiles = 9200;

} // namespace

// The tests here fill the service's catalog before the daemon starts, wait for marker files or
// trace lines to show how far it has come, and then compare the daemon's own databases with what
// was seeded. The catalog is written directly with SQL, so the row ids a download resumes from are
// known in advance.
class MirrorDownloadE2ETest : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the steps
        // below would run in an environment that was never prepared.
        if (IsSkipped())
            return;
        addFile(QStringLiteral("a.txt"), "a");
        giveTree(data());
        signIn();
        makeAccountDeduplicating();
        registerDevice();
    }

    // The stand-in knows the device the account's settings name.
    void registerDevice()
    {
        const QString path = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        // QJsonObject hands out nested objects as copies, so each level is taken out, changed and
        // inserted again on the way back up. Other accounts and settings in the file stay as they
        // were.
        QJsonObject config = QJsonDocument::fromJson(readAll(path)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("devices"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("device-1")},
                                              {QStringLiteral("serverRoot"), QStringLiteral("/srv-root")}}});
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }

    // One row of the service's catalog. The tests fill it with positional brace lists, so a new
    // field belongs at the end or those lists have to change too. The path is the full one on the
    // server, with the device's /srv-root in front.
    struct ServerFile {
        QString path;
        QString checksum;
        int version = 1;
        bool softLink = false;
        QString seekId;
        qint64 size = 0;
    };

    // The service already holds the account's files, as earlier backups
    // left them (files first to last, numbered from first), and the time it
    // last re-created the account's index.
    void seedServer(int first, int last, const QString &recreateTime = QString())
    {
        QList<ServerFile> files;
        // Every value follows from i, so expectedRow can work out the same row without a lookup.
        // File 4000 lies in folder 3 (4000 % 7), has version 2 (1 + 4000 % 3) and is a soft link,
        // as every hundredth file is. The quotes and spaces in the names have to come through the
        // transfer unchanged.
        for (int i = first; i <= last; ++i)
            files.append({QStringLiteral("/srv-root/Data/folder %1/file \"%2\".txt").arg(i % 7).arg(i),
                          QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0')), 1 + i % 3, i % 100 == 0,
                          QStringLiteral("seek-%1").arg(i), 100 + i});
        writeCatalog(files, recreateTime);
    }

    // Replaces the whole file list of the catalog, so a test can call it again between two daemon
    // runs to change what the service holds. An empty list leaves an existing but empty table.
    void writeCatalog(const QList<ServerFile> &files, const QString &recreateTime = QString())
    {
        QDir().mkpath(storage() + QStringLiteral("/acc"));
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(storage() + QStringLiteral("/acc/catalog.db"), &error)) << error.toStdString();
        // Deleting the rows does not reset an AUTOINCREMENT counter. The first seeding gets ids
        // from 1, which is why file numbers and row ids agree there; a second seeding of ten files
        // after ten gets ids 11 to 20.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS dedup(ref_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "path TEXT NOT NULL, checksum TEXT NOT NULL, version INTEGER NOT NULL, "
                                           "repo_number TEXT, soft_link INTEGER NOT NULL, fullpath_seekid TEXT, "
                                           "size INTEGER NOT NULL);"
                                           "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
                                           "DELETE FROM dedup"),
                            {}, &error))
            << error.toStdString();
        // Without a time the meta table is left alone, so a time stored by an earlier call stays
        // in force.
        if (!recreateTime.isEmpty())
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('last_recreate_time', ?)"),
                                {recreateTime}));
        // One transaction for all rows spares SQLite a commit per insert, which counts with
        // thousands of files. The first insert that fails ends the loop, and the false it returns
        // fails the assertion.
        ASSERT_TRUE(db.transaction([&] {
            for (const ServerFile &file : files) {
                if (!db.exec(QStringLiteral("INSERT INTO dedup(path, checksum, version, repo_number, soft_link, "
                                            "fullpath_seekid, size) VALUES(?,?,?,?,?,?,?)"),
                             {file.path, file.checksum, file.version, QStringLiteral("NA"), file.softLink ? 1 : 0,
                              file.seekId, file.size}))
                    return false;
            }
            return true;
        }));
        db.close();
        // The tool runs as the profile's user.
        giveTree(storage() + QStringLiteral("/acc"));
    }

    // A file's row of the file database: {checksum, full-path seek id,
    // considered, backup status}.
    QStringList fileRow(const QString &path) const
    {
        // The database's folder is not fixed here, so the first acc.tr found below the daemon's
        // state directory is taken. Callers check for four values first, because a missing
        // database, a failed open and an unknown file all give an empty list.
        QDirIterator files(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        SqlDatabase db;
        if (!files.hasNext() || !db.open(files.next(), nullptr, KVDatabaseKey::databaseKey()))
            return {};
        const QFileInfo file(path);
        // Names are stored with single quotes as part of the text, and folders with a closing
        // slash. For /x/held.bin the query binds '/x/' and 'held.bin', quotes included; without
        // them no row would match.
        const QList<QVariantList> rows = db.query(
            QStringLiteral("SELECT f.HASH_VALUE, f.FULLPATHSEEK_ID, f.CONSIDERED, f.BACKUP_STATUS FROM trfile f JOIN "
                           "trfolder d ON d.DIRID = f.DIRID WHERE d.NAME = ? AND f.NAME = ?"),
            {QStringLiteral("'%1/'").arg(file.path()), QStringLiteral("'%1'").arg(file.fileName())});
        QStringList values;
        // value(0) yields an empty list when the query found nothing, where at(0) would be out of
        // range.
        for (const QVariant &value : rows.value(0))
            values << value.toString();
        return values;
    }

    // Both conditions are needed. Before the download begins there is no marker either, and while
    // it runs or after it broke off the database can already exist beside the marker.
    bool mirrorComplete() const
    {
        return QFile::exists(dedupFile(QStringLiteral("acc_account.tr")))
               && !QFile::exists(dedupFile(QStringLiteral("AccountDBDownload.tmp")));
    }

    // The count goes over the whole trace, which carries on across daemon restarts. To see a new
    // run, take the count first and wait for it to grow.
    int completions() const
    {
        return int(trace("DeduplicationTrace.log").count(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED")));
    }

    // An empty name gives the mirror folder itself, which one test uses to remove it whole.
    QString dedupFile(const QString &name) const
    {
        return root.filePath(QStringLiteral("var/lib/kavora/DedupDB/acc/") + name);
    }

    // The account mirror's file rows: "<path>|<checksum>|<version>|<seek id>|<link>".
    QStringList mirrorRows(const QString &file = QStringLiteral("acc_account.tr")) const
    {
        // A missing file and a failed open both come back as an empty list, so a caller that
        // expects rows sees a wrong size and not an error.
        QStringList rows;
        // Opening a missing file would make one.
        if (!QFile::exists(dedupFile(file)))
            return rows;
        SqlDatabase db;
        if (!db.open(dedupFile(file), nullptr, KVDatabaseKey::databaseKey()))
            return rows;
        // The cast makes the order numeric. Compared as text, row id 10 would come before 9, and
        // the tests that look at the first, the last or the i-th row would read the wrong one.
        for (const QVariantList &row : db.query(QStringLiteral(
                 "SELECT d.NAME, f.NAME, f.HASH_VALUE, f.VERSION, f.FULLPATHSEEK_ID, f.SOFT_LINK, f.REF_ID FROM trfile f "
                 "JOIN trfolder d ON d.DIRID = f.DIRID ORDER BY CAST(f.REF_ID AS INTEGER)"))) {
            const QString folder = row.at(0).toString();
            const QString name = row.at(1).toString();
            // mid drops the quote at each end of the stored names: '/Data/folder 1/' and 'a.txt'
            // join to /Data/folder 1/a.txt. The call with several arguments replaces all the
            // places at once, so a percent sign in a name is not taken for another place.
            rows << QStringLiteral("%1%2|%3|%4|%5|%6")
                        .arg(folder.mid(1, folder.size() - 2), name.mid(1, name.size() - 2), row.at(2).toString(),
                             row.at(3).toString(), row.at(4).toString(), row.at(5).toString());
        }
        return rows;
    }

    // The mirrored form of the row seedServer makes for file i. The path starts at /Data because
    // the mirror leaves out the device's server root. The two functions have to change together.
    static QString expectedRow(int i)
    {
        return QStringLiteral("/Data/folder %1/file \"%2\".txt|%3|%4|seek-%2|%5")
            .arg(i % 7)
            .arg(i)
            .arg(QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0')))
            .arg(1 + i % 3)
            .arg(i % 100 == 0 ? 1 : 0);
    }
};

TEST_F(MirrorDownloadE2ETest, TheMirrorFillsPageByPageAndAnInterruptedDownloadGoesOnFromItsRowId)
{
    seedServer(1, kServerFiles);
    // The second page of the first download fails.
    injectFaults(R"([{"op": "dedup-search", "opRun": 2, "text": "kvstova error: connection reset by peer"}])");
    startDaemon();
    // The error time is the sign to wait for, since this download keeps its marker and so never
    // looks complete.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dedupFile(QStringLiteral("AccountDBDownloadErrorTime.plist"))); }, 60000))
        << trace("DaemonTrace.log").right(4000).toStdString();
    // The daemon is stopped before its files are read, so that the row count and the saved row id
    // belong to the same moment.
    stopDaemon();

    QStringList rows = mirrorRows();
    ASSERT_EQ(rows.size(), 4000);
    EXPECT_EQ(rows.first(), expectedRow(1));
    EXPECT_EQ(rows.last(), expectedRow(4000));
    // The size alone would also fit a page stored twice in part; the set shows that all 4000 rows
    // differ.
    EXPECT_EQ(QSet<QString>(rows.cbegin(), rows.cend()).size(), 4000);
    // Unfinished: the marker stays, so nothing takes the mirror for complete.
    EXPECT_TRUE(QFile::exists(dedupFile(QStringLiteral("AccountDBDownload.tmp"))));
    // This is the id of the last row stored, not of the next one to fetch. The following download
    // passes it on as its row id and gets the rows after it.
    EXPECT_EQ(readAll(dedupFile(QStringLiteral("AccountDBLastRowID.txt"))), QByteArray("4000"));
    const QString firstTrace = trace("DaemonTrace.log");
    for (const char *argument : {"\"--dedup-search\"", "\"--device-id=device-1\"", "\"--rowid=0\"", "\"--limit=4000\"",
                                 "\"--port=443\"", "\"acc@storage.kavora.test::home/\""})
        EXPECT_TRUE(firstTrace.contains(QLatin1String(argument))) << argument;
    EXPECT_TRUE(firstTrace.contains(QLatin1String("connection reset by peer")));

    // The next start goes on after row 4000 and completes the mirror.
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();
    // The marker is still there from the first run, so its absence can only mean that this second
    // download finished.
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(dedupFile(QStringLiteral("AccountDBDownload.tmp"))); }, 60000))
        << trace("DaemonTrace.log").right(4000).toStdString();
    stopDaemon();
    rows = mirrorRows();
    ASSERT_EQ(rows.size(), kServerFiles);
    // These rows lie on both sides of the page borders, where a resume that is off by one would
    // repeat or lose a row. Row i is at index i - 1 because the ids start at 1 without gaps.
    for (int i : {4001, 8000, 8001, kServerFiles})
        EXPECT_EQ(rows.at(i - 1), expectedRow(i));
    // A completed account mirror keeps no row id, unlike the repository mirror, whose id stays for
    // the next download.
    EXPECT_FALSE(QFile::exists(dedupFile(QStringLiteral("AccountDBLastRowID.txt"))));
    const QString allTrace = trace("DaemonTrace.log");
    // Each download traces its arguments once, with the row id it starts from.
    EXPECT_TRUE(allTrace.contains(QLatin1String("\"--rowid=4000\"")));
    // The password reaches the tool in a file, never on its command line or in a trace.
    EXPECT_FALSE(allTrace.contains(QLatin1String("pw1")));
    EXPECT_FALSE(allTrace.contains(QLatin1String("encoded-pw")));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/Operation/AccountServerDBDownload")));
}

TEST_F(MirrorDownloadE2ETest, TheSyncCheckKeepsTheRecreateTimeAndAChangedOneReloadsTheMirror)
{
    const QString lastCreateTime = home() + QStringLiteral("/.local/share/kavora/acc/LastCreateTime.txt");
    seedServer(1, 10, QStringLiteral("1700000000000000000"));
    startDaemon();
    // The time file, the database and the missing marker are checked together, as none of them
    // alone shows that the first load is over.
    ASSERT_TRUE(waitFor([&] {
        return QFile::exists(lastCreateTime) && QFile::exists(dedupFile(QStringLiteral("acc_account.tr")))
               && !QFile::exists(dedupFile(QStringLiteral("AccountDBDownload.tmp")));
    }, 60000)) << trace("DeduplicationTrace.log").right(3000).toStdString();
    stopDaemon();
    EXPECT_EQ(readAll(lastCreateTime), QByteArray("1700000000000000000"));
    struct stat info;
    // The file lies in the user's home, so it has to belong to the user and not to the account the
    // daemon runs under.
    ASSERT_EQ(::stat(QFile::encodeName(lastCreateTime).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, kAliceUid);
    EXPECT_EQ(mirrorRows().size(), 10);

    // The same moment written otherwise changes nothing.
    seedServer(1, 10, QStringLiteral("01700000000000000000"));
    // The port file of the stopped daemon is removed before a restart, so that one found
    // afterwards comes from the new daemon.
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String("checkForLastCreateTimeWithDetails")) >= 1; }, 60000));
    stopDaemon();
    // The catalog's time now has a leading zero, so it differs as text but is equal as a number.
    // The file still holds the first spelling, which shows that it was not written again.
    EXPECT_EQ(readAll(lastCreateTime), QByteArray("1700000000000000000"));
    EXPECT_EQ(mirrorRows().size(), 10);

    // The service re-created the account's index: the mirror is dropped and loaded anew.
    seedServer(11, 13, QStringLiteral("1800000000000000000"));
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();
    // The size is part of the wait because it tells the three new rows from the ten old ones.
    ASSERT_TRUE(waitFor([&] {
        return readAll(lastCreateTime) == "1800000000000000000" && !QFile::exists(dedupFile(QStringLiteral("AccountDBDownload.tmp")))
               && mirrorRows().size() == 3;
    }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
    stopDaemon();
    // Files 11 to 13 share nothing with the first ten, so a row left over from the old mirror
    // would show up here.
    EXPECT_EQ(mirrorRows(), (QStringList{expectedRow(11), expectedRow(12), expectedRow(13)}));
}

TEST_F(MirrorDownloadE2ETest, ChecksumRunsTakeTheFilesTheAccountMirrorHoldsAsBackedUp)
{
    // Above the checksum runs' lower limit, so that both get a content id.
    addFile(QStringLiteral("held.bin"), QByteArray(2 * 1024 * 1024, 'h'));
    // Another fill byte gives this file another checksum than held.bin, so the two cannot match
    // each other's catalog row.
    addFile(QStringLiteral("new.bin"), QByteArray(2 * 1024 * 1024, 'n'));
    giveTree(data());
    writeCatalog({});
    // The first start: an empty mirror, so the runs cannot match yet.
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 1 && mirrorComplete(); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    stopDaemon();
    const QStringList held = fileRow(data() + QStringLiteral("/held.bin"));
    ASSERT_EQ(held.size(), 4);
    // The checksum and the seek id are copied into the catalog below. Were they empty, the later
    // match would prove nothing.
    ASSERT_FALSE(held.at(0).isEmpty());
    ASSERT_FALSE(held.at(1).isEmpty());
    EXPECT_EQ(held.mid(2), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

    // The service now holds held.bin, with the content id and place the run
    // gave it, and new.bin's content under another place.
    const QStringList fresh = fileRow(data() + QStringLiteral("/new.bin"));
    ASSERT_EQ(fresh.size(), 4);
    writeCatalog({{QStringLiteral("/srv-root") + data() + QStringLiteral("/held.bin"), held.at(0), 1, false, held.at(1), 1},
                  {QStringLiteral("/srv-root/elsewhere/new.bin"), fresh.at(0), 1, false, QStringLiteral("seek-elsewhere"), 1}});
    // The mirror loaded at the first start is complete and empty. With its folder gone, the next
    // start has to download from the beginning and picks up the two new rows.
    QDir(dedupFile(QString())).removeRecursively();
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return mirrorComplete() && mirrorRows().size() == 2 && completions() >= 2; }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    const int before = completions();
    // The run at start-up may have walked the files before the mirror was filled. Only one asked
    // for after the wait above is sure to compare against both rows.
    requestOnlineEnumeration();
    ASSERT_TRUE(waitFor([&] { return completions() > before; }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("SYNCTEST:Sync module will run with enumeration")));
    stopDaemon();
    // Same content and place: considered and backed up. Same content
    // elsewhere is not the same file: it still waits for its backup.
    EXPECT_EQ(fileRow(data() + QStringLiteral("/held.bin")), (QStringList{held.at(0), held.at(1), QStringLiteral("1"), QStringLiteral("0")}));
    // new.bin matches by checksum but not by seek id, so its row keeps considered 0 and backup
    // status 1, the same values held.bin had before the service knew it.
    EXPECT_EQ(fileRow(data() + QStringLiteral("/new.bin")).mid(2), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
}

TEST_F(MirrorDownloadE2ETest, TheRepositoryMirrorFillsPageByPageAndKeepsItsRowIdForTheNextDownload)
{
    seedServer(1, 4100);
    startDaemon();
    ASSERT_TRUE(waitFor([&] {
        return QFile::exists(dedupFile(QStringLiteral("acc_repo.tr"))) && !QFile::exists(dedupFile(QStringLiteral("RepoDBDownload.tmp")))
               && trace("DaemonTrace.log").contains(QLatin1String("REPO DB DOWNLOAD COMPLETED"));
    }, 60000)) << trace("DaemonTrace.log").right(4000).toStdString();
    stopDaemon();
    const QStringList rows = mirrorRows(QStringLiteral("acc_repo.tr"));
    ASSERT_EQ(rows.size(), 4100);
    EXPECT_EQ(rows.first(), expectedRow(1));
    EXPECT_EQ(rows.last(), expectedRow(4100));
    // The next download asks only for rows after the last one it holds.
    EXPECT_EQ(readAll(dedupFile(QStringLiteral("RepoDBLastRowID.txt"))), QByteArray("4100"));
    const QString daemonTrace = trace("DaemonTrace.log");
    for (const char *argument : {"\"--dedup-search2\"", "\"--rowid=0\""})
        EXPECT_TRUE(daemonTrace.contains(QLatin1String(argument))) << argument;
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/Operation/RepoServerDBDownload")));
}

// The application switches deduplication on while the account mirror's
// download runs: the second download it asks for is dropped, with its trace,
// and the running one completes the mirror alone.
TEST_F(MirrorDownloadE2ETest, ADownloadAskedForWhileTheAccountMirrorsRunsIsDroppedAndThatOneCompletes)
{
    seedServer(1, 20);
    injectFaults(R"([{"op": "dedup-search", "opRun": 1, "hold": true}])");
    startDaemon();
    const QString held = storage() + QStringLiteral("/.standin-state/held");
    // The message may go out only when the tool is known to be held. Sent earlier, it could arrive
    // before the first download runs, and there would be nothing to collide with.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(held); }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
    client.send(QStringLiteral("DeduplicationState"), {{QStringLiteral("UserName"), kAccount},
                                                       {QStringLiteral("Profile"), kProfile},
                                                       {QStringLiteral("Deduplication"), true},
                                                       {QStringLiteral("DeviceId"), QStringLiteral("device-1")}});
    // A failed EXPECT lets the test go on, so the release file below is still written and the held
    // download can end.
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log")
            .contains(QLatin1String("KavoraDaemonController : initiateAccountServerOperation -  KVServerDatabaseDownloader  is executing  "));
    }, 20000)) << trace("DaemonTrace.log").right(3000).toStdString();
    root.writeFile(QStringLiteral("etc/kavora/storage/.standin-state/release"), "");
    EXPECT_TRUE(waitFor([&] { return mirrorComplete(); }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(mirrorRows().size(), 20);
    // The closing quote belongs to the search text. Without it the repository's --dedup-search2
    // would be counted as well.
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("\"--dedup-search\"")), 1) << "one download of the account mirror";
}

// The application switches deduplication on while the repository mirror's
// download runs: the download it asks for follows the running one, from the
// row that one ended at, instead of being lost.
TEST_F(MirrorDownloadE2ETest, ARepositoryDownloadAskedForWhileOneRunsFollowsItFromItsLastRow)
{
    seedServer(1, 20);
    injectFaults(R"([{"op": "dedup-search2", "opRun": 1, "hold": true}])");
    startDaemon();
    const QString held = storage() + QStringLiteral("/.standin-state/held");
    // Waiting for the account mirror too leaves the repository download as the only one still open
    // when the message is sent.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(held) && mirrorComplete(); }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    client.send(QStringLiteral("DeduplicationState"), {{QStringLiteral("UserName"), kAccount},
                                                       {QStringLiteral("Profile"), kProfile},
                                                       {QStringLiteral("Deduplication"), true},
                                                       {QStringLiteral("DeviceId"), QStringLiteral("device-1")}});
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("a repository download of acc runs, this one follows it"));
    }, 20000)) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("\"--dedup-search2\"")), 1) << "the second waits for the first";
    root.writeFile(QStringLiteral("etc/kavora/storage/.standin-state/release"), "");
    // Two completions are needed, one from the released download and one from the download that
    // waited for it.
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String("REPO DB DOWNLOAD COMPLETED")) == 2; }, 60000))
        << trace("DaemonTrace.log").right(4000).toStdString();
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_EQ(daemonTrace.count(QLatin1String("\"--dedup-search2\"")), 2);
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("\"--rowid=20\""))) << "the second starts after the first one's last row";
    // The second download starts after row 20 and finds nothing new. Starting from 0 it would have
    // fetched the same 20 rows again.
    EXPECT_EQ(mirrorRows(QStringLiteral("acc_repo.tr")).size(), 20);
}

// The application says the account no longer deduplicates: the daemon drops
// the account's mirrors with their download state, so that nothing takes
// the old rows for the account's content, and walks the set again.
TEST_F(MirrorDownloadE2ETest, SwitchingDeduplicationOffDropsTheMirrorsAndEnumeratesTheSetAgain)
{
    seedServer(1, 20);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return mirrorComplete() && completions() >= 1; }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    const QString folder = root.filePath(QStringLiteral("var/lib/kavora/DedupDB/acc"));
    // QDir::isEmpty is also true for a folder that does not exist, so the check after the message
    // means something only if there were files here before.
    ASSERT_FALSE(QDir(folder).isEmpty());
    // Enumerating now needs the account's verify settings.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/EnumerationVerifySelectionSettings.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("VerifySelection"), 1}}}});
    // Taken before the message goes out, so that the enumeration it sets off is counted even if it
    // ends quickly.
    const int before = completions();
    client.send(QStringLiteral("DeduplicationState"), {{QStringLiteral("UserName"), kAccount},
                                                       {QStringLiteral("Profile"), kProfile},
                                                       {QStringLiteral("Deduplication"), false},
                                                       {QStringLiteral("DeviceId"), QStringLiteral("device-1")}});
    EXPECT_TRUE(waitFor([&] { return QDir(folder).isEmpty(); }, 20000))
        << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(dedupFile(QStringLiteral("AccountDBLastRowID.txt"))));
    const QString lines = trace("DaemonTrace.log");
    // The searched texts have to match the daemon's trace letter for letter, with its spelling and
    // the space at the end.
    EXPECT_TRUE(lines.contains(QLatin1String("KavoraDaemonController : Settings TCP message recieved ")));
    EXPECT_TRUE(lines.contains(QLatin1String("KavoraDaemonController : Calling cancelAllServerDBDownloadOperation method ")));
    EXPECT_TRUE(waitFor([&] { return completions() > before; }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString();
}
