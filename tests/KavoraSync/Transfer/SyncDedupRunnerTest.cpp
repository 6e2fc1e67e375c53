// The dedup runners of deduplicated accounts: which files go the dedup way,
// what the checksum look-ups make of the tool's lines, what link results and
// failures do, and how the account's dedup listing is read back.
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"
#include "KavoraSync/Transfer/StovaSyncDedupController.h"
#include "KavoraSync/Transfer/StovaSyncDedupGetStatus.h"
#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the dedup classes without a real tool: the tests hand over the lines a tool would print,
// or a tool path that does not exist, and look at the resulting lists, files and delegate calls.
// Files are first split by size, then checksum lines are matched against a master database to
// become links or uploads, and link answers either mark a file as linked or send it back to the
// uploads. Uploads leave the runner as entry files in a queue folder. The listing tests cover the
// opposite direction, from search output to records and the highest row id.
class RecordingDelegate : public StovaSyncDedupDelegate
{
public:
    void dedupFileLinked(const QString &relativePath) override { linked.append(relativePath); }
    void WriteDedupSyncUpLog(const QString &line) override { log.append(line); }
    void setDedupBackupAlowedStatusNO() override { ++blocked; }
    void updateDedupProgressForCheksum(const QVariantMap &progress) override { checksumRuns.append(progress); }
    void updateDedupProgress(const QVariantMap &progress) override
    {
        // Keeps the totals of each call in order, so a test can see the running sums and not just
        // the last one.
        progressSeen.append({progress.value(QStringLiteral("BackedUpFileCount")).toLongLong(),
                             progress.value(QStringLiteral("TotalTrasferedSize")).toLongLong()});
    }
    void setToolTipForDedup() override { ++linkRunsShown; }
    void removeToolTipForDedup() override { --linkRunsShown; }

    QVariantList checksumRuns;
    QList<std::pair<qint64, qint64>> progressSeen; // files, bytes
    // Goes up when a link run is shown and down when it is removed, so 0 means that none is
    // showing now.
    int linkRunsShown = 0;
    QStringList linked;
    QStringList log;
    int blocked = 0;
};

// Creates missing parent folders first. A failed ASSERT leaves only this helper, not the test that
// called it.
void touch(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size)); // sparse: no disk space taken
}

TEST(SyncDedupBand, OnlyFilesFromFiveMiBToFourGiBNotYetBackedUpGoTheDedupWay)
{
    QTemporaryDir root;
    // Both ends of the band belong to it: 5242880 is 5 * 1024 * 1024 and 4294967296 is 4 * 1024^3,
    // and one byte beyond either goes the direct way. Size -1 marks a file that is never created;
    // it too must end up in the direct list.
    const struct
    {
        const char *name;
        qint64 size;
        bool dedup;
    } cases[] = {
        {"/below.bin", 5242879, false},
        {"/lowest.bin", 5242880, true},
        {"/highest.bin", 4294967296LL, true},
        {"/above.bin", 4294967297LL, false},
        {"/backed up.bin", 6000000, false},
        {"/gone.bin", -1, false},
    };
    QStringList paths;
    for (const auto &c : cases) {
        if (c.size >= 0)
            touch(root.path() + QLatin1String(c.name), c.size);
        paths.append(QLatin1String(c.name));
    }
    const StovaSyncDedupController::Split split = StovaSyncDedupController::splitBySizeBand(
        paths, root.path(), [](const QString &rel) { return rel == QLatin1String("/backed up.bin"); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The two lists hold different forms of a path: the dedup list has the root in front, the
        // direct list keeps the relative path as it was passed in.
        EXPECT_EQ(split.dedup.contains(root.path() + QLatin1String(c.name)), c.dedup);
        EXPECT_EQ(split.direct.contains(QLatin1String(c.name)), !c.dedup);
    }
}

// Gives each test a fresh master database of five records and a runner pointed at it, with the
// delegate recording what the runner reports.
class SyncDedupLookups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVDeDupDataBaseWraper master;
        ASSERT_TRUE(master.initializeDatabaseAtPath(dedupFolder(), QStringLiteral("syncer"), true));
        // Path, checksum, a number that may be empty, and a repository name or "NA". The empty
        // number and the name "R7" of /other.bin show up later in the link line for /repo.bin,
        // which ends in $1$R7$1, while /stored.bin gives $3$NA$0.
        const QList<QStringList> records = {
            {"/stored.bin", "c1", "3", "NA"},  {"/other.bin", "c2", "", "R7"},    {"/same.bin", "c3", "2", "NA"},
            {"/unsent.bin", "c4", "1", "NA"},  {"/stored2.bin", "c5", "1", "NA"},
        };
        for (const QStringList &r : records)
            ASSERT_TRUE(master.insertRecord({r.at(0), r.at(1), r.at(2), r.at(2), r.at(3), "0", "NA", "NA"}, true));
        master.unInitializeDatabase();

        StovaSyncDedupController::Files files;
        files.dedupDatabaseFolder = dedupFolder();
        files.backupQueueFolder = mDir.filePath(QStringLiteral("queue11"));
        files.pendingLinkList = mDir.filePath(QStringLiteral("pendingLinks"));
        files.pendingChecksumList = mDir.filePath(QStringLiteral("pendingChecksums"));
        runner.setFiles(files);
        runner.setKavoraUser(QStringLiteral("syncer"));
        runner.setMContainerpath(QStringLiteral("/r"));
        runner.setDelegate(&delegate);
        // Decides which paths count as backed up. /unsent.bin and /same.bin are in the master but
        // not here, and /already.bin is here but not in the master, so the tests can tell the two
        // conditions apart.
        runner.setBackupStatusLookup([](const QString &rel) {
            return rel == QLatin1String("/stored.bin") || rel == QLatin1String("/stored2.bin")
                || rel == QLatin1String("/other.bin") || rel == QLatin1String("/already.bin");
        });
    }

    QString dedupFolder() const { return mDir.filePath(QStringLiteral("dedup")); }

    // Members are destroyed in reverse order: the runner goes before the delegate it points to,
    // and the folder with the database goes last.
    QTemporaryDir mDir;
    RecordingDelegate delegate;
    StovaSyncDedupController runner;
};

TEST_F(SyncDedupLookups, KnownContentBecomesALinkAndEverythingElseGoesUp)
{
    // c1 and c2 belong to backed-up files, so /new.bin, /repo.bin and /with:colon.bin become
    // links. The others go up for different reasons: c3 is known only from /same.bin itself, the
    // holder of c4 is not backed up, c9 is unknown, and /already.bin is itself backed up although
    // /stored2.bin holds its content. The line without fields and the path outside /r end up in
    // neither list.
    runner.handleChesumData({
        QStringLiteral("/r/new.bin:c1$1700000000$6000000$f1$d1$p1"),
        QStringLiteral("/r/repo.bin:c2$1700000000$6000000$f2$d1$p2"),
        QStringLiteral("/r/same.bin:c3$1$6000000$f3$d1$p3"),
        QStringLiteral("/r/wait.bin:c4$1$6000000$f4$d1$p4"),
        QStringLiteral("/r/already.bin:c5$1$6000000$f5$d1$p5"),
        QStringLiteral("/r/unknown.bin:c9$1$6000000$f6$d1$p6"),
        QStringLiteral("/r/with:colon.bin:c1$1$6000000$f7$d1$p7"),
        QStringLiteral("/r/twin one.bin:c8$1$6000000$f8$d1$p8"),
        QStringLiteral("/r/twin two.bin:c8$1$6000000$f9$d1$p9"),
        QStringLiteral("garbage without fields"),
        QStringLiteral("/elsewhere/x.bin:c1$1$6000000$f$d$p"),
    });
    // A link line is the tool's line without the container path /r, then this separator, then the
    // path and three fields of the file to link to.
    const QString separator = QStringLiteral(u"27\u03B1/\u00DF20");
    EXPECT_EQ(QSet<QString>(runner.waitingLinkLines().cbegin(), runner.waitingLinkLines().cend()),
              (QSet<QString>{
                  QStringLiteral("/new.bin:c1$1700000000$6000000$f1$d1$p1") + separator + QStringLiteral("/stored.bin$3$NA$0"),
                  QStringLiteral("/repo.bin:c2$1700000000$6000000$f2$d1$p2") + separator + QStringLiteral("/other.bin$1$R7$1"),
                  QStringLiteral("/with:colon.bin:c1$1$6000000$f7$d1$p7") + separator + QStringLiteral("/stored.bin$3$NA$0"),
              }));
    // Of two new files with one content the later goes up and the earlier
    // waits for a later pass, when the account holds the content.
    EXPECT_EQ(QSet<QString>(runner.waitingUploads().cbegin(), runner.waitingUploads().cend()),
              (QSet<QString>{"/same.bin", "/wait.bin", "/already.bin", "/unknown.bin", "/twin two.bin"}));

    // The copy has to be taken first, because writing the queue entry empties the waiting list.
    // The entry must then hold the same paths in the same order.
    const QStringList waiting = runner.waitingUploads();
    runner.writeBackupQueueEntry();
    const QStringList entries = SyncQueueEntryFile::pendingNames(mDir.filePath(QStringLiteral("queue11")));
    ASSERT_EQ(entries.size(), 1);
    const std::optional<QStringList> queued =
        SyncQueueEntryFile::readLines(mDir.filePath(QStringLiteral("queue11/")) + entries.constFirst());
    ASSERT_TRUE(queued);
    EXPECT_EQ(*queued, waiting);
    EXPECT_TRUE(runner.waitingUploads().isEmpty());
}

TEST_F(SyncDedupLookups, LinkResultsMarkFilesInSyncAndEveryFailureGoesUpTheNormalWay)
{
    // The two lists must exist beforehand, or the checks at the end that they are gone would pass
    // without the runner having removed anything.
    for (const char *name : {"pendingLinks", "pendingChecksums"}) {
        QFile file(mDir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // SUCCESS and FILE IN SYNC both count as linked, but only SUCCESS writes a log line. The
    // message without an item and the empty line change nothing.
    runner.handleCreateLinkData({
        QStringLiteral(R"(<item status="SUCCESS" fname="/a b.bin" fileSize="6000000" checksum="c1" mdt="1" />)"),
        QStringLiteral(R"(<item status="FILE IN SYNC" fname="/b.bin" fileSize="6000000" checksum="c2" mdt="1" />)"),
        QStringLiteral("connection established"),
        QString(),
    });
    EXPECT_EQ(delegate.linked, (QStringList{"/a b.bin", "/b.bin"}));
    // Each linked file moves the progress on, in files and bytes.
    EXPECT_EQ(delegate.progressSeen, (QList<std::pair<qint64, qint64>>{{1, 6000000}, {2, 12000000}}));
    EXPECT_EQ(delegate.log, QStringList{" [Dedup Backup SUCCESS] File: /a b.bin File size: 6000000"});
    EXPECT_EQ(delegate.blocked, 0);

    delegate.log.clear();
    // An error's fname carries the whole link entry, so the name has to be cut out of it:
    // "/e:f.bin:c5$1$..." gives "/e:f.bin", with the colon inside the name kept. In the message
    // without an item the name stands between square brackets.
    runner.handleCreateLinkErrorData({
        QStringLiteral(R"(<item status="INVALID CHECKSUM" fname="/d.bin:c4$1$6000000$f$d$p" />)"),
        QStringLiteral(R"(<item status="TARGET NOT FOUND" fname="/e:f.bin:c5$1$6000000$f$d$p" />)"),
        QStringLiteral("invalid entry found [/g.bin]: the line has no separator"),
        QStringLiteral(R"(<item status="DEDUP BLOCKED" fname="/c.bin:c3$1$6000000$f$d$p" />)"),
        QString(),
    });
    EXPECT_EQ(QSet<QString>(runner.waitingUploads().cbegin(), runner.waitingUploads().cend()),
              (QSet<QString>{"/d.bin", "/e:f.bin", "/g.bin", "/c.bin"}));
    // All four failures go to the uploads, but only two are logged: a missing target and an
    // invalid entry pass without a log line. Of the four, only DEDUP BLOCKED accounts for the
    // single call that blocks dedup.
    EXPECT_EQ(delegate.log, (QStringList{" [INVALID CHECKSUM] File: /d.bin", " [DEDUP BLOCKED] File: /c.bin"}));
    EXPECT_EQ(delegate.blocked, 1);
    // Both handlers have run by now, so this does not tell which of them removed the lists.
    EXPECT_FALSE(QFile::exists(mDir.filePath(QStringLiteral("pendingLinks"))));
    EXPECT_FALSE(QFile::exists(mDir.filePath(QStringLiteral("pendingChecksums"))));
    EXPECT_EQ(delegate.linked.size(), 2);
}

TEST_F(SyncDedupLookups, FilesAFailedChecksumRunLeftWithoutAnswerGoUpTheNormalWay)
{
    // Replaces the whole set of paths from SetUp. The work folder is not created here.
    StovaSyncDedupController::Files files;
    files.checksumList = mDir.filePath(QStringLiteral("work/list"));
    files.checksumOutput = mDir.filePath(QStringLiteral("work/out"));
    files.checksumError = mDir.filePath(QStringLiteral("work/err"));
    files.dedupDatabaseFolder = dedupFolder();
    files.backupQueueFolder = mDir.filePath(QStringLiteral("queue11"));
    runner.setFiles(files);
    // No program exists at this path, so the checksum run cannot give an answer for any file.
    runner.setExecutorPath(mDir.filePath(QStringLiteral("no such tool")));
    // /r/a.bin is listed twice. The comparison below uses sets, so it accepts any order and does
    // not say whether the queue names the file once or twice.
    runner.setCalculateChksumList({QStringLiteral("/r/a.bin"), QStringLiteral("/r/b c.bin"), QStringLiteral("/r/a.bin")});
    runner.calculateCheckSumForTheList();
    // The outcome is checked right after the call with no event loop in between, so the failure
    // must be fully handled by the time the call returns.
    EXPECT_FALSE(runner.isDedupControllerRunning());
    const QStringList entries = SyncQueueEntryFile::pendingNames(files.backupQueueFolder);
    ASSERT_EQ(entries.size(), 1);
    const std::optional<QStringList> queued = SyncQueueEntryFile::readLines(files.backupQueueFolder + QLatin1Char('/') + entries.constFirst());
    ASSERT_TRUE(queued);
    EXPECT_EQ(QSet<QString>(queued->cbegin(), queued->cend()), (QSet<QString>{"/a.bin", "/b c.bin"}));
    EXPECT_FALSE(QFile::exists(files.checksumList));
    EXPECT_TRUE(delegate.linked.isEmpty());
    // The monitor heard of the checksum run; no link run was shown.
    EXPECT_EQ(delegate.checksumRuns.size(), 1);
    EXPECT_EQ(delegate.linkRunsShown, 0);
}

// Builds one record line as the search prints it. Only name, checksum and row id vary; version 4,
// repository "NA" and soft link 0 are fixed, and the record checks below rely on them.
QByteArray searchLine(const QString &name, const QString &checksum, quint64 refId)
{
    return QStringLiteral(R"(<item fname="%1" checksum="%2" version="4" repo_number="NA" soft_link="0" ref_id="%3" />)")
               .arg(name, checksum)
               .arg(refId)
               .toUtf8()
        + '\n';
}

class SyncDedupListing : public ::testing::Test
{
protected:
    SyncDedupListing()
    {
        // The sink adds to records on every read, so a test that reads more than once has to clear
        // the list in between.
        listing.setRecordSink([this](const QVariantMap &record) { records.append(record); });
    }

    // Each call overwrites the same file, which is closed on return, so its bytes are on disk
    // before the reader opens it. ASSERT cannot be used here because the function returns a value.
    QString output(const QByteArray &bytes) const
    {
        const QString path = mDir.filePath(QStringLiteral("out"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QStringList files() const
    {
        QStringList names;
        for (const QVariantMap &record : records)
            names.append(record.value(QStringLiteral("file")).toString());
        return names;
    }

    QTemporaryDir mDir;
    StovaSyncDedupListingController listing;
    QList<QVariantMap> records;
};

TEST_F(SyncDedupListing, RowIdsRiseToTheHighestAndRecordsWithoutChecksumAreNotStored)
{
    // The reading starts from row id 4000. /b.bin has the checksum "NA" and is not stored, yet its
    // id 5200 still counts as the highest; the lower 4500 after it does not bring the result down.
    EXPECT_EQ(listing.readOutput(output("connection established\n" + searchLine("/a.bin", "c1", 5120)
                                        + searchLine("/b.bin", "NA", 5200) + searchLine("/c.bin", "c3", 4500)),
                                 4000),
              5200u);
    EXPECT_EQ(files(), (QStringList{"/a.bin", "/c.bin"}));
    EXPECT_EQ(records.constFirst(),
              (QVariantMap{{"file", "/a.bin"}, {"checksum", "c1"}, {"version", "4"}, {"repoStoreNum", "NA"},
                           {"repoStoreFileVer", "4"}, {"blinkRepostore", "0"}}));

    records.clear();
    // Row id 12 is below the start value, so 4000 is returned unchanged, but the record is stored
    // all the same.
    EXPECT_EQ(listing.readOutput(output(searchLine("/low.bin", "c1", 12)), 4000), 4000u);
    EXPECT_EQ(files(), QStringList{"/low.bin"});

    // The count line ends the output.
    records.clear();
    EXPECT_EQ(listing.readOutput(output(searchLine("/x.bin", "c1", 1) + searchLine("/y.bin", "c2", 2)
                                        + "<item items_found=\"2\"/>\n" + searchLine("/z.bin", "c3", 3)),
                                 0),
              2u);
    EXPECT_EQ(files(), (QStringList{"/x.bin", "/y.bin"}));
}

TEST_F(SyncDedupListing, ANameCutByAPieceBorderArrivesWhole)
{
    const QString name = QStringLiteral(u"/été üß.bin");
    const QByteArray named = searchLine(name, QStringLiteral("cx"), 9);
    // Where the first two-byte character of the name starts in its line.
    const qsizetype accentAt = named.indexOf(name.toUtf8()) + 1;
    // Offset -2 puts both bytes of the character at the end of the first piece, -1 splits them
    // across the border, 0 starts the character exactly at the second piece and 1 one byte later.
    for (const int offset : {-2, -1, 0, 1}) {
        SCOPED_TRACE(offset);
        records.clear();
        // A blank line moves the character to the first piece's end.
        const qsizetype pad = StovaSyncDedupListingController::kPieceBytes + offset - accentAt - 1;
        QByteArray bytes = QByteArray(pad, ' ') + '\n' + named;
        // Without a final newline the last record still counts.
        bytes += searchLine(QStringLiteral("/last"), QStringLiteral("cl"), 10).chopped(1);
        EXPECT_EQ(listing.readOutput(output(bytes), 0), 10u);
        EXPECT_EQ(files(), (QStringList{name, "/last"}));
    }
}

TEST(SyncDedupListingText, RowIdFileAndDecoding)
{
    QTemporaryDir dir;
    const QString index = dir.filePath(QStringLiteral("deDupIndexFile.txt"));
    // The index file does not exist yet, which reads as 0, the same as the negative number and the
    // text below.
    EXPECT_EQ(StovaSyncDedupListingController::readRowId(index), 0u);
    for (const auto &[text, value] : {std::pair<QByteArray, quint64>{"77\n", 77}, {"-5", 0}, {"junk", 0}}) {
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(StovaSyncDedupListingController::readRowId(index), value) << text.constData();
    }
    EXPECT_EQ(StovaSyncDedupListingController::decodePiece(QStringLiteral(u"/é.bin").toUtf8()), QStringLiteral(u"/é.bin"));
    // Bytes that are not UTF-8 are read as Mac OS Roman (0x8E is "é" there).
    EXPECT_EQ(StovaSyncDedupListingController::decodePiece(QByteArray("/\x8E.bin")), QStringLiteral(u"/é.bin"));
}

} // namespace

namespace {

TEST(SyncDedupStatusAnswer, OnlyAnAnswerThatHoldsEnabledAllowsDedup)
{
    // The match is case-sensitive and looks for the whole word anywhere in the answer, with or
    // without the item around it. An empty answer does not allow dedup.
    const std::pair<const char *, bool> cases[] = {
        {R"(<item dedup_status="ENABLED" />)", true},
        {"ENABLED", true},
        {R"(<item dedup_status="DISABLED" />)", false},
        {"enabled", false},
        {"E", false},
        {"", false},
    };
    for (const auto &[answer, allowed] : cases)
        EXPECT_EQ(StovaSyncDedupGetStatus::allowsDedup(QString::fromUtf8(answer)), allowed) << answer;
}

} // namespace
