// The daemon enumerates a deduplicating account's backup set into the file
// database: at start-up, and again on the application's "Enumeration"
// request, with checksum runs of the stand-in storage tool.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCompleted[] = "ENUMERATION_TIME> ENUMERATION COMPLETED";

} // namespace

class EnumerationE2ETest : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        addFile(QStringLiteral("deep/a/b/c/d/e/f/g/h/bottom.txt"), "deep");
        addFile(QStringLiteral("with space/my file.txt"), "spaces");
        addFile(QStringLiteral("Ünïcödé/naïve – file.txt"), "unicode");
        addFile(QStringLiteral("line\nbreak.txt"), "newline");
        addFile(QStringLiteral("big.bin"), QByteArray(2 * 1024 * 1024, 'x'));
        addFile(QStringLiteral(".hidden/secret.txt"), "hidden");
        addFile(QStringLiteral("locked/inside.txt"), "locked");
        ASSERT_EQ(::chmod(QFile::encodeName(data() + QStringLiteral("/locked")).constData(), 0), 0);
        ASSERT_TRUE(QFile::link(data() + QStringLiteral("/with space/my file.txt"), data() + QStringLiteral("/link")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(data() + QStringLiteral("/pipe")).constData(), 0644), 0);
        giveTree(data());
        signIn();
        // A deduplicating account by its own setting, with its ordered set.
        makeAccountDeduplicating();
    }

    // Every file the rules admit, by a walk of the tree: regular files
    // outside hidden and unreadable folders.
    QSet<QString> admittedFiles() const
    {
        QSet<QString> files;
        QStringList folders{data()};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeLast();
            struct stat info;
            if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || (info.st_mode & S_IRUSR) == 0)
                continue;
            const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                    | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isSymLink())
                    continue;
                if (entry.isDir())
                    folders.append(entry.filePath());
                else if (entry.isFile() && entry.permissions().testFlag(QFileDevice::ReadOwner))
                    files.insert(entry.filePath());
            }
        }
        return files;
    }

    QString databasePath() const
    {
        QDirIterator files(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

    // path -> {checksum, file seek id} of every file row.
    QHash<QString, QStringList> fileRows() const
    {
        SqlDatabase db;
        QString error;
        EXPECT_TRUE(db.open(databasePath(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        QHash<QString, QStringList> rows;
        const auto unquote = [](QString name) { return name.mid(1, name.size() - 2); };
        for (const QVariantList &row : db.query(QStringLiteral("SELECT d.NAME, f.NAME, f.HASH_VALUE, f.SEEK_ID FROM trfile f "
                                                               "JOIN trfolder d ON d.DIRID = f.DIRID"))) {
            const QString path = unquote(row.at(0).toString()) + unquote(row.at(1).toString());
            EXPECT_FALSE(rows.contains(path)) << "two rows for " << path.toStdString();
            rows.insert(path, {row.at(2).toString(), row.at(3).toString()});
        }
        return rows;
    }

    int completions() const { return int(trace("DeduplicationTrace.log").count(QLatin1String(kCompleted))); }

    // Messages of the given types until the dedup trace shows one more
    // completed enumeration than before.
    QList<QVariantMap> messagesUntilCompletion(int completedBefore)
    {
        QList<QVariantMap> messages;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && completions() <= completedBefore) {
            const QVariantMap message = client.receive(200);
            if (!message.isEmpty())
                messages.append(message);
        }
        for (QVariantMap message = client.receive(500); !message.isEmpty(); message = client.receive(500))
            messages.append(message);
        EXPECT_GT(completions(), completedBefore) << "no completed enumeration";
        return messages;
    }

    static QStringList ofType(const QList<QVariantMap> &messages, const QString &type, const QString &key)
    {
        QStringList values;
        for (const QVariantMap &message : messages)
            if (message.value(QStringLiteral("type")) == type)
                values.append(message.value(QStringLiteral("data")).toMap().value(key).toString());
        return values;
    }
};

TEST_F(EnumerationE2ETest, StartUpAndRequestFillTheFileDatabaseWithEveryAdmittedFile)
{
    // A folder whose files are checked on several threads, one of them
    // closed to the profile's user.
    for (int n = 0; n < 40; ++n)
        addFile(QStringLiteral("many/file %1.txt").arg(n, 2, 10, QLatin1Char('0')), QByteArray(n, 'm'), 0,
                n == 7 ? 0 : 0644);
    startDaemon();
    // The start-up enumerates the deduplicating account on its own.
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000))
        << trace("DeduplicationTrace.log").toStdString() << trace("DaemonTrace.log").right(3000).toStdString();
    const QSet<QString> admitted = admittedFiles();
    ASSERT_EQ(admitted.size(), 5 + 39);
    EXPECT_EQ(QSet<QString>(fileRows().keyBegin(), fileRows().keyEnd()), admitted);

    // The application asks again: the old rows go and the walk runs anew.
    const int before = completions();
    while (!client.receive(300).isEmpty()) {
        // what the start-up run sent
    }
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("NormalEnumeration")},
                                                {QStringLiteral("Username"), kAccount},
                                                {QStringLiteral("Profile"), kProfile},
                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    const QList<QVariantMap> messages = messagesUntilCompletion(before);

    const QStringList states = ofType(messages, QStringLiteral("scanningStatus"), QStringLiteral("state"));
    ASSERT_GE(states.size(), 3) << states.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(states.first(), QStringLiteral("dbCleaning"));
    EXPECT_EQ(states.mid(states.lastIndexOf(QStringLiteral("dbCleaning")) + 1),
              (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    const QStringList counts = ofType(messages, QStringLiteral("UpdateFileCount"), QStringLiteral("fileCount"));
    ASSERT_GE(counts.size(), 2);
    EXPECT_EQ(counts.first(), QStringLiteral("0"));
    EXPECT_EQ(counts.last(), QString::number(admitted.size()));
    for (const QVariantMap &message : messages)
        if (message.value(QStringLiteral("type")) == QLatin1String("scanningStatus")) {
            const QVariantMap data = message.value(QStringLiteral("data")).toMap();
            EXPECT_EQ(data.value(QStringLiteral("profile")), kProfile);
            EXPECT_EQ(data.value(QStringLiteral("UserName")), kAccount);
            EXPECT_EQ(data.value(QStringLiteral("backuptype")), QStringLiteral("Online"));
        }

    const QHash<QString, QStringList> rows = fileRows();
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), admitted);
    // The checksum runs give content ids above the lower limit only, seek
    // ids below the server root, and none to a name the tool cannot read.
    const QString big = data() + QStringLiteral("/big.bin");
    EXPECT_NE(rows.value(big).value(0), QStringLiteral("NA"));
    EXPECT_FALSE(rows.value(big).value(0).isEmpty());
    EXPECT_FALSE(rows.value(big).value(1).isEmpty());
    EXPECT_EQ(rows.value(data() + QStringLiteral("/with space/my file.txt")).value(0), QStringLiteral("NA"));
    EXPECT_TRUE(rows.value(data() + QStringLiteral("/line\nbreak.txt")).value(0).isEmpty());

    const QVariantMap sizes =
        PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/acc/DedupBackupsetSize.plist")).toMap();
    const QVariantMap item = sizes.value(data()).toMap();
    EXPECT_EQ(item.value(QStringLiteral("IsFile")).toString(), QStringLiteral("0"));
    EXPECT_EQ(item.value(QStringLiteral("fileCount")).toInt(), admitted.size());
    const QVariantList newlines = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NewlineFilesList.plist")))
                                      .toMap()
                                      .value(QStringLiteral("OnlineNewlineFilesList"))
                                      .toList();
    EXPECT_EQ(newlines, QVariantList{data() + QStringLiteral("/line\nbreak.txt")});
    EXPECT_EQ(PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/acc/PermissionDeniedFolders.plist")).toStringList(),
              QStringList{data() + QStringLiteral("/locked")});
}

TEST_F(EnumerationE2ETest, ThePeriodicCheckEnumeratesADueAccountAndAdvancesItsLastRun)
{
    // The check every second instead of every 30: the test waits for one.
    writeDaemonPreferences({{QStringLiteral("UpdateCheckIntervalSeconds"), 1}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000));
    const QString settings = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    const QDateTime last = QDateTime::currentDateTime().addSecs(-120);
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{kAccount, QVariantMap{
        {QStringLiteral("VerifySelection"), 1},
        {QStringLiteral("EnumerationFrequency"), QStringLiteral("Minutes")},
        {QStringLiteral("EnumerationTime"), last},
        {QStringLiteral("LastEnumeratedTime"), last}}}}));
    const int before = completions();
    ASSERT_TRUE(waitFor([&] { return completions() > before; }, 75000)) << trace("ScheduleTrace.log").toStdString();
    const QDateTime advanced =
        PropertyList::readFile(settings).toMap().value(kAccount).toMap().value(QStringLiteral("LastEnumeratedTime")).toDateTime();
    EXPECT_GT(advanced, last.addSecs(60));
    EXPECT_EQ(QSet<QString>(fileRows().keyBegin(), fileRows().keyEnd()), admittedFiles());
}

TEST_F(EnumerationE2ETest, AnAccountWhoseServerDeduplicatesFillsRowsLeftWithoutAChecksumAfterAWalkOfChosenFiles)
{
    // Deduplicated by the server, not by the account's own setting.
    writePlist(QStringLiteral("var/lib/kavora/acc/UserInfo.plist"),
               QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("dedup"), QStringLiteral("on")}});
    writePlist(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"),
               QVariantMap{{QStringLiteral("deduplicationEnabled"), false}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const QString spaced = data() + QStringLiteral("/with space/my file.txt");
    const QString deep = data() + QStringLiteral("/deep/a/b/c/d/e/f/g/h/bottom.txt");
    const QHash<QString, QStringList> walked = fileRows();
    ASSERT_FALSE(walked.value(spaced).value(0).isEmpty());

    // Two rows lose their checksum and seek id, as a change leaves them.
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(databasePath(), nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = '', SEEK_ID = '' WHERE NAME IN (?, ?)"),
                            {QStringLiteral("'my file.txt'"), QStringLiteral("'bottom.txt'")}));
    }
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("fileEnumeration")},
                                                {QStringLiteral("Profile"), kProfile},
                                                {QStringLiteral("UserName"), kAccount},
                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")},
                                                {QStringLiteral("fileEnumeration"), QStringList{data() + QStringLiteral("/big.bin")}}});
    // The pass after the walk writes both rows and says how many.
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QLatin1String("CHECKSUM UPDATED in trfile for user: acc profile : alice count : 2 "));
    }, 60000)) << trace("DeduplicationTrace.log").right(3000).toStdString();
    const QHash<QString, QStringList> rows = fileRows();
    EXPECT_EQ(rows.value(spaced), walked.value(spaced));
    EXPECT_EQ(rows.value(deep), walked.value(deep));
    // A name the tool cannot read from a list keeps its row without one.
    EXPECT_TRUE(rows.value(data() + QStringLiteral("/line\nbreak.txt")).value(0).isEmpty());
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), admittedFiles());
}

TEST_F(EnumerationE2ETest, AFileUnchangedSinceThePreviousCopyKeepsItsChecksumWithoutBeingReadAgain)
{
    const QString kept = addFile(QStringLiteral("kept.bin"), QByteArray(3 * 1024 * 1024, 'k'), 1700000000);
    const QString changed = addFile(QStringLiteral("changed.bin"), QByteArray(3 * 1024 * 1024, 'c'), 1700000000);
    giveTree(data());
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const QHash<QString, QStringList> first = fileRows();
    ASSERT_FALSE(first.value(kept).value(0).isEmpty());
    ASSERT_NE(first.value(kept).value(0), QStringLiteral("NA"));
    stopDaemon();

    // Same size and date, other bytes: only a new read would see it.
    addFile(QStringLiteral("kept.bin"), QByteArray(3 * 1024 * 1024, 'K'), 1700000000);
    // Same size, a later date.
    addFile(QStringLiteral("changed.bin"), QByteArray(3 * 1024 * 1024, 'C'), 1700000100);
    giveTree(data());
    // The daemon keeps a copy of the file database as it opens it; the
    // start-up enumeration checks the walked files against that copy.
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 2; }, 60000)) << trace("DeduplicationTrace.log").toStdString();

    const QHash<QString, QStringList> second = fileRows();
    EXPECT_EQ(QSet<QString>(second.keyBegin(), second.keyEnd()), admittedFiles());
    EXPECT_EQ(second.value(kept), first.value(kept));
    EXPECT_NE(second.value(changed).value(0), first.value(changed).value(0));
    EXPECT_FALSE(second.value(changed).value(0).isEmpty());
    // The walked files other than the one with a line break: the changed
    // one went to a checksum run, the rest came from the copy.
    const qsizetype walked = admittedFiles().size() - 1;
    EXPECT_TRUE(trace("DeduplicationTrace.log")
                    .contains(QStringLiteral("CHECKSUM_SKIPPED = [%1], CHECKSUM_CONSIDERED = [1]").arg(walked - 1)))
        << trace("DeduplicationTrace.log").right(2000).toStdString();
}

TEST_F(EnumerationE2ETest, AChecksumRunCutShortRunsAgainForWhatItLeftAndLosesNoRow)
{
    // Both the run and its second try end before their second file.
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"),
                   R"([{"file": 2, "text": "", "exit": 137, "times": 2}])");
    giveTree(storage() + QStringLiteral("/create-chk"));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000)) << trace("DeduplicationTrace.log").toStdString();

    const QSet<QString> admitted = admittedFiles();
    const QString newline = data() + QStringLiteral("/line\nbreak.txt");
    const QHash<QString, QStringList> cut = fileRows();
    EXPECT_EQ(QSet<QString>(cut.keyBegin(), cut.keyEnd()), admitted);
    // Four files to checksum: one from each try got its line, the other two
    // keep a row that waits for a checksum.
    QStringList withoutSeekId;
    for (auto row = cut.cbegin(); row != cut.cend(); ++row)
        if (row.key() != newline && row.value().value(1).isEmpty())
            withoutSeekId.append(row.key());
    EXPECT_EQ(withoutSeekId.size(), 2) << withoutSeekId.join(QLatin1Char(' ')).toStdString();
    const QString traceText = trace("DeduplicationTrace.log");
    EXPECT_TRUE(traceText.contains(QLatin1String("left 3 file(s) without a line: running them again")));
    EXPECT_TRUE(traceText.contains(QLatin1String("2 file(s) keep a row without a checksum after a failed run")));

    // The plan is spent: the next enumeration checksums every file.
    const int before = completions();
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("NormalEnumeration")},
                                                {QStringLiteral("Username"), kAccount},
                                                {QStringLiteral("Profile"), kProfile},
                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    ASSERT_TRUE(waitFor([&] { return completions() > before; }, 60000));
    const QHash<QString, QStringList> whole = fileRows();
    EXPECT_EQ(QSet<QString>(whole.keyBegin(), whole.keyEnd()), admitted);
    for (auto row = whole.cbegin(); row != whole.cend(); ++row)
        if (row.key() != newline)
            EXPECT_FALSE(row.value().value(1).isEmpty()) << row.key().toStdString();
}

TEST_F(EnumerationE2ETest, AChecksumRunStoppedInTheMiddleEndsItsToolAndTheNextRunLosesNoRow)
{
    // The first run waits at its second file, as over a large one.
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"), R"([{"file": 2, "hold": true}])");
    giveTree(storage() + QStringLiteral("/create-chk"));
    startDaemon();
    QFile held(storage() + QStringLiteral("/create-chk/.standin-state/held"));
    ASSERT_TRUE(waitFor([&] { return held.exists() && held.size() > 0; }, 60000))
        << trace("DeduplicationTrace.log").toStdString();
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const pid_t tool = pid_t(held.readAll().toLongLong());
    ASSERT_GT(tool, 0);
    ASSERT_EQ(completions(), 0);

    // A new request stops the run in the middle and starts again.
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("NormalEnumeration")},
                                                {QStringLiteral("Username"), kAccount},
                                                {QStringLiteral("Profile"), kProfile},
                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    EXPECT_TRUE(waitFor([&] { return ::kill(tool, 0) != 0; }, 20000)) << "the stopped run's tool still runs";
    ASSERT_TRUE(waitFor([&] { return completions() >= 1; }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const QHash<QString, QStringList> rows = fileRows();
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), admittedFiles());
    for (auto row = rows.cbegin(); row != rows.cend(); ++row)
        if (!row.key().contains(QLatin1Char('\n')))
            EXPECT_FALSE(row.value().value(1).isEmpty()) << row.key().toStdString();
}
