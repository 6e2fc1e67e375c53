/*
 * Checks the search that looks up files by path, size and date in the previous copy of the main
 * database, so that an unchanged file can take over its stored row. Tests write rows into the main
 * file, adjust them with SQL, copy that file to the cache database and then search. An answer
 * splits the files into matchingRecords and notMatchingRecords, and without a copy there is no
 * answer at all. The parameterised test covers which stored rows are good enough for each account
 * type.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVSameFileSearch.h"

namespace {

const QString kDate = QStringLiteral("03-14-2024 16:02:11");

QVariantMap storedRecord(const QString &path, const QString &checksum, qint64 size)
{
    // The work marks are given as 1, whereas the search is expected to answer with 0 for
    // CDP_CONSIDERED and LINK_CONSIDERED.
    return {{"CHECKSUM_FILENAME", path},   {"CHECKSUM_VALUE", checksum},     {"CHECKSUM_FILELMD", kDate},
            {"CHECKSUM_FILESIZE", size},   {"CHECKSUM_FILESEEKID", "fseek"}, {"CHECKSUM_FULLPATHSEEKID", "pseek"},
            {"CHECKSUM_FOLDERSEEKID", "dseek"}, {"BACKUP_STATUS", 1},        {"IS_EXCLUDED", 0},
            {"CONSIDERED", 1},             {"CDP_CONSIDERED", 1},            {"LINK_CONSIDERED", 1}};
}

KVSameFileSearch::FileFacts factsOf(const QString &path, qint64 size, const QString &date = kDate)
{
    return {{path, {size, date}}};
}

} // namespace

class SameFileSearchTest : public FileDatabaseTest
{
protected:
    // Writes the rows into the main file and takes the previous copy of it.
    void keepInPreviousCopy(const QVariantList &records)
    {
        ASSERT_TRUE(controller->insertChecksumConsideredAndBackupstatusInTrfile(records, kProfile, kOnline, false, false));
        // The queue is drained before copying, since rows still waiting to be written would be
        // missing from the copy.
        drainWriterQueue();
        controller->copyMainDBToCacheDB();
        ASSERT_TRUE(controller->isCacheDBExists());
    }

    QVariantMap search(const KVSameFileSearch::FileFacts &files)
    {
        const std::optional<QVariantMap> answer =
            controller->searchIfFileWithSameLMDAndSizeExists(files, kProfile, kOnline);
        // A missing answer is recorded as a failure here, and the caller goes on with an empty map
        // instead of reading an empty optional.
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(QVariantMap());
    }
};

TEST_F(SameFileSearchTest, AnUnchangedFileTakesItsStoredRowAndAChangedDateDoesNot)
{
    open(1);
    // Quotes and commas in names are data, not statement text.
    const QString odd = QStringLiteral("/home/ann/it's \"here\", ok.bin");
    keepInPreviousCopy({storedRecord("/home/ann/a.bin", "c0ffee0001", 2000000), storedRecord(odd, "c0ffee0002", 3000000)});
    // The update goes to the main file, so the copy has to be taken again for the search to see
    // it.
    execute("UPDATE trfile SET BACKUP_STATUS = 0, CONSIDERED = 0", {});
    controller->copyMainDBToCacheDB();

    KVSameFileSearch::FileFacts files = factsOf("/home/ann/a.bin", 2000000);
    files.insert(odd, {3000000, kDate});
    // Has the size and date of a.bin but a path that is not stored, so it must not match: size and
    // date alone are not enough.
    files.insert("/home/ann/later.bin", {2000000, kDate});
    const QVariantMap answer = search(files);
    const QVariantList found = answer.value("matchingRecords").toList();
    ASSERT_EQ(found.size(), 2);
    // Indexing by path keeps the checks independent of the order of the found records.
    QVariantMap byPath;
    for (const QVariant &record : found)
        byPath.insert(record.toMap().value("CHECKSUM_FILENAME").toString(), record);
    const QVariantMap first = byPath.value("/home/ann/a.bin").toMap();
    EXPECT_EQ(first.value("CHECKSUM_VALUE").toString(), "c0ffee0001");
    EXPECT_EQ(first.value("CHECKSUM_FILESEEKID").toString(), "fseek");
    EXPECT_EQ(first.value("CHECKSUM_FULLPATHSEEKID").toString(), "pseek");
    EXPECT_EQ(first.value("CHECKSUM_FOLDERSEEKID").toString(), "dseek");
    EXPECT_EQ(first.value("CHECKSUM_FILELMD").toString(), kDate);
    EXPECT_EQ(first.value("CHECKSUM_FILESIZE").toString(), "2000000");
    // A backed-up row counts as considered; the work marks start afresh.
    EXPECT_EQ(first.value("BACKUP_STATUS").toString(), "0");
    EXPECT_EQ(first.value("CONSIDERED").toString(), "1");
    EXPECT_EQ(first.value("CDP_CONSIDERED").toString(), "0");
    EXPECT_EQ(first.value("LINK_CONSIDERED").toString(), "0");
    EXPECT_EQ(byPath.value(odd).toMap().value("CHECKSUM_VALUE").toString(), "c0ffee0002");
    EXPECT_EQ(answer.value("notMatchingRecords").toStringList(), QStringList{"/home/ann/later.bin"});

    // One second later, or one byte more, and the file is read again.
    const QVariantMap moved = search(factsOf("/home/ann/a.bin", 2000000, "03-14-2024 16:02:12"));
    EXPECT_TRUE(moved.value("matchingRecords").toList().isEmpty());
    EXPECT_EQ(moved.value("notMatchingRecords").toStringList(), QStringList{"/home/ann/a.bin"});
    EXPECT_EQ(search(factsOf("/home/ann/a.bin", 2000001)).value("notMatchingRecords").toStringList(),
              QStringList{"/home/ann/a.bin"});
    // Every file found: no list of the others.
    EXPECT_FALSE(search(factsOf("/home/ann/a.bin", 2000000)).contains("notMatchingRecords"));
}

TEST_F(SameFileSearchTest, WithoutAPreviousCopyThereIsNoAnswer)
{
    open(1);
    controller->removeCacheDB();
    // No value means there was nothing to search in, which differs from an answer whose files all
    // went unmatched.
    EXPECT_FALSE(controller->searchIfFileWithSameLMDAndSizeExists(factsOf("/a/b", 1), kProfile, kOnline).has_value());
}

struct ReuseCase {
    const char *name;
    int accountType;
    QString checksum;
    qint64 size;
    QString folderSeekId;
    int considered;
    bool found;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ReuseCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoredRowReuseTest : public SameFileSearchTest, public ::testing::WithParamInterface<ReuseCase>
{
};

TEST_P(StoredRowReuseTest, TheAccountTypeDecidesWhichStoredRowsStandForTheFile)
{
    const ReuseCase c = GetParam();
    open(c.accountType);
    const QString path = QStringLiteral("/data/f.bin");
    keepInPreviousCopy({storedRecord(path, c.checksum, c.size)});
    // The seek id belongs to the folder's row and CONSIDERED to the file's. Both are set after the
    // first copy, so a second copy has to follow.
    execute("UPDATE trfolder SET SEEK_ID = ? WHERE NAME = '''/data/'''", {c.folderSeekId});
    execute("UPDATE trfile SET CONSIDERED = ?", {c.considered});
    controller->copyMainDBToCacheDB();
    const QVariantMap answer = search(factsOf(path, c.size));
    // The file must appear in exactly one of the two lists, so both are checked against the same
    // flag.
    EXPECT_EQ(answer.value("matchingRecords").toList().size(), c.found ? 1 : 0);
    EXPECT_EQ(answer.value("notMatchingRecords").toStringList().contains(path), !c.found);
}

// For type 1 the checksum decides: "NA" is refused at 2000000 bytes but accepted at 0, 500000 and
// 5000000000, while an empty one is refused even at 500000. For type 2 "NA" is no obstacle at
// 2000000, but the row must be considered. A folder without a seek id rules the row out for both
// types.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredRowReuseTest,
    ::testing::Values(ReuseCase{"RealChecksum", 1, "c0ffee0001", 2000000, "d", 0, true},
                      ReuseCase{"NoChecksumInsideTheWindow", 1, "NA", 2000000, "d", 0, false},
                      ReuseCase{"ShortChecksumInsideTheWindow", 1, "abcd", 2000000, "d", 0, false},
                      ReuseCase{"NoChecksumBelowTheWindow", 1, "NA", 500000, "d", 0, true},
                      ReuseCase{"NoChecksumForAnEmptyFile", 1, "na", 0, "d", 0, true},
                      ReuseCase{"NoChecksumAboveTheWindow", 1, "NA", 5000000000LL, "d", 0, true},
                      ReuseCase{"EmptyChecksum", 1, "", 500000, "d", 0, false},
                      ReuseCase{"FolderWithoutSeekId", 1, "c0ffee0001", 2000000, "", 0, false},
                      ReuseCase{"PlainAccountConsidered", 2, "NA", 2000000, "d", 1, true},
                      ReuseCase{"PlainAccountNotConsidered", 2, "NA", 2000000, "d", 0, false},
                      ReuseCase{"PlainAccountFolderWithoutSeekId", 2, "NA", 2000000, "", 1, false}),
    [](const ::testing::TestParamInfo<ReuseCase> &info) { return std::string(info.param.name); });
