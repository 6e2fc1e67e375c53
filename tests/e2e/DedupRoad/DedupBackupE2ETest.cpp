// Backups of a deduplicating account: the daemon enumerates the set into
// the file database, and a backup takes its lists from there, through the
// stand-in storage tool of a deduplicating account.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Support/UserFileIdentity.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <numeric>

#include <unistd.h>

namespace {

const char kEnumerated[] = "ENUMERATION_TIME> ENUMERATION COMPLETED";
// Files from this size on get a content id of their own.
constexpr int kLinkableSize = 1100 * 1024;

class DedupBackupE2ETest : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
        // The account and its device are registered by makeAccountDeduplicating.
        // The account's server address, which a retry after a name error takes.
        QJsonObject servers = settings.value(QStringLiteral("servers")).toObject();
        servers.insert(QStringLiteral("127.0.0.1"), QStringLiteral("storage"));
        settings.insert(QStringLiteral("servers"), servers);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
    }

    // Distinct content of the given size for file number i.
    static QByteArray content(int i, int size)
    {
        return (QByteArray("file ") + QByteArray::number(i) + ' ').repeated(size / 7 + 1).left(size);
    }

    void addSetFile(const QString &relative, const QByteArray &bytes) { files.append(addFile(relative, bytes)); }

    void startSignedIn()
    {
        giveTree(data());
        signIn();
        makeAccountDeduplicating();
        if (accountType == 2)
            deduplicateByLoginDetails();
        startDaemon();
        ASSERT_TRUE(waitFor([&] { return enumerations() >= 1; }, 60000))
            << trace("DeduplicationTrace.log").right(3000).toStdString();
    }

    // An account deduplicated by its login details rather than by the
    // user's own setting (account type 2).
    void deduplicateByLoginDetails()
    {
        writePlist(QStringLiteral("var/lib/kavora/acc/UserInfo.plist"),
                   QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("dedup"), QStringLiteral("on")}});
        ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"))));
    }

    int enumerations() const { return int(trace("DeduplicationTrace.log").count(QLatin1String(kEnumerated))); }

    QVariantMap dedupBackupRequest() const
    {
        QVariantMap request = backupRequest();
        request.insert(QStringLiteral("serverType"), 1);
        return request;
    }

    QList<Progress> backUpDeduplicated()
    {
        sendOperation(dedupBackupRequest());
        return readUntil();
    }

    QString databasePath() const
    {
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return found.hasNext() ? found.next() : QString();
    }

    // path -> BACKUP_STATUS of every file row.
    QHash<QString, int> backupStatus() const
    {
        SqlDatabase db;
        QString error;
        EXPECT_TRUE(db.open(databasePath(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        QHash<QString, int> rows;
        const auto unquote = [](const QString &name) { return name.mid(1, name.size() - 2); };
        for (const QVariantList &row : db.query(QStringLiteral("SELECT d.NAME, f.NAME, f.BACKUP_STATUS FROM trfile f "
                                                               "JOIN trfolder d ON d.DIRID = f.DIRID")))
            rows.insert(unquote(row.at(0).toString()) + unquote(row.at(1).toString()), row.at(2).toInt());
        return rows;
    }

    // (rowid, path) of the file rows the condition takes, in rowid order.
    QList<std::pair<qint64, QString>> fileRows(const QString &condition = QString()) const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(databasePath(), nullptr, KVDatabaseKey::databaseKey()));
        QList<std::pair<qint64, QString>> rows;
        const auto unquote = [](const QString &name) { return name.mid(1, name.size() - 2); };
        for (const QVariantList &row : db.query(QStringLiteral("SELECT f.rowid, d.NAME, f.NAME FROM trfile f JOIN trfolder d "
                                                               "ON d.DIRID = f.DIRID %1 ORDER BY f.rowid")
                                                    .arg(condition)))
            rows.append({row.at(0).toLongLong(), unquote(row.at(1).toString()) + unquote(row.at(2).toString())});
        return rows;
    }

    // The account's copy of a file of the profile.
    QString stored(const QString &path) const
    {
        QDirIterator found(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString candidate = found.next();
            if (candidate.endsWith(path))
                return candidate;
        }
        return QString();
    }

    QStringList listLines() const
    {
        QStringList lines;
        QDirIterator lists(operationFolder(QStringLiteral("Backup")), {QStringLiteral("File_*")}, QDir::Files);
        while (lists.hasNext())
            lines += QString::fromUtf8(readAll(lists.next())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

    // The file index this computer last received from the account.
    void setStoredFileIndex(const QString &index)
    {
        QDirIterator found(home(), {QStringLiteral("*.plist")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString path = found.next();
            if (readAll(path).contains("FILE_INDEX_FOR_DEDUP_USER")) {
                QFile plist(path);
                const QByteArray text = readAll(path);
                const qsizetype key = text.indexOf("FILE_INDEX_FOR_DEDUP_USER");
                const qsizetype open = text.indexOf("<string>", key) + 8;
                ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
                plist.write(text.left(open) + index.toUtf8() + text.mid(text.indexOf("</string>", open)));
                return;
            }
        }
        FAIL() << "no stored file index";
    }

    // Every file row marked as taken into a list, as a run that ended early
    // leaves them.
    void markEveryFileListed() const
    {
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(databasePath(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET LINK_CONSIDERED = 1")));
    }

    // Enumerates the set again (as after a change) and waits for the end.
    void enumerateAgain()
    {
        giveTree(data());
        const int before = enumerations();
        requestOnlineEnumeration();
        ASSERT_TRUE(waitFor([&] { return enumerations() > before; }, 60000))
            << trace("DeduplicationTrace.log").right(3000).toStdString();
    }

    // Local path -> whether the account's current copy is a link to content
    // it already held (as the stand-in's catalog records it).
    QHash<QString, bool> linkedOnAccount() const
    {
        const UserFileIdentity asAlice(kAliceUid);
        SqlDatabase db;
        QString error;
        EXPECT_TRUE(db.open(storage() + QStringLiteral("/acc/catalog.db"), &error)) << error.toStdString();
        QHash<QString, bool> linked;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT path, linked FROM files WHERE in_trash = 0")))
            linked.insert(row.at(0).toString().mid(QStringLiteral("/srv-root").size()), row.at(1).toBool());
        return linked;
    }

    void expectStoredAsOnDisk(const QStringList &paths) const
    {
        for (const QString &path : paths) {
            const QString copy = stored(path.mid(root.path().size()));
            ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
            EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
        }
    }

    int linkListsWritten() const
    {
        return int(trace("InteractiveTrace.log").count(QLatin1String("Write Link files number of inputFile")));
    }

    QStringList files;
    int accountType = 1;
};

// Another computer took over this computer's device entry of the account:
// the storage no longer knows the device, and after the refused backup the
// daemon marks this computer adopted and tells the application to sign out.
TEST_F(DedupBackupE2ETest, ABackupRefusedForAnAdoptedDeviceSignsTheApplicationOut)
{
    addSetFile(QStringLiteral("a.txt"), content(1, 100));
    startSignedIn();
    // The account's device entry of this computer went to another one: the
    // storage knows this computer's device id no more.
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"),
               QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/srv-root")},
                           {QStringLiteral("device_id"), QStringLiteral("device-taken")}});

    sendOperation(dedupBackupRequest());
    QVariantMap end;
    const QVariantMap logout = readUntilCompletionAnd(QStringLiteral("logoutOnAdopt"), &end);
    EXPECT_FALSE(end.isEmpty());
    ASSERT_FALSE(logout.isEmpty()) << QJsonDocument(QJsonObject::fromVariantMap(end)).toJson().toStdString();
    EXPECT_EQ(logout.value(QStringLiteral("data")).toMap().value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_EQ(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist")))
                  .toMap()
                  .value(QStringLiteral("IsMachineAdopted"))
                  .toString(),
              QStringLiteral("YES"));
    // The account's mirror downloads end and its mirrors go with the device.
    const QString daemonTrace = trace("DaemonTrace.log");
    const qsizetype adopted = daemonTrace.indexOf(QLatin1String("Removing all channels since the device ID:device-taken"));
    ASSERT_GE(adopted, 0) << daemonTrace.right(3000).toStdString();
    EXPECT_GT(daemonTrace.indexOf(QLatin1String("CancelAllServerDBDownloadOperation method start"), adopted), adopted)
        << daemonTrace.mid(adopted).toStdString();
}

TEST_F(DedupBackupE2ETest, ABackupTakesItsListsFromTheFileDatabaseAndASecondSendsNothing)
{
    for (int i = 0; i < 3; ++i)
        addSetFile(QStringLiteral("large/part %1.bin").arg(i), content(i, kLinkableSize));
    for (int i = 3; i < 6; ++i)
        addSetFile(QStringLiteral("small/note%1.txt").arg(i), content(i, 300));
    // A name no list can carry gets no content id: it is reported failed by name.
    const QString unlisted = addFile(QStringLiteral("small/line\nbreak.txt"), "x");
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    QHash<QString, int> before = backupStatus();
    ASSERT_TRUE(before.remove(unlisted));
    ASSERT_EQ(QSet<QString>(before.keyBegin(), before.keyEnd()), QSet<QString>(files.cbegin(), files.cend()));

    const QList<Progress> first = backUpDeduplicated();
    ASSERT_EQ(completionStatus(first), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Start process file creation for DB Fetch type")));
    // The lists carry each file in its deduplicated form, built from its row.
    QStringList listed;
    for (const QString &line : listLines()) {
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(':')) + 1).split(QLatin1Char('$'));
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_EQ(fields.at(1).size(), 20) << line.toStdString();
        EXPECT_EQ(fields.at(2).size(), 20) << line.toStdString();
        listed.append(line.left(line.lastIndexOf(QLatin1Char(':'))));
    }
    listed.sort();
    QStringList expected = files;
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString &path : std::as_const(files)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
    }
    const QVariantMap done = completionStats(first);
    EXPECT_EQ(completionStatus(first), 0);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), files.size());
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 1);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), files.size() + 1);
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("line")) && profileLogs().contains(QStringLiteral("break.txt")));
    // The database holds every listed file as backed up.
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == files.size(); }, 10000));

    // Nothing changed: no list, nothing sent, every file in sync.
    QDir(operationFolder(QStringLiteral("Backup"))).removeRecursively();
    const QList<Progress> second = backUpDeduplicated();
    const QVariantMap again = completionStats(second);
    EXPECT_EQ(completionStatus(second), 0);
    EXPECT_TRUE(listLines().isEmpty());
    EXPECT_EQ(again.value("fileCountSuccessForEngine").toInt(), 0);
    EXPECT_EQ(again.value("fileCountSyncForEngine").toInt(), files.size());
    EXPECT_EQ(again.value("fileCountFailureForEngine").toInt(), 1);
    EXPECT_EQ(again.value("fileCountConsideredForEngine").toInt(), files.size() + 1);
}

// A file whose upload failed is pending in the file database again once
// the run is over: the next backup sends it once it can be read.
TEST_F(DedupBackupE2ETest, AFileThatFailedStaysPendingAndTheNextBackupSendsIt)
{
    addSetFile(QStringLiteral("small/note1.txt"), content(1, 300));
    const QString locked = addFile(QStringLiteral("small/locked.txt"), content(2, 300));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(backupStatus().contains(locked));
    // Root's now, after the walk: the engines, running as alice, fail it.
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), 0, 0), 0);
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));

    const QList<Progress> first = backUpDeduplicated();
    EXPECT_EQ(completionStats(first).value("fileCountFailureForEngine").toInt(), 1)
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(stored(locked.mid(root.path().size())).isEmpty());
    EXPECT_TRUE(waitFor([&] { return backupStatus().value(locked, -2) == 1 && backupStatus().value(files.first()) == 0; }, 10000))
        << "the failed file is still to be backed up, the other is done";

    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), kAliceUid, kAliceUid), 0);
    QDir(operationFolder(QStringLiteral("Backup"))).removeRecursively();
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(completionStats(second).value("fileCountSuccessForEngine").toInt(), 1);
    const QString copy = stored(locked.mid(root.path().size()));
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(readAll(copy), content(2, 300));
    EXPECT_TRUE(waitFor([&] { return backupStatus().value(locked, -2) == 0; }, 10000));
}

// A backup with nothing to send still shows what it goes through: each file
// the account holds is the file in progress once, in turn, with the count
// of files done and the share of bytes growing with it. The daemon's
// settings let every progress message through.
TEST_F(DedupBackupE2ETest, FilesTheAccountHoldsAreShownOneByOneWhileTheEnginesSayNothing)
{
    writeDaemonPreferences({{QStringLiteral("ProgressIntervalMsecs"), 0}});
    addSetFile(QStringLiteral("docs/a & b.txt"), content(1, 300));
    addSetFile(QStringLiteral("docs/<c>.txt"), content(2, 4000));
    for (int i = 3; i < 7; ++i)
        addSetFile(QStringLiteral("more/n%1.txt").arg(i), content(i, 100 * i));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_EQ(completionStatus(backUpDeduplicated()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();

    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    QStringList shown;
    QList<int> completed;
    QVariantMap last;
    for (const Progress &message : second) {
        const QVariantMap frame = message.data().value(QStringLiteral("progressData")).toMap();
        if (message.type() != 1 || frame.value(QStringLiteral("tansferMode")) != QLatin1String("[Sync File]"))
            continue;
        shown.append(frame.value(QStringLiteral("filename")).toString());
        completed.append(frame.value(QStringLiteral("dedupCompletedFiles")).toInt());
        last = frame;
    }
    QStringList expected = files;
    expected.sort();
    QStringList sorted = shown;
    sorted.sort();
    EXPECT_EQ(sorted, expected);
    QList<int> counted(files.size());
    std::iota(counted.begin(), counted.end(), 1);
    EXPECT_EQ(completed, counted);
    EXPECT_EQ(last.value(QStringLiteral("percentage")).toString(), QStringLiteral("100"));
    EXPECT_EQ(last.value(QStringLiteral("totalFileCount")).toInt(), files.size());
    EXPECT_EQ(completionStats(second).value("fileCountSyncForEngine").toInt(), files.size());
}

TEST_F(DedupBackupE2ETest, TheSyncCheckRunsFirstRetriesANameErrorAndAnUnknownIndexSendsEverythingAgain)
{
    for (int i = 0; i < 4; ++i)
        addSetFile(QStringLiteral("set/f%1.txt").arg(i), content(i, 500));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    injectFaults(R"([{"op": "index-search", "error": "dns", "times": 1}])");

    const QList<Progress> first = backUpDeduplicated();
    ASSERT_EQ(completionStatus(first), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    // A name error: the second run goes to port 4437 of the account's server address.
    const qsizetype firstRun = jobs.indexOf(QStringLiteral("Running the sync check (attempt 1)"));
    const qsizetype secondRun = jobs.indexOf(QStringLiteral("Running the sync check (attempt 2)"));
    ASSERT_GE(firstRun, 0) << jobs.toStdString();
    ASSERT_GT(secondRun, firstRun) << jobs.toStdString();
    EXPECT_TRUE(jobs.mid(secondRun, 300).contains(QStringLiteral("--port=4437 acc@127.0.0.1::home/")))
        << jobs.mid(secondRun, 300).toStdString();
    EXPECT_FALSE(jobs.contains(QStringLiteral("Running the sync check (attempt 3)")));
    EXPECT_LT(secondRun, jobs.indexOf(QStringLiteral("Start process file creation for DB Fetch type")));
    EXPECT_EQ(completionStats(first).value("fileCountSuccessForEngine").toInt(), files.size());
    ASSERT_TRUE(waitFor([&] { return backupStatus().values().count(0) == files.size(); }, 10000));

    // An index the account does not know: every file is listed again.
    ASSERT_NO_FATAL_FAILURE(setStoredFileIndex(QStringLiteral("999999")));
    QDir(operationFolder(QStringLiteral("Backup"))).removeRecursively();
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("--file-index64=999999")));
    EXPECT_EQ(listLines().size(), files.size());
    const QVariantMap again = completionStats(second);
    EXPECT_EQ(again.value("fileCountSuccessForEngine").toInt() + again.value("fileCountSyncForEngine").toInt(), files.size());
}

// Her last sign-in on this computer was to another account of hers, with
// a password of its own. The backup of acc checks the account's index as
// acc, with acc's own login details: the check passes and the backup sends
// her files. Before, the check took her last sign-in's password for acc,
// the storage service turned it away, and the backup failed before it sent
// anything.
TEST_F(DedupBackupE2ETest, TheSyncCheckSignsInWithTheAccountsOwnLoginWhenHerLastSignInWasToAnother)
{
    for (int i = 0; i < 3; ++i)
        addSetFile(QStringLiteral("set/f%1.txt").arg(i), content(i, 500));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap login = PropertyList::readFile(last).toMap();
    ASSERT_FALSE(login.isEmpty());
    for (const char *key : {"Username", "KavoraUsername", "TravineUserName"})
        login.insert(QLatin1String(key), QStringLiteral("acc2"));
    login.insert(QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("encoded-of-acc2")));
    ASSERT_TRUE(PropertyList::writeFile(last, login));

    const QList<Progress> messages = backUpDeduplicated();
    ASSERT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    const qsizetype check = jobs.indexOf(QStringLiteral("Running the sync check (attempt 1)"));
    ASSERT_GE(check, 0) << jobs.toStdString();
    EXPECT_FALSE(jobs.contains(QStringLiteral("Running the sync check (attempt 2)"))) << jobs.toStdString();
    EXPECT_EQ(completionStats(messages).value("fileCountSuccessForEngine").toInt(), files.size());
}

} // namespace

TEST_F(DedupBackupE2ETest, ABackupChecksumsTheFilesARunLeftWithoutOneAndThenSendsThemAll)
{
    for (int i = 0; i < 4; ++i)
        addSetFile(QStringLiteral("large/part %1.bin").arg(i), content(i, kLinkableSize));
    // The enumeration's run and its second try both end before their
    // second file: two files keep rows without a checksum.
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"),
                   R"([{"file": 2, "text": "", "exit": 137, "times": 2}])");
    giveTree(storage() + QStringLiteral("/create-chk"));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("2 file(s) keep a row without a checksum")));

    const QList<Progress> backup = backUpDeduplicated();
    ASSERT_EQ(completionStatus(backup), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("Entered into wait condition untill check sum creation complete")));
    for (const QString &path : std::as_const(files)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
    }
    const QVariantMap done = completionStats(backup);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), files.size());
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
}

// Content the account holds already is linked, not sent: within one backup
// (two files with one content), and in a later one (copies of backed-up
// files, renamed and moved to another folder). Only new content is sent.
TEST_F(DedupBackupE2ETest, CopiesOfContentTheAccountHoldsArriveByLinkAndOnlyNewContentIsSent)
{
    for (int i = 0; i < 3; ++i)
        addSetFile(QStringLiteral("first/part %1.bin").arg(i), content(i, kLinkableSize));
    const QString twinA = addFile(QStringLiteral("first/twin a.bin"), content(10, kLinkableSize));
    const QString twinB = addFile(QStringLiteral("first/twin b.bin"), content(10, kLinkableSize));
    files << twinA << twinB;
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(markEveryFileListed());

    const QList<Progress> first = backUpDeduplicated();
    ASSERT_EQ(completionStatus(first), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    QVariantMap done = completionStats(first);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 5);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 5);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(files));
    QHash<QString, bool> linked = linkedOnAccount();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(linked.value(files.at(i), true)) << files.at(i).toStdString();
    // One twin was sent, the other linked to it after the upload.
    ASSERT_TRUE(linked.contains(twinA) && linked.contains(twinB));
    EXPECT_NE(linked.value(twinA), linked.value(twinB));
    EXPECT_EQ(linkListsWritten(), 1);
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 5; }, 10000));
    // The four uploads reached the account mirror through its updater, in
    // batches written whole (how many depends on when the engines idled).
    const QString daemonTrace = trace("DaemonTrace.log");
    int recorded = 0;
    const QRegularExpression batch(QStringLiteral("ServerDBUpdater:Backup:Server db update records count:(\\d+) result:1"));
    for (auto match = batch.globalMatch(daemonTrace); match.hasNext();)
        recorded += match.next().captured(1).toInt();
    EXPECT_EQ(recorded, 4) << daemonTrace.right(3000).toStdString();

    const QStringList copies{addFile(QStringLiteral("second/moved/renamed 0.bin"), content(0, kLinkableSize)),
                             addFile(QStringLiteral("second/copy 1.bin"), content(1, kLinkableSize)),
                             addFile(QStringLiteral("second/copy of twin.bin"), content(10, kLinkableSize))};
    const QString fresh = addFile(QStringLiteral("second/fresh.bin"), content(20, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(enumerateAgain());
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    done = completionStats(second);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 4);
    EXPECT_EQ(done.value("fileCountSyncForEngine").toInt(), 5);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 9);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(copies + QStringList{fresh}));
    linked = linkedOnAccount();
    for (const QString &copy : copies)
        EXPECT_TRUE(linked.value(copy)) << copy.toStdString();
    EXPECT_FALSE(linked.value(fresh, true));
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 9; }, 10000));

    // Nothing changed: nothing sent, nothing linked.
    const int lists = linkListsWritten();
    const QList<Progress> third = backUpDeduplicated();
    EXPECT_EQ(completionStatus(third), 0);
    EXPECT_EQ(completionStats(third).value("fileCountSuccessForEngine").toInt(), 0);
    EXPECT_EQ(completionStats(third).value("fileCountSyncForEngine").toInt(), 9);
    EXPECT_EQ(linkListsWritten(), lists);
}

// A file the account refuses to link is sent instead; it is counted once,
// as backed up, and the account holds its content.
TEST_F(DedupBackupE2ETest, AFileWhoseLinkIsRefusedIsSentInstead)
{
    addSetFile(QStringLiteral("first/original.bin"), content(0, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_EQ(completionStatus(backUpDeduplicated()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();

    const QStringList copies{addFile(QStringLiteral("second/copy a.bin"), content(0, kLinkableSize)),
                             addFile(QStringLiteral("second/copy b.bin"), content(0, kLinkableSize))};
    injectFaults(R"([{"op": "link", "file": 1, "status": "LINK FAILED"}])");
    ASSERT_NO_FATAL_FAILURE(enumerateAgain());
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QVariantMap done = completionStats(second);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 2);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 3);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(copies));
    const QHash<QString, bool> linked = linkedOnAccount();
    EXPECT_EQ(int(linked.value(copies.at(0))) + int(linked.value(copies.at(1))), 1);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Link-Failed-Flow:Start bakcup for link failed files count 1")));
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 3; }, 10000));
}

// Of two files with one content only the first is sent; when that upload
// fails (the account refuses it), the other is sent itself rather than
// left waiting for a copy that never came. (A file removed since the walk
// no longer serves: its row follows the removal.)
TEST_F(DedupBackupE2ETest, WhenTheOneUploadOfAContentFailsTheFileWaitingForItIsSent)
{
    const QString twinA = addFile(QStringLiteral("twins/a.bin"), content(3, kLinkableSize));
    const QString twinB = addFile(QStringLiteral("twins/b.bin"), content(3, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    const auto rows = fileRows();
    ASSERT_FALSE(rows.isEmpty());
    const QString sent = rows.first().second;
    ASSERT_TRUE(sent == twinA || sent == twinB) << sent.toStdString();
    const QString waiting = sent == twinA ? twinB : twinA;
    injectFaults(R"([{"op": "upload", "file": 1, "status": "FAILED"}])");

    const QList<Progress> run = backUpDeduplicated();
    const QVariantMap done = completionStats(run);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 1) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 1);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 2);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk({waiting}));
    EXPECT_FALSE(linkedOnAccount().value(waiting, true));
    // It was chosen as the content's second file, not left for the end.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("ERRORQUEUE-FLOW: Found associated backup items count 1")));
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("a.bin")) || profileLogs().contains(QStringLiteral("b.bin")));
    EXPECT_TRUE(waitFor([&] { return backupStatus().value(waiting) == 0; }, 10000));
}

// A file the account refuses on upload leaves the run's pending files
// while the run lasts; once the run is over it is pending again, and the
// next backup sends it.
TEST_F(DedupBackupE2ETest, AFileWhoseUploadIsRefusedIsSentByTheNextBackup)
{
    const QStringList files{addFile(QStringLiteral("refused/one.bin"), content(5, kLinkableSize)),
                            addFile(QStringLiteral("refused/two.bin"), content(6, kLinkableSize))};
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    injectFaults(R"([{"op": "upload", "file": 1, "status": "FAILED"}])");
    const QList<Progress> first = backUpDeduplicated();
    const QVariantMap done = completionStats(first);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 1) << trace("InteractiveTrace.log").right(3000).toStdString();
    // The refused file is pending (1) again, the other backed up (0).
    ASSERT_TRUE(waitFor([&] {
        const QList<int> states = backupStatus().values();
        return states.count(0) == 1 && states.count(1) == 1;
    }, 10000)) << backupStatus().size();

    injectFaults("[]");
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(completionStats(second).value("fileCountSuccessForEngine").toInt(), 1);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(files));
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 2; }, 10000));
}

// Both deduplicating account types, by their own setting (1: copies are
// linked by this computer) and by their login details (2: the service
// deduplicates, every file is sent).
class DedupAccountTypeE2ETest : public DedupBackupE2ETest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        accountType = GetParam();
        DedupBackupE2ETest::SetUp();
    }
};

// A file whose row has no checksum yet (as after a change the checksum run
// has not seen) is checksummed by the run the backup starts. Its row comes
// before one that has a checksum: the lists wait for the run instead of
// paging past it. The copy the account holds of its content makes it arrive
// by link where this computer links.
TEST_P(DedupAccountTypeE2ETest, AFileChecksummedJustBeforeTheBackupIsListedAndArrivesByLinkWhereTheAccountLinks)
{
    for (int i = 0; i < 2; ++i)
        addSetFile(QStringLiteral("first/part %1.bin").arg(i), content(i, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_EQ(completionStatus(backUpDeduplicated()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 2; }, 10000));

    const QStringList copies{addFile(QStringLiteral("second/copy 0.bin"), content(0, kLinkableSize)),
                             addFile(QStringLiteral("second/copy 1.bin"), content(1, kLinkableSize))};
    ASSERT_NO_FATAL_FAILURE(enumerateAgain());
    // The first copy's row loses its checksum; a pending row after it keeps one.
    const auto pending = fileRows(QStringLiteral("WHERE f.BACKUP_STATUS = 1"));
    const auto first = std::find_if(pending.cbegin(), pending.cend(), [&](const auto &row) { return copies.contains(row.second); });
    ASSERT_TRUE(first != pending.cend() && first + 1 != pending.cend());
    const QString cleared = first->second;
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(databasePath(), nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = '' WHERE rowid = ?"), {first->first}));
    }
    // The backup's checksum run holds at its first file until released.
    const QString runs = storage() + QStringLiteral("/create-chk");
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"), R"([{"file": 1, "hold": true}])");
    giveTree(runs);

    sendOperation(dedupBackupRequest());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(runs + QStringLiteral("/.standin-state/held")); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    // Released once the backup either waits for the run or pages the database.
    ASSERT_TRUE(waitFor(
        [&] {
            const QString jobs = trace("InteractiveTrace.log");
            return jobs.contains(QLatin1String("Waiting for checksum to complete"))
                   || jobs.contains(QLatin1String("Start process file creation for DB Fetch type"));
        },
        60000));
    QFile release(runs + QStringLiteral("/.standin-state/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();

    const QList<Progress> backup = readUntil();
    ASSERT_EQ(completionStatus(backup), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    // Every file of the set is on the account, sent, linked or already there.
    const QVariantMap done = completionStats(backup);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt() + done.value("fileCountSyncForEngine").toInt(), 4)
        << cleared.toStdString();
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 4);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(files + copies));
    const QHash<QString, bool> linked = linkedOnAccount();
    for (const QString &copy : copies)
        EXPECT_EQ(linked.value(copy, accountType != 1), accountType == 1) << copy.toStdString();
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 4; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(AccountTypes, DedupAccountTypeE2ETest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "Type" + std::to_string(info.param); });

// An account the service deduplicates by its login details (account type 2)
// takes its lists from the file database as well, but links nothing itself:
// its copies of content the account holds are sent like any other file.
TEST_F(DedupBackupE2ETest, AnAccountTheServiceDeduplicatesSendsCopiesWithoutLinkingThem)
{
    accountType = 2;
    addSetFile(QStringLiteral("first/original.bin"), content(0, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Setting user type for user : acc 2")));
    const QList<Progress> first = backUpDeduplicated();
    ASSERT_EQ(completionStatus(first), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Start process file creation for DB Fetch type")));

    const QStringList copies{addFile(QStringLiteral("second/copy a.bin"), content(0, kLinkableSize)),
                             addFile(QStringLiteral("second/copy b.bin"), content(0, kLinkableSize))};
    ASSERT_NO_FATAL_FAILURE(enumerateAgain());
    const QList<Progress> second = backUpDeduplicated();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QVariantMap done = completionStats(second);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 2);
    EXPECT_EQ(done.value("fileCountSyncForEngine").toInt(), 1);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 3);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(copies));
    const QHash<QString, bool> linked = linkedOnAccount();
    for (const QString &copy : copies)
        EXPECT_FALSE(linked.value(copy, true)) << copy.toStdString();
    EXPECT_EQ(linkListsWritten(), 0);
    EXPECT_TRUE(waitFor([&] { return backupStatus().values().count(0) == 3; }, 10000));
}

// A backup that starts while the set is still being enumerated links the
// files waiting for this run's uploads as soon as those are done, without
// waiting for the walk to end.
TEST_F(DedupBackupE2ETest, FilesWaitingForAnUploadAreLinkedWhileTheSetIsStillEnumerated)
{
    const QString twinA = addFile(QStringLiteral("twins/a.bin"), content(3, kLinkableSize));
    const QString twinB = addFile(QStringLiteral("twins/b.bin"), content(3, kLinkableSize));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    stopDaemon();

    // The start-up walk takes the twins' rows from the previous copy of the
    // database; its checksum run of the new file holds until released, so
    // the walk is not over.
    const QString late = addFile(QStringLiteral("late/c.bin"), content(4, kLinkableSize));
    const QString runs = storage() + QStringLiteral("/create-chk");
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"), R"([{"file": 1, "hold": true}])");
    giveTree(runs);
    giveTree(data());
    startDaemon();
    const QString held = runs + QStringLiteral("/.standin-state/held");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(held); }, 60000)) << trace("DeduplicationTrace.log").right(3000).toStdString();
    const auto releaseRun = [&] {
        QFile go(runs + QStringLiteral("/.standin-state/release"));
        EXPECT_TRUE(go.open(QIODevice::WriteOnly));
    };
    const auto releaseOnFailure = qScopeGuard(releaseRun);

    sendOperation(dedupBackupRequest());
    // One twin is sent, the other linked to it while the walk still holds.
    ASSERT_TRUE(waitFor(
        [&] {
            const QHash<QString, bool> linked = linkedOnAccount();
            return linked.value(twinA) || linked.value(twinB);
        },
        60000))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(enumerations(), 1);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("LINK-FLOW:FETCH_IN_PROGRESS")));

    // Once the walk ends, the new file is listed and sent too.
    releaseRun();
    const QList<Progress> backup = readUntil();
    ASSERT_EQ(completionStatus(backup), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QVariantMap done = completionStats(backup);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), 3);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 0);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), 3);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk({twinA, twinB, late}));
    const QHash<QString, bool> linked = linkedOnAccount();
    EXPECT_NE(linked.value(twinA), linked.value(twinB));
    EXPECT_FALSE(linked.value(late, true));
    EXPECT_EQ(linkListsWritten(), 1);
}

// An account without deduplication takes its lists from the file database
// too: each backup empties it and walks the set again into it, then lists
// every included file by its plain path. A file the profile's user may not
// read is reported failed by name; a file gone from the disk since the last
// backup is no longer listed, and a new one is.
TEST_F(DedupBackupE2ETest, AnAccountWithoutDeduplicationBacksUpAFreshWalkOfItsSetFromTheFileDatabase)
{
    addSetFile(QStringLiteral("plain/one.txt"), content(1, 300));
    addSetFile(QStringLiteral("with spaces/two Ünï.txt"), content(2, 70000));
    const QString gone = addFile(QStringLiteral("plain/gone.txt"), content(3, 500));
    const QString secret = addFile(QStringLiteral("private/secret.txt"), "root only", 0, 0600, 0);
    signIn();
    startDaemon();

    sendOperation(backupRequest());
    const QList<Progress> first = readUntil();
    ASSERT_EQ(completionStatus(first), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("Normal User : deleting all records")));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Start process file creation for DB Fetch type")));
    QStringList expected = files + QStringList{gone};
    expected.sort();
    QStringList listed = listLines();
    listed.sort();
    EXPECT_EQ(listed, expected);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk(expected));
    EXPECT_TRUE(stored(secret.mid(root.path().size())).isEmpty());
    const QVariantMap done = completionStats(first);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), expected.size());
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), 1);
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), expected.size() + 1);
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("secret.txt")));

    // The database is emptied and walked again: the rows are the disk's.
    ASSERT_TRUE(QFile::remove(gone));
    const QString added = addFile(QStringLiteral("plain/new.txt"), content(4, 900));
    QDir(operationFolder(QStringLiteral("Backup"))).removeRecursively();
    sendOperation(backupRequest());
    const QList<Progress> second = readUntil();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    expected = files + QStringList{added};
    expected.sort();
    listed = listLines();
    listed.sort();
    EXPECT_EQ(listed, expected);
    QStringList rows;
    for (const auto &[rowid, path] : fileRows())
        rows.append(path);
    rows.sort();
    EXPECT_EQ(rows, expected);
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk({added}));
    const QVariantMap again = completionStats(second);
    EXPECT_EQ(again.value("fileCountSuccessForEngine").toInt(), 1);
    EXPECT_EQ(again.value("fileCountSyncForEngine").toInt(), files.size());
    EXPECT_EQ(again.value("fileCountFailureForEngine").toInt(), 1);
    EXPECT_EQ(again.value("fileCountConsideredForEngine").toInt(), expected.size() + 1);
}

// The walk a backup takes its lists from leaves out what the exclusion
// rules cover; the backup's report says so, as after a backup that walks
// the set itself, and names no such note when nothing was left out.
TEST_F(DedupBackupE2ETest, TheReportOfABackupFromTheFileDatabaseNotesFilesTheWalkExcluded)
{
    const QString note = QStringLiteral("may have been excluded from the operation");
    addSetFile(QStringLiteral("kept/one.txt"), content(1, 300));
    const QString skipped = addFile(QStringLiteral("kept/notes-skipme.txt"), content(2, 300));
    signIn();
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_EQ(completionStatus(readUntil()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_FALSE(profileLogs().contains(note));
    ASSERT_NO_FATAL_FAILURE(expectStoredAsOnDisk({files.first(), skipped}));

    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("Partial File Exclusion"),
                                                   QVariantMap{{QStringLiteral("skipme"), true}}}}}});
    giveTree(home() + QStringLiteral("/.config"));
    QDir(operationFolder(QStringLiteral("Backup"))).removeRecursively();
    sendOperation(backupRequest());
    const QList<Progress> second = readUntil();
    ASSERT_EQ(completionStatus(second), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(listLines(), files);
    EXPECT_EQ(completionStats(second).value("fileCountConsideredForEngine").toInt(), 1);
    EXPECT_TRUE(profileLogs().contains(note)) << profileLogs().right(2000).toStdString();
}
