#pragma once
#include "StandIns/common/StandInSqlValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One stored item of an account: the current copy of a file (or, in the
// versions table, an older one).
struct StandInEntry
{
    std::string path;          // account path, beginning with "/"
    bool inTrash = false;
    int64_t version = 1;
    int64_t size = 0;
    int64_t mtime = 0;      // seconds since 1970
    std::string checksum;      // empty when never computed
    int64_t storedAt = 0;   // seconds since 1970
    int64_t rowId = 0;      // file-index row of its last change
    bool linked = false;   // made by a link: shares stored content, takes no quota
    std::string device;
};

// One change the account's file index recorded.
struct StandInIndexRow
{
    int64_t rowId = 0;
    std::string path;
    std::string restype;       // "F" file, "D" folder
    std::string op;            // "upload", "link", "delete"
    std::string appId;
    std::string device;
    std::string oldPath;       // a rename's former path
};

// One deduplication record: content known by its checksum at a path.
struct StandInDedupRecord
{
    int64_t refId = 0;
    std::string path;
    std::string checksum;
    int64_t version = 1;
    std::string repoNumber;
    bool softLink = false;
    std::string fullPathSeekId;
    int64_t size = 0;
};

struct StandInDevice
{
    std::string id;
    std::string nickName;
    std::string serverRoot;    // account folder that holds the device's files
    std::string uid;           // machine id of the computer the device belongs to
    std::string os;
    std::string location;
    std::string bucketType = "D";
    int64_t createdAt = 0;
};

// The record of one account in a storage root: files with their versions
// and trash, the file index (row ids and the last recreate time), the
// deduplication records and the devices. An SQLite file in the account's
// folder, shared safely by several stand-in processes at once.
class StandInCatalog
{
public:
    StandInCatalog() = default;
    ~StandInCatalog();
    StandInCatalog(const StandInCatalog &) = delete;
    StandInCatalog &operator=(const StandInCatalog &) = delete;

    // Where the catalogue lies. A service account's stands, in these
    // stand-ins, on the disk of the computer under test: its syncs would
    // wait for that computer's own unwritten files (the stored copies just
    // made among them), which the service's syncs, on its own disks, never
    // do; it is not synced (a killed run loses nothing, only a crash of the
    // whole machine could). A device's store is synced as its tool syncs it.
    enum class Place { ServiceAccount, LocalDevice };

    // Opens (creating when needed) <accountFolder>/catalog.db.
    bool open(const std::string &accountFolder, Place place, std::string *error);

    std::optional<StandInEntry> entry(const std::string &path, bool inTrash);
    // Entries at the path or below it ("/" gives all), in path order.
    std::vector<StandInEntry> entriesBelow(const std::string &folder, bool inTrash);
    bool putEntry(const StandInEntry &entry);
    // Adds the entry of a path that has none; false when it cannot, with
    // *taken set when the path has an entry (another run stored it since
    // it was looked up).
    bool addEntry(const StandInEntry &entry, bool *taken);
    bool removeEntry(const std::string &path, bool inTrash);

    std::vector<StandInEntry> versions(const std::string &path, bool inTrash);
    bool putVersion(const StandInEntry &entry);
    bool removeVersions(const std::string &path, bool inTrash);

    int64_t addIndexRow(const StandInIndexRow &row);
    std::vector<StandInIndexRow> indexRowsAfter(int64_t rowId);
    int64_t lastIndexRow();

    int64_t addDedupRecord(const StandInDedupRecord &record);
    // Empty when the catalogue cannot be read (lastError() says why).
    std::optional<std::vector<StandInDedupRecord>> dedupRecordsAfter(int64_t refId, int limit);
    std::optional<StandInDedupRecord> dedupRecordForChecksum(const std::string &checksum);

    std::vector<StandInDevice> devices();
    bool addDevice(const StandInDevice &device);
    // Adds the device or replaces the one with its id.
    bool saveDevice(const StandInDevice &device);

    std::string meta(const std::string &key);
    bool setMeta(const std::string &key, const std::string &value);

    // Bytes the account's stored content takes (links and the account's
    // folder of session logs excluded).
    int64_t usedBytes();

    // Runs body inside one write transaction; rolls back when it returns false.
    // Inside a batch the body's changes join the batch (or none of them do).
    bool transaction(const std::function<bool()> &body);

    // A batch gathers the changes of many files (a whole tool run) into few
    // transactions, each made durable with one sync instead of one per file.
    // Its transaction opens at the first change (taking the write lock) and
    // commitBatchOlderThan commits it once it is that old, so that other
    // tools on the account never wait long for the lock; the next change
    // opens a new one. commitBatch commits and ends the batch; destroying
    // the catalog does the same. Lookups between changes share one read
    // snapshot, ended by the next change or at the same age, so that a run
    // of unchanged files takes no lock per file.
    void beginBatch();
    bool commitBatch();
    bool commitBatchOlderThan(int64_t msecs);

    // The state of the catalogue the lookups of now read, inside a batch: the
    // same number at two times of one run means no other run committed in
    // between, so what the first read still stands but for the run's own
    // changes. -1 when not known (outside a batch's snapshot or transaction).
    int64_t viewVersion() const { return mBatchOpen || mReadOpen ? mViewVersion : -1; }

    std::string lastError() const { return mLastError; }

private:
    using RowReader = std::function<void(sqlite3_stmt *)>;
    using Binds = std::initializer_list<StandInSqlValue>;
    bool run(const char *sql, Binds binds = {}, const RowReader &reader = {});
    // The prepared statement for the text; cached is set when it is the
    // connection's kept one (reset after use rather than finalized).
    sqlite3_stmt *statementFor(const char *sql, bool *cached);
    bool openBatch();
    bool closeBatch();
    void openReadSnapshot();
    void closeReadSnapshot();
    // Takes the view's number, once a snapshot or batch has begun.
    void readViewVersion();
    std::vector<StandInEntry> readEntries(const char *sql, Binds binds);
    bool putRow(const char *sql, const StandInEntry &entry);
    static std::string putStatement(const char *table);
    bool createSchema(Place place);
    bool useWriteAheadLog(Place place);

    sqlite3 *mDb = nullptr;
    std::string mLastError;
    // Looked up by the text itself, without making a string of it per run.
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, sqlite3_stmt *, TextHash, std::equal_to<>> mStatements;
    bool mInBatch = false;
    bool mBatchOpen = false;
    bool mReadOpen = false;
    int64_t mViewVersion = -1;
    std::chrono::steady_clock::time_point mBatchAge;
};
