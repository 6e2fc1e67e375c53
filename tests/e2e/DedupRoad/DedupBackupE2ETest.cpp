// Backups of a deduplicating account: the daemon enumerates the set into
// the file database, and a backup takes its lists from there, through the
// stand-in storage tool of a deduplicating account.
#include "DaemonRoadFixture.h"
#include "KVDatabaseKey.h"
#include "PropertyList.h"
#include "SqlDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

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
        startDaemon();
        ASSERT_TRUE(waitFor([&] { return enumerations() >= 1; }, 60000))
            << trace("DeduplicationTrace.log").right(3000).toStdString();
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

    QStringList files;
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
