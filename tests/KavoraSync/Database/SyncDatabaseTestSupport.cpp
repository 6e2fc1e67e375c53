/*
 * Builds journals and masters on disk for the database tests, reads masters back, and supplies the
 * fixture and the fake sync cycle. Both journal writers pass their rows through writeRows, while
 * masters are written and read with plain SQL, independent of the merge under test. The fixture
 * and the fake cycle hook into process-wide settings, so each must undo its hooks when it ends.
 */
#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>

// The folder flag is the last argument but the sixth value of the record; backup, cdp, restore and
// refId follow at indexes 8 to 11.
QVariantList journalRecord(const QString &path, const QString &lmd, const QVariant &size, const QString &backup,
                           const QString &cdp, const QString &restore, const QString &refId, const QString &checksum,
                           int folder)
{
    return {path, lmd, size, QStringLiteral("NA"), QStringLiteral("NA"), folder, checksum, QStringLiteral("NA"),
            backup, cdp, restore, refId};
}

namespace {

void writeRows(KVDatabaseWrapper &journal, const QList<JournalRow> &rows)
{
    journal.beginTransaction();
    for (const JournalRow &row : rows) {
        bool written = false;
        if (row.operation == kOperationTypeDelete)
            written = journal.deleteRecord(row.record.value(0).toString(), false, 0);
        else if (row.operation == kOperationTypeRename)
            written = journal.renameRecord(row.record, false, 0);
        else if (row.operation == kOperationTypeInsert)
            written = journal.insertRecord(row.record, false, 0);
        else {
            // Other operations bypass the wrapper's record methods and go in as a raw row. The
            // operation is inserted at index 6, so the record needs at least six values. Twelve
            // values become 13 and get two NULLs; a record with nanoseconds becomes 14 and gets
            // one.
            QVariantList values = row.record;
            values.insert(6, row.operation);
            while (values.size() < 15)
                values.append(QVariant());  // no nanosecond time, no server version
            written = journal.insertValues(values, kTempTable);
        }
        // A failed row is reported, but the rest are still written and committed.
        EXPECT_TRUE(written) << row.record.value(0).toString().toStdString();
    }
    journal.commitTransaction();
}

} // namespace

QString writeJournal(const QString &folder, const QList<JournalRow> &rows)
{
    KVDatabaseWrapper journal;
    QString error;
    EXPECT_TRUE(journal.initializeDatabaseAtPath(folder, QString(), 0, &error)) << error.toStdString();
    // The path has to be read while the journal is open. Closing drops the ".progress" ending, so
    // "j.progress" is returned as "j".
    const QString open = journal.currentPath();
    writeRows(journal, rows);
    journal.unInitializeDatabase();
    return open.chopped(QStringLiteral(".progress").size());
}

QString writeNamedJournal(const QString &folder, const QString &name, const QList<JournalRow> &rows)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    {
        // The table is made first, and the block ends this handle before the wrapper opens the
        // same file.
        SqlDatabase db;
        EXPECT_TRUE(db.open(path));
        EXPECT_TRUE(db.exec(SyncSchema::kCreateJournal));
    }
    KVDatabaseWrapper journal;
    journal.openDatabaseAtPath(folder, name);
    writeRows(journal, rows);
    journal.closeDatabase();
    return path;
}

// Can be called again to add rows, since the table is created only when absent.
void writeMaster(const QString &folder, const QString &user, const QList<QVariantList> &rows)
{
    QDir().mkpath(folder);
    SqlDatabase db;
    ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(folder, user)));
    if (!db.tableExists(kMainTable))
        ASSERT_TRUE(db.exec(SyncSchema::kCreateMaster));
    const QStringList columns = db.tableColumns(kMainTable);
    for (const QVariantList &row : rows) {
        // A row of three values names the first three columns and binds three placeholders. A row
        // longer than the table gets more placeholders than columns, and the insert fails.
        const QString insert = QStringLiteral("INSERT INTO FILE_TABLE (%1) VALUES(%2)")
                                   .arg(columns.mid(0, row.size()).join(QLatin1Char(',')),
                                        QStringList(row.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        ASSERT_TRUE(db.exec(insert, row)) << db.lastError().toStdString();
    }
}

// A missing table and an empty one both give an empty map. NULL reads as empty text, and of two
// rows with one path the later read wins.
QMap<QString, QVariantMap> masterRows(const QString &folder, const QString &user)
{
    QMap<QString, QVariantMap> result;
    SqlDatabase db;
    if (!db.open(KVDatabaseWrapper::masterPath(folder, user)) || !db.tableExists(kMainTable))
        return result;
    const QStringList columns = db.tableColumns(kMainTable);
    for (const QVariantList &row : db.query(QStringLiteral("SELECT * FROM FILE_TABLE"))) {
        QVariantMap map;
        for (int i = 0; i < columns.size(); ++i)
            map.insert(columns.at(i), row.value(i).toString());
        result.insert(row.value(0).toString(), map);
    }
    return result;
}

QStringList closedJournals(const QString &folder)
{
    // The pattern leaves out journals still open under ".progress".
    return QDir(folder).entryList({QStringLiteral("*.trt")}, QDir::Files, QDir::Name);
}

FakeSyncCycle::FakeSyncCycle(const QString &rootPath, const QString &userName)
    : root(rootPath)
    , user(userName)
{
    SyncCycleServices::setSharedController(this);
}

FakeSyncCycle::~FakeSyncCycle()
{
    // Clears the shared controller instead of restoring an earlier one, so two fakes must not
    // overlap.
    SyncCycleServices::setSharedController(nullptr);
}

void SyncDatabaseTest::SetUp()
{
    mFolder = mRoot.filePath(QStringLiteral("db"));
    QDir().mkpath(mFolder);
    // Pauses are recorded, not slept. The lock covers calls from other threads.
    SyncPacing::setSleeper([this](double seconds) {
        QMutexLocker lock(&mTraceLock);
        mPauses.append(seconds);
    });
    SyncTrace::setWriter([this](SyncTrace::Kind, const QString &line, bool) {
        QMutexLocker lock(&mTraceLock);
        mTraces.append(line);
    });
}

void SyncDatabaseTest::TearDown()
{
    // Both callbacks capture this fixture and must be gone before it is destroyed.
    SyncPacing::setSleeper(nullptr);
    SyncTrace::setWriter(nullptr);
}

QStringList SyncDatabaseTest::traces() const
{
    QMutexLocker lock(&mTraceLock);
    return mTraces;
}

bool SyncDatabaseTest::traced(const QString &fragment) const
{
    // Searches a copy: traces() takes the lock itself, so it must not be held here.
    for (const QString &line : traces()) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}
