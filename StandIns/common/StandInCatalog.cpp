#include "StandIns/common/StandInCatalog.h"

#include "StandIns/common/StandInFiles.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS files(path TEXT NOT NULL, in_trash INTEGER NOT NULL, version INTEGER NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, checksum TEXT, stored_at INTEGER NOT NULL,"
    " row_id INTEGER NOT NULL, linked INTEGER NOT NULL, device TEXT, PRIMARY KEY(path, in_trash))",
    "CREATE TABLE IF NOT EXISTS versions(path TEXT NOT NULL, in_trash INTEGER NOT NULL, version INTEGER NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, checksum TEXT, stored_at INTEGER NOT NULL,"
    " row_id INTEGER NOT NULL, linked INTEGER NOT NULL, device TEXT, PRIMARY KEY(path, in_trash, version))",
    "CREATE TABLE IF NOT EXISTS file_index(row_id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL,"
    " restype TEXT NOT NULL, op TEXT NOT NULL, app_id TEXT, device TEXT)",
    "CREATE TABLE IF NOT EXISTS dedup(ref_id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL,"
    " checksum TEXT NOT NULL, version INTEGER NOT NULL, repo_number TEXT, soft_link INTEGER NOT NULL,"
    " fullpath_seekid TEXT, size INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS dedup_checksum ON dedup(checksum)",
    "CREATE TABLE IF NOT EXISTS devices(id TEXT PRIMARY KEY, nick_name TEXT, server_root TEXT, uid TEXT, os TEXT,"
    " location TEXT, bucket_type TEXT, created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)",
};

// Raised whenever the statements above change, so that older catalogues
// are brought up to date once.
constexpr int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

using Clock = std::chrono::steady_clock;

int64_t msecsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Uploads hold the write lock only while they record files, a few
// milliseconds: short steps let a waiting run in soon after, where longer
// and longer sleeps would leave the lock free while it slept. A sync run
// holds it for its whole list, and a loaded machine can stretch any hold:
// the waiting run waits for as long as the lock is held, as the service
// queues a session's changes behind another's. Giving up failed the run
// with an error its engine takes for a lost connection, and the engine
// paused two minutes before it tried again. The holder is always a run
// that ends, and the kernel frees its lock when it dies; SQLite calls no
// handler where waiting could deadlock (a run that holds a read snapshot
// is told at once).
int waitForLock(void *, int)
{
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return 1;
}

const char kEntryColumns[] = "path, in_trash, version, size, mtime, checksum, stored_at, row_id, linked, device";

std::string text(sqlite3_stmt *statement, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

int64_t integer(sqlite3_stmt *statement, int column)
{
    return sqlite3_column_int64(statement, column);
}

StandInEntry readEntry(sqlite3_stmt *statement)
{
    StandInEntry entry;
    entry.path = text(statement, 0);
    entry.inTrash = integer(statement, 1) != 0;
    entry.version = integer(statement, 2);
    entry.size = integer(statement, 3);
    entry.mtime = integer(statement, 4);
    entry.checksum = text(statement, 5);
    entry.storedAt = integer(statement, 6);
    entry.rowId = integer(statement, 7);
    entry.linked = integer(statement, 8) != 0;
    entry.device = text(statement, 9);
    return entry;
}

StandInDedupRecord readDedupRecord(sqlite3_stmt *statement)
{
    StandInDedupRecord record;
    record.refId = integer(statement, 0);
    record.path = text(statement, 1);
    record.checksum = text(statement, 2);
    record.version = integer(statement, 3);
    record.repoNumber = text(statement, 4);
    record.softLink = integer(statement, 5) != 0;
    record.fullPathSeekId = text(statement, 6);
    record.size = integer(statement, 7);
    return record;
}

} // namespace

StandInCatalog::~StandInCatalog()
{
    if (mInBatch)
        commitBatch();
    for (const auto &cached : mStatements)
        sqlite3_finalize(cached.second);
    if (mDb)
        sqlite3_close(mDb);
}

bool StandInCatalog::open(const std::string &accountFolder, Place place, std::string *error)
{
    if (!StandInFiles::makePath(accountFolder)) {
        *error = "cannot create the account folder " + accountFolder;
        return false;
    }
    const std::string path = StandInFiles::filePath(accountFolder, "catalog.db");
    // A catalog is used by one thread at a time: SQLite need not lock its
    // connection around every call.
    if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = std::string("cannot open the account catalog: ") + sqlite3_errmsg(mDb);
        return false;
    }
    sqlite3_busy_handler(mDb, waitForLock, nullptr);
    // Lookups read the pages in place instead of copying each one in.
    run("PRAGMA mmap_size=268435456");
    if (!createSchema(place)) {
        *error = mLastError;
        return false;
    }
    return true;
}

bool StandInCatalog::createSchema(Place place)
{
    if (!useWriteAheadLog(place))
        return false;
    // A catalogue already made needs nothing: every run starts without
    // taking the write lock another run may hold.
    int64_t made = 0;
    if (!run("PRAGMA user_version", {}, [&made](sqlite3_stmt *statement) { made = integer(statement, 0); }))
        return false;
    if (made == kSchemaVersion)
        return true;
    return transaction([this] {
        for (const char *statement : kSchema) {
            if (!run(statement))
                return false;
        }
        bool hasOldPath = false;
        run("SELECT 1 FROM pragma_table_info('file_index') WHERE name = 'old_path'", {},
            [&hasOldPath](sqlite3_stmt *) { hasOldPath = true; });
        if (!hasOldPath && !run("ALTER TABLE file_index ADD COLUMN old_path TEXT"))
            return false;
        // Nanoseconds, counted from whole milliseconds.
        const int64_t msecs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        const std::string now = std::to_string(msecs * 1000000);
        return run("INSERT OR IGNORE INTO meta(key, value) VALUES('last_recreate_time', ?)", {now})
            && run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    });
}

bool StandInCatalog::useWriteAheadLog(Place place)
{
    // Two runs that meet on a new catalogue both switch it to the write-ahead
    // log; SQLite answers the second "locked" at once instead of calling the
    // busy handler, so the wait the busy timeout would give is made here.
    const Clock::time_point waitedSince = Clock::now();
    while (!run("PRAGMA journal_mode=WAL")) {
        if ((sqlite3_errcode(mDb) & 0xff) != SQLITE_BUSY || msecsSince(waitedSince) > kBusyTimeoutMs)
            return false;
        sqlite3_sleep(5);
    }
    // With the log a commit need not reach the disk before the next run may
    // take the lock: the catalogue stays whole after a crash (only its last
    // commits may be lost, as the stored copies' own unsynced bytes may be),
    // and two engines no longer queue behind each other's syncs, which cost
    // more than the files they record.
    if (place != Place::ServiceAccount)
        return run("PRAGMA synchronous=NORMAL");
    // A run's end does not fold the log into the catalogue and delete it:
    // that deletion waited for the disk's journal (0.2-0.7 s while large
    // files were being stored) before the run could report its end. The log
    // stays beside the catalogue for the next run, which reads it as its
    // own, and is folded in by the commits once it has grown.
    sqlite3_db_config(mDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return run("PRAGMA synchronous=OFF");
}

sqlite3_stmt *StandInCatalog::statementFor(const char *sql, bool *cached)
{
    // Prepared once per connection; a statement still stepping (a reader
    // that runs another query with the same text) gets one of its own.
    const auto found = mStatements.find(std::string_view(sql));
    if (found != mStatements.end() && !sqlite3_stmt_busy(found->second)) {
        *cached = true;
        return found->second;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql, -1, &statement, nullptr) != SQLITE_OK) {
        mLastError = sqlite3_errmsg(mDb);
        return nullptr;
    }
    *cached = found == mStatements.end();
    if (*cached)
        mStatements.emplace(sql, statement);
    return statement;
}

bool StandInCatalog::run(const char *sql, Binds binds, const RowReader &reader)
{
    bool cached = false;
    sqlite3_stmt *statement = statementFor(sql, &cached);
    if (!statement)
        return false;
    // The first change of a batch takes the write lock before it reads:
    // a read snapshot taken first could not be turned into a write once
    // another run has committed.
    bool ok = sqlite3_stmt_readonly(statement) || openBatch();
    int index = 0;
    for (const StandInSqlValue &value : binds) {
        if (!ok)
            break;
        ok = value.bindTo(statement, ++index);
    }
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (reader)
            reader(statement);
    }
    ok = ok && step == SQLITE_DONE;
    if (!ok)
        mLastError = sqlite3_errmsg(mDb);
    if (cached) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        sqlite3_finalize(statement);
    }
    return ok;
}

bool StandInCatalog::transaction(const std::function<bool()> &body)
{
    if (mInBatch) {
        // Inside a batch: all or nothing of this change, kept by the batch.
        if (!openBatch() || !run("SAVEPOINT change"))
            return false;
        if (body() && run("RELEASE change"))
            return true;
        run("ROLLBACK TO change");
        run("RELEASE change");
        return false;
    }
    if (!run("BEGIN IMMEDIATE"))
        return false;
    if (body() && run("COMMIT"))
        return true;
    run("ROLLBACK");
    return false;
}

void StandInCatalog::beginBatch()
{
    mInBatch = true;
}

bool StandInCatalog::openBatch()
{
    if (!mInBatch || mBatchOpen)
        return true;
    // A read snapshot cannot take the write lock once another run has
    // committed: it ends first, and the change sees every commit.
    closeReadSnapshot();
    // Immediate: waits (busy timeout) for the lock another run holds. Set
    // first: the statement itself writes, and run opens batches for writes.
    mBatchOpen = true;
    mBatchOpen = run("BEGIN IMMEDIATE");
    mBatchAge = Clock::now();
    if (mBatchOpen)
        readViewVersion();
    return mBatchOpen;
}

void StandInCatalog::readViewVersion()
{
    // SQLite counts the commits other connections made, as this one sees
    // them when a transaction begins; its own commits leave it as it was.
    // The pragma only reads: it begins the snapshot's read where a
    // snapshot has not read yet, so the number is the snapshot's own.
    if (!run("PRAGMA data_version", {}, [this](sqlite3_stmt *statement) { mViewVersion = integer(statement, 0); }))
        mViewVersion = -1;
}

void StandInCatalog::openReadSnapshot()
{
    if (!mInBatch || mBatchOpen || mReadOpen || !sqlite3_get_autocommit(mDb))
        return;
    // Set first: the statement itself reads.
    mReadOpen = true;
    mReadOpen = run("BEGIN");
    mBatchAge = Clock::now();
    if (mReadOpen)
        readViewVersion();
}

void StandInCatalog::closeReadSnapshot()
{
    if (!mReadOpen)
        return;
    mReadOpen = false;
    // A read-only transaction has nothing to lose: a failed end rolls back.
    if (!run("COMMIT"))
        run("ROLLBACK");
}

bool StandInCatalog::closeBatch()
{
    closeReadSnapshot();
    if (!mBatchOpen)
        return true;
    mBatchOpen = false;
    if (run("COMMIT"))
        return true;
    run("ROLLBACK");
    return false;
}

bool StandInCatalog::commitBatch()
{
    const bool committed = closeBatch();
    mInBatch = false;
    return committed;
}

bool StandInCatalog::commitBatchOlderThan(int64_t msecs)
{
    return !(mBatchOpen || mReadOpen) || msecsSince(mBatchAge) < msecs || closeBatch();
}

std::vector<StandInEntry> StandInCatalog::readEntries(const char *sql, Binds binds)
{
    openReadSnapshot();
    std::vector<StandInEntry> entries;
    run(sql, binds, [&entries](sqlite3_stmt *statement) { entries.push_back(readEntry(statement)); });
    return entries;
}

std::optional<StandInEntry> StandInCatalog::entry(const std::string &path, bool inTrash)
{
    // Asked once per file of a run: the text is made once.
    static const std::string sql = std::string("SELECT ") + kEntryColumns + " FROM files WHERE path = ? AND in_trash = ?";
    openReadSnapshot();
    std::optional<StandInEntry> found;
    run(sql.c_str(), {path, int(inTrash)}, [&found](sqlite3_stmt *statement) { found = readEntry(statement); });
    return found;
}

std::vector<StandInEntry> StandInCatalog::entriesBelow(const std::string &folder, bool inTrash)
{
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    const std::string sql = std::string("SELECT ") + kEntryColumns
        + " FROM files WHERE in_trash = ? AND (path = ? OR substr(path, 1, length(?)) = ?) ORDER BY path";
    return readEntries(sql.c_str(), {int(inTrash), folder, prefix, prefix});
}

std::string StandInCatalog::putStatement(const char *table)
{
    return std::string("INSERT OR REPLACE INTO ") + table + "(" + kEntryColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

bool StandInCatalog::putEntry(const StandInEntry &entry)
{
    // Made once: every stored file runs it.
    static const std::string sql = putStatement("files");
    return putRow(sql.c_str(), entry);
}

bool StandInCatalog::addEntry(const StandInEntry &entry, bool *taken)
{
    static const std::string sql = std::string("INSERT INTO files(") + kEntryColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const bool added = putRow(sql.c_str(), entry);
    *taken = !added && sqlite3_extended_errcode(mDb) == SQLITE_CONSTRAINT_PRIMARYKEY;
    return added;
}

bool StandInCatalog::removeEntry(const std::string &path, bool inTrash)
{
    return run("DELETE FROM files WHERE path = ? AND in_trash = ?", {path, int(inTrash)});
}

std::vector<StandInEntry> StandInCatalog::versions(const std::string &path, bool inTrash)
{
    const std::string sql = std::string("SELECT ") + kEntryColumns
        + " FROM versions WHERE path = ? AND in_trash = ? ORDER BY version";
    return readEntries(sql.c_str(), {path, int(inTrash)});
}

bool StandInCatalog::putVersion(const StandInEntry &entry)
{
    static const std::string sql = putStatement("versions");
    return putRow(sql.c_str(), entry);
}

bool StandInCatalog::putRow(const char *sql, const StandInEntry &entry)
{
    return run(sql, {entry.path, int(entry.inTrash), entry.version, entry.size, entry.mtime, entry.checksum,
                     entry.storedAt, entry.rowId, int(entry.linked), entry.device});
}

bool StandInCatalog::removeVersions(const std::string &path, bool inTrash)
{
    return run("DELETE FROM versions WHERE path = ? AND in_trash = ?", {path, int(inTrash)});
}

int64_t StandInCatalog::addIndexRow(const StandInIndexRow &row)
{
    if (!run("INSERT INTO file_index(path, restype, op, app_id, device, old_path) VALUES(?, ?, ?, ?, ?, ?)",
             {row.path, row.restype, row.op, row.appId, row.device, row.oldPath}))
        return 0;
    return sqlite3_last_insert_rowid(mDb);
}

std::vector<StandInIndexRow> StandInCatalog::indexRowsAfter(int64_t rowId)
{
    std::vector<StandInIndexRow> rows;
    run("SELECT row_id, path, restype, op, app_id, device, old_path FROM file_index WHERE row_id > ? ORDER BY row_id",
        {rowId}, [&rows](sqlite3_stmt *statement) {
            rows.push_back({integer(statement, 0), text(statement, 1), text(statement, 2), text(statement, 3),
                         text(statement, 4), text(statement, 5), text(statement, 6)});
        });
    return rows;
}

int64_t StandInCatalog::lastIndexRow()
{
    int64_t last = 0;
    run("SELECT IFNULL(MAX(row_id), 0) FROM file_index", {},
        [&last](sqlite3_stmt *statement) { last = integer(statement, 0); });
    return last;
}

int64_t StandInCatalog::addDedupRecord(const StandInDedupRecord &record)
{
    if (!run("INSERT INTO dedup(path, checksum, version, repo_number, soft_link, fullpath_seekid, size)"
             " VALUES(?, ?, ?, ?, ?, ?, ?)",
             {record.path, record.checksum, record.version, record.repoNumber, int(record.softLink),
              record.fullPathSeekId, record.size}))
        return 0;
    return sqlite3_last_insert_rowid(mDb);
}

std::optional<std::vector<StandInDedupRecord>> StandInCatalog::dedupRecordsAfter(int64_t refId, int limit)
{
    std::vector<StandInDedupRecord> records;
    if (!run("SELECT ref_id, path, checksum, version, repo_number, soft_link, fullpath_seekid, size FROM dedup"
             " WHERE ref_id > ? ORDER BY ref_id LIMIT ?",
             {refId, limit}, [&records](sqlite3_stmt *statement) { records.push_back(readDedupRecord(statement)); }))
        return std::nullopt;
    return records;
}

std::optional<StandInDedupRecord> StandInCatalog::dedupRecordForChecksum(const std::string &checksum)
{
    std::optional<StandInDedupRecord> found;
    run("SELECT ref_id, path, checksum, version, repo_number, soft_link, fullpath_seekid, size FROM dedup"
        " WHERE checksum = ? AND soft_link = 0 ORDER BY ref_id DESC LIMIT 1",
        {checksum}, [&found](sqlite3_stmt *statement) { found = readDedupRecord(statement); });
    return found;
}

std::vector<StandInDevice> StandInCatalog::devices()
{
    std::vector<StandInDevice> devices;
    run("SELECT id, nick_name, server_root, uid, os, location, bucket_type, created_at FROM devices ORDER BY id", {},
        [&devices](sqlite3_stmt *statement) {
            devices.push_back({text(statement, 0), text(statement, 1), text(statement, 2), text(statement, 3),
                            text(statement, 4), text(statement, 5), text(statement, 6),
                            sqlite3_column_int64(statement, 7)});
        });
    return devices;
}

bool StandInCatalog::addDevice(const StandInDevice &device)
{
    return run("INSERT OR IGNORE INTO devices(id, nick_name, server_root, uid, os, location, bucket_type, created_at)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
               {device.id, device.nickName, device.serverRoot, device.uid, device.os, device.location, device.bucketType,
                device.createdAt});
}

bool StandInCatalog::saveDevice(const StandInDevice &device)
{
    return run("INSERT OR REPLACE INTO devices(id, nick_name, server_root, uid, os, location, bucket_type, created_at)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
               {device.id, device.nickName, device.serverRoot, device.uid, device.os, device.location, device.bucketType,
                device.createdAt});
}

std::string StandInCatalog::meta(const std::string &key)
{
    std::string value;
    run("SELECT value FROM meta WHERE key = ?", {key}, [&value](sqlite3_stmt *statement) { value = text(statement, 0); });
    return value;
}

bool StandInCatalog::setMeta(const std::string &key, const std::string &value)
{
    return run("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)", {key, value});
}

int64_t StandInCatalog::usedBytes()
{
    // The account's folder of session logs is the service's own record of
    // the runs: what it holds is not counted against the account's quota.
    static const std::string logs = "/backup_restore_logs_do_not_delete/";
    const int64_t length = int64_t(logs.size());
    int64_t used = 0;
    run("SELECT (SELECT IFNULL(SUM(size), 0) FROM files WHERE linked = 0 AND substr(path, 1, ?) <> ?)"
        " + (SELECT IFNULL(SUM(size), 0) FROM versions WHERE linked = 0 AND substr(path, 1, ?) <> ?)",
        {length, logs, length, logs}, [&used](sqlite3_stmt *statement) { used = integer(statement, 0); });
    return used;
}
