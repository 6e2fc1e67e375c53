// The restore searches of a local destination as the restore search asks
// them: each request kind gets its rows from the destination's database,
// and a request it cannot answer fails with its reason.
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A master table row of twelve columns: path first, date second, version ninth, encrypted name
// last. The encrypted name is made from the last path part, so /Mac/sub/b.txt is found again as
// enc-b.txt.
QVariant fileRecord(const QString &path, const QString &version, const QString &date = QStringLiteral("01/31/2024 10:00:00"))
{
    return QVariantList{path, date, 7, QStringLiteral("NA"), QStringLiteral("NA"), 0,
                        QStringLiteral("NA"), QStringLiteral("NA"), version, QStringLiteral("F"), QStringLiteral("Mac"),
                        QStringLiteral("enc-") + path.section(QLatin1Char('/'), -1)};
}

} // namespace

TEST(LocalRestoreDatabase, EveryRequestKindIsAnsweredOrRefusedWithItsReason)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("LDB"));
    LocalKVDatabaseWrapper writer;
    QString error;
    ASSERT_TRUE(writer.updateMasterDatabaseTable(folder, QStringLiteral("acc"),
                                                 {fileRecord(QStringLiteral("/Mac/a.txt"), QStringLiteral("1")),
                                                  fileRecord(QStringLiteral("/Mac/sub/b.txt"), QStringLiteral("3"))},
                                                 QStringLiteral("Insert"), &error))
        << error.toStdString();
    // The writer was given the folder and the account name; the database it made is the account
    // name with .trenc.
    const QString master = folder + QStringLiteral("/acc.trenc");

    const struct
    {
        // The kind fixes the shape of data: kind 2 takes a root and a version number, 3 a map from
        // folder to file names, 4 a search key and a root, 5 a plain path. Kind 2 asked for
        // version 1 passes over a.txt, stored at version 1, and finds b.txt, stored at 3.
        int kind;
        QVariant data;
        QStringList names; // encoded names found, in order
        const char *refusal; // empty when the request is answered
    } cases[] = {
        {2, QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")}, {QStringLiteral("folderVersionInfo"), QStringLiteral("1")}},
         {QStringLiteral("enc-b.txt")}, ""},
        {2, QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")}, {QStringLiteral("folderVersionInfo"), QStringLiteral("one")}},
         {}, "not a number"},
        {3, QVariantMap{{QStringLiteral("/Mac/sub"), QStringList{QStringLiteral("b.txt")}}}, {QStringLiteral("enc-b.txt")}, ""},
        {4, QVariantMap{{QStringLiteral("SearchKey"), QStringLiteral("a.t")}, {QStringLiteral("PathRootForSearch"), QStringLiteral("/Mac")}},
         {QStringLiteral("enc-a.txt")}, ""},
        {5, QStringLiteral("/Mac"), {QStringLiteral("enc-a.txt"), QStringLiteral("enc-b.txt")}, ""},
        {7, QStringLiteral("/Mac"), {}, "knows no such search"},
    };
    LocalFMDBQueueWrapper database;
    for (const auto &item : cases) {
        QVariantList rows;
        QString reason;
        const bool answered = database.selectQueryLocalDatabase(
            master, false, {{QStringLiteral("operationType"), item.kind}, {QStringLiteral("data"), item.data}}, &rows, &reason);
        // A refused request returns false, leaves the rows empty and puts its reason in the
        // string; kind 7 is refused that way rather than answered with an empty result.
        EXPECT_EQ(answered, !*item.refusal) << item.kind << " " << reason.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(item.refusal))) << item.kind << " " << reason.toStdString();
        QStringList names;
        for (const QVariant &row : rows)
            names << row.toMap().value(QStringLiteral("encFilename")).toString();
        EXPECT_EQ(names, item.names) << item.kind;
    }
}

// A search read a piece at a time gives its whole answer, in its order, in
// pieces of at most the size asked for (a row never backed up counts for
// none), and holds the database's queue from its first piece until it goes,
// so that no write of the file comes between its pieces.
TEST(LocalRestoreDatabase, AnAnswerReadInPiecesIsTheWholeAnswerInItsOrder)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("LDB"));
    LocalKVDatabaseWrapper writer;
    QString error;
    QVariantList records;
    // The paths are written out of order so that the sorted answers prove the sorting. The size is
    // read before each append, which numbers the versions 1, 2, 3, 1, 2, 3: e.txt and d.txt get 1,
    // b.txt and c.txt get 2, a.txt and f.txt get 3.
    for (const char *path : {"/Mac/sub/deep/e.txt", "/Mac/b.txt", "/Mac/a.txt", "/Mac/sub/d.txt", "/Mac/sub/c.txt", "/Other/f.txt"})
        records << fileRecord(QString::fromUtf8(path), QString::number(records.size() % 3 + 1));
    // This row lies below /Mac, ends in .txt and has version 2, so kinds 2, 4 and 5 would return
    // it but for its zero date. Placed between b.txt and a.txt, it also falls inside the written
    // order instead of at an end.
    records.insert(2, fileRecord(QStringLiteral("/Mac/never.txt"), QStringLiteral("2"), QStringLiteral("0000/00/00 00:00:00")));
    ASSERT_TRUE(writer.updateMasterDatabaseTable(folder, QStringLiteral("acc"), records, QStringLiteral("Insert"), &error))
        << error.toStdString();
    const QString master = folder + QStringLiteral("/acc.trenc");

    const struct
    {
        int kind;
        QVariant data;
        // Kind 2 with version 1 leaves out d.txt and e.txt, which are at version 1; the others
        // keep the order they were written in. f.txt lies outside /Mac.
        QStringList names; // encoded names of the whole answer, in order
    } cases[] = {
        // By folder, then name.
        {5, QStringLiteral("/Mac"), {"enc-a.txt", "enc-b.txt", "enc-c.txt", "enc-d.txt", "enc-e.txt"}},
        // In the order the versions were written.
        {2, QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")}, {QStringLiteral("folderVersionInfo"), QStringLiteral("1")}},
         {"enc-b.txt", "enc-a.txt", "enc-c.txt"}},
        {4, QVariantMap{{QStringLiteral("SearchKey"), QStringLiteral(".txt")}, {QStringLiteral("PathRootForSearch"), QStringLiteral("/Mac")}},
         {"enc-a.txt", "enc-b.txt", "enc-c.txt", "enc-d.txt", "enc-e.txt"}},
        // In the order asked for.
        {3, QVariantMap{{QStringLiteral("/Mac/sub"), QStringList{QStringLiteral("d.txt"), QStringLiteral("c.txt")}}},
         {"enc-d.txt", "enc-c.txt"}},
    };
    const auto namesOf = [](const QVariantList &rows) {
        QStringList names;
        for (const QVariant &row : rows)
            names << row.toMap().value(QStringLiteral("encFilename")).toString();
        return names;
    };
    LocalFMDBQueueWrapper database;
    for (const auto &item : cases) {
        const QVariantMap request{{QStringLiteral("operationType"), item.kind}, {QStringLiteral("data"), item.data}};
        QVariantList whole;
        ASSERT_TRUE(database.selectQueryLocalDatabase(master, false, request, &whole, &error)) << error.toStdString();
        EXPECT_EQ(namesOf(whole), item.names) << item.kind;
        // Five rows in pieces of 2 come as 2, 2 and 1; pieces of 1 ask for each row by itself, and
        // 100 is more than the whole answer.
        for (const qsizetype most : {qsizetype(1), qsizetype(2), qsizetype(100)}) {
            SCOPED_TRACE(QStringLiteral("kind %1, pieces of %2").arg(item.kind).arg(most).toStdString());
            std::unique_ptr<KavoraLocalRestoreDatabase::Pieces> pieces = database.selectQueryInPieces(master, false, request, &error);
            ASSERT_TRUE(pieces) << error.toStdString();
            QVariantList read;
            QVariantList piece;
            QString failure;
            // next() returns false both at the end and on a failure, so the loop alone cannot tell
            // them apart; the failure string is checked after it.
            while (pieces->next(most, &piece, &failure)) {
                EXPECT_LE(piece.size(), most);
                EXPECT_FALSE(piece.isEmpty());
                read += piece;
                if (item.kind != 3) {
                    // A successful try would really take the queue, so it is given back at once;
                    // otherwise a failed expectation could also block the later queries. Kind 3 is
                    // left out of this check.
                    const bool free = LocalFMDBQueueWrapper::queueOf(master).tryAcquire();
                    EXPECT_FALSE(free) << "the queue is held between the pieces";
                    if (free)
                        LocalFMDBQueueWrapper::queueOf(master).release();
                }
            }
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_TRUE(piece.isEmpty());
            EXPECT_EQ(namesOf(read), item.names);
            // Whole rows are compared here, not names alone, so a piece may not drop or change a
            // column.
            EXPECT_EQ(read, whole);
            // For the kinds checked above the object holds the queue as long as it lives, so it
            // has to go before the queue is tried. The queue is then released again for the next
            // round.
            pieces.reset();
            ASSERT_TRUE(LocalFMDBQueueWrapper::queueOf(master).tryAcquire()) << "the queue is let go with the pieces";
            LocalFMDBQueueWrapper::queueOf(master).release();
        }
    }

    for (const auto &[request, reason] :
         {std::pair{QVariantMap{{QStringLiteral("operationType"), 2},
                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")},
                                                                     {QStringLiteral("folderVersionInfo"), QStringLiteral("one")}}}},
                    "not a number"},
          std::pair{QVariantMap{{QStringLiteral("operationType"), 7}, {QStringLiteral("data"), QStringLiteral("/Mac")}},
                    "knows no such search"},
          std::pair{QVariantMap{{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), QStringLiteral("/Mac")}},
                    "unable to open database"}}) {
        QString refusal;
        // Two requests are wrong in themselves and go to the good database; the third is a valid
        // one sent to a file that was not made.
        const QString path = QLatin1String(reason) == QLatin1String("unable to open database")
                                 ? folder + QStringLiteral("/other.trenc")
                                 : master;
        EXPECT_FALSE(database.selectQueryInPieces(path, false, request, &refusal)) << reason;
        EXPECT_TRUE(refusal.contains(QLatin1String(reason))) << refusal.toStdString();
        // A refused request returns no object that could release the queue later, so the queue
        // must already be free here.
        EXPECT_TRUE(LocalFMDBQueueWrapper::queueOf(path).tryAcquire()) << reason;
        LocalFMDBQueueWrapper::queueOf(path).release();
    }
}

// Two backups writing one drive's database at once (each through a queue
// object of its own, as when the registry has dropped the first) while a
// delete and a search of the same file go on: every row written is there,
// the deleted folder alone is gone, and a missing master made by both first
// writers at once is made once.
TEST(LocalRestoreDatabase, WritersOfOneDatabaseAtOnceLoseNothing)
{
    TempRoot root;
    // Neither the file nor its folders exist yet, so whichever writer comes first has to make them
    // while the other is starting.
    const QString master = root.filePath(QStringLiteral("drive/LDB/acc.trenc"));
    constexpr int kBatches = 6;
    constexpr int kBatchRows = 40;
    // Each writer gets its own error list and its own queue object. The lists need no lock because
    // they are read after the joins; the queue objects have to find each other through the path of
    // the one file.
    auto writeBatches = [&](const QString &computer, QStringList *errors) {
        LocalFMDBQueueWrapper queue(master, false);
        for (int batch = 0; batch < kBatches; ++batch) {
            QVariantList records;
            for (int row = 0; row < kBatchRows; ++row)
                records << fileRecord(QStringLiteral("/%1/d%2/f%3.txt").arg(computer).arg(batch).arg(row), QStringLiteral("1"));
            QString error;
            if (!queue.updateLocalDatabase(records, LocalFMDBQueueWrapper::Insert, &error))
                *errors << error;
        }
    };
    QStringList errorsA;
    QStringList errorsB;
    QStringList errorsC;
    std::thread first(writeBatches, QStringLiteral("MacA"), &errorsA);
    std::thread second(writeBatches, QStringLiteral("MacB"), &errorsB);
    std::thread deleter([&] {
        LocalFMDBQueueWrapper queue(master, false);
        for (int round = 0; round < kBatches; ++round) {
            QString error;
            // The trailing slash names a folder with what is below it. The delete may run before
            // the database exists or between two batches, and is expected to succeed in both
            // cases.
            if (!queue.updateLocalDatabase({QStringLiteral("/MacB/d0/")}, LocalFMDBQueueWrapper::Delete, &error))
                errorsC << error;
            QVariantList rows;
            // The search adds a reader among the writers; its rows are not compared, as their
            // number depends on the moment.
            LocalFMDBQueueWrapper().selectQueryLocalDatabase(master, false,
                {{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), QStringLiteral("/MacA")}}, &rows, &error);
        }
    });
    first.join();
    second.join();
    deleter.join();
    EXPECT_EQ(errorsA + errorsB + errorsC, QStringList());

    // The last delete may have run before the second writer's first batch.
    LocalFMDBQueueWrapper queue(master, false);
    QString error;
    ASSERT_TRUE(queue.updateLocalDatabase({QStringLiteral("/MacB/d0/")}, LocalFMDBQueueWrapper::Delete, &error))
        << error.toStdString();
    // Six batches of 40 rows give 240 for /MacA; /MacB has lost its d0 batch, which leaves 5 x 40
    // = 200.
    for (const auto &[computer, expected] : {std::pair{QStringLiteral("/MacA"), kBatches * kBatchRows},
                                             std::pair{QStringLiteral("/MacB"), (kBatches - 1) * kBatchRows}}) {
        QVariantList rows;
        ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(master, computer, &rows, &error))
            << error.toStdString();
        EXPECT_EQ(rows.size(), expected) << computer.toStdString();
    }
}

TEST(LocalRestoreDatabase, AQueueWritesOnlyADatabaseFileAndNoOtherOperation)
{
    TempRoot root;
    const QString notMaster = root.writeFile(QStringLiteral("drive/notes.txt"), "mine");
    QString error;
    EXPECT_FALSE(LocalFMDBQueueWrapper(notMaster, false)
                     .updateLocalDatabase({fileRecord(QStringLiteral("/Mac/a.txt"), QStringLiteral("1"))},
                                          LocalFMDBQueueWrapper::Insert, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a local backup database"))) << error.toStdString();
    const QString master = root.filePath(QStringLiteral("drive/LDB/acc.trenc"));
    // Operation 7 returns true yet writes nothing: the master is still absent afterwards. A true
    // result does not mean that something was written.
    EXPECT_TRUE(LocalFMDBQueueWrapper(master, false).updateLocalDatabase({QStringLiteral("/Mac/")}, 7, &error));
    EXPECT_FALSE(QFile::exists(master));
}

// A delete of an account without deduplication goes through a journal of
// its own, merged at once (its rows pass the journal merge) and then gone;
// a deduplicated account's delete goes straight into its database. Either
// way the file and the folder with all below it leave the database.
TEST(LocalRestoreDatabase, DeletesGoThroughAJournalUnlessTheAccountDeduplicates)
{
    for (const bool dedup : {false, true}) {
        SCOPED_TRACE(dedup ? "deduplicating" : "without deduplication");
        TempRoot root;
        const QString folder = root.filePath(QStringLiteral("drive/LDB"));
        LocalKVDatabaseWrapper writer;
        writer.setIsDedupServer(dedup);
        QString error;
        QVariantList records;
        for (const char *path : {"/Mac/keep.txt", "/Mac/gone.txt", "/Mac/Old/one.txt", "/Mac/Old/deep/two.txt"})
            records << fileRecord(QString::fromUtf8(path), QStringLiteral("1"));
        // A deduplicated row has a thirteenth column, a checksum right after the path.
        if (dedup)
            for (QVariant &record : records) {
                QVariantList values = record.toList();
                values.insert(1, QStringLiteral("checksum"));
                record = values;
            }
        ASSERT_TRUE(writer.updateMasterDatabaseTable(folder, QStringLiteral("acc"), records, QStringLiteral("Insert"), &error))
            << error.toStdString();
        // Starts at 0 and is expected to stay there for a deduplicated account, whose delete
        // passes no rows through a journal.
        qint64 journalRows = 0;
        LocalKVDatabaseWrapper::setRowObserver([&](qint64 rows) { journalRows = rows; });
        LocalFMDBQueueWrapper queue(folder + QStringLiteral("/acc.trenc"), dedup);
        const bool deleted = queue.updateLocalDatabase({QStringLiteral("/Mac/gone.txt"), QStringLiteral("/Mac/Old/")},
                                                       LocalFMDBQueueWrapper::Delete, &error);
        // The observer is static and holds a reference to journalRows, so it is removed before the
        // assertion below, which can leave the function early.
        LocalKVDatabaseWrapper::setRowObserver({});
        ASSERT_TRUE(deleted) << error.toStdString();
        // The journal has one row per name asked for, 2, and not one per file removed, which would
        // be 3: gone.txt, one.txt and two.txt.
        EXPECT_EQ(journalRows, dedup ? 0 : 2);
        QVariantList rows;
        ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(folder + QStringLiteral("/acc.trenc"), QStringLiteral("/Mac"),
                                                                          &rows, &error));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().toMap().value(QStringLiteral("encFilename")).toString(), QStringLiteral("enc-keep.txt"));
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.trt*")}, QDir::Files), QStringList()) << "no journal stays behind";
    }
}
