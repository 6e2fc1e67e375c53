#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include "StandInSqlValue.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// One stored item of an account: the current copy of a file (or, in the
// versions table, an older one).
struct StandInEntry
{
    QString path;          // account path, beginning with "/"
    bool inTrash = false;
    qint64 version = 1;
    qint64 size = 0;
    qint64 mtime = 0;      // seconds since 1970
    QString checksum;      // empty when never computed
    qint64 storedAt = 0;   // seconds since 1970
    qint64 rowId = 0;      // file-index row of its last change
    bool linked = false;   // made by a link: shares stored content, takes no quota
    QString device;
};

// One change the account's file index recorded.
struct StandInIndexRow
{
    qint64 rowId = 0;
    QString path;
    QString restype;       // "F" file, "D" folder
    QString op;            // "upload", "link", "delete"
    QString appId;
    QString device;
    QString oldPath;       // a rename's former path
};

// One deduplication record: content known by its checksum at a path.
struct StandInDedupRecord
{
    qint64 refId = 0;
    QString path;
    QString checksum;
    qint64 version = 1;
    QString repoNumber;
    bool softLink = false;
    QString fullPathSeekId;
    qint64 size = 0;
};

struct StandInDevice
{
    QString id;
    QString nickName;
    QString serverRoot;    // account folder that holds the device's files
    QString uid;           // machine id of the computer the device belongs to
    QString os;
    QString location;
    QString bucketType = QStringLiteral("D");
    qint64 createdAt = 0;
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

    // Opens (creating when needed) <accountFolder>/catalog.db.
    bool open(const QString &accountFolder, QString *error);

    std::optional<StandInEntry> entry(const QString &path, bool inTrash);
    // Entries at the path or below it ("/" gives all), in path order.
    QList<StandInEntry> entriesBelow(const QString &folder, bool inTrash);
    bool putEntry(const StandInEntry &entry);
    bool removeEntry(const QString &path, bool inTrash);

    QList<StandInEntry> versions(const QString &path, bool inTrash);
    bool putVersion(const StandInEntry &entry);
    bool removeVersions(const QString &path, bool inTrash);

    qint64 addIndexRow(const StandInIndexRow &row);
    QList<StandInIndexRow> indexRowsAfter(qint64 rowId);
    qint64 lastIndexRow();

    qint64 addDedupRecord(const StandInDedupRecord &record);
    // Empty when the catalogue cannot be read (lastError() says why).
    std::optional<QList<StandInDedupRecord>> dedupRecordsAfter(qint64 refId, int limit);
    std::optional<StandInDedupRecord> dedupRecordForChecksum(const QString &checksum);

    QList<StandInDevice> devices();
    bool addDevice(const StandInDevice &device);
    // Adds the device or replaces the one with its id.
    bool saveDevice(const StandInDevice &device);

    QString meta(const QString &key);
    bool setMeta(const QString &key, const QString &value);

    // Bytes the account's stored content takes (links excluded).
    qint64 usedBytes();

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
    bool commitBatchOlderThan(qint64 msecs);

    QString lastError() const { return mLastError; }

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
    QList<StandInEntry> readEntries(const char *sql, Binds binds);
    bool putRow(const char *sql, const StandInEntry &entry);
    static QByteArray putStatement(const char *table);
    bool createSchema();
    bool useWriteAheadLog();

    sqlite3 *mDb = nullptr;
    QString mLastError;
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
    QElapsedTimer mBatchAge;
};
