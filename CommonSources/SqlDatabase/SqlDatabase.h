#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QVariant>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection with write-ahead logging, a busy retry and bound
// values only. It is not thread-safe: use one object from one thread or one
// serial queue at a time.
//
// Values bind from QVariant: invalid or null -> NULL, bool and integer types
// -> INTEGER, double -> REAL, QString -> TEXT, QByteArray -> BLOB. Columns
// come back as qlonglong, double, QString, QByteArray or an invalid QVariant
// for NULL.
class SqlDatabase
{
public:
    // What went wrong with the last failed call.
    enum class ErrorKind {
        None,
        NotOpen,      // the call needs an open connection
        CannotOpen,   // the file or its folder cannot be opened or created
        Corrupt,      // not a database, a damaged one, or a wrong key: set it aside
        Busy,         // still locked by another connection after every retry
        Constraint,   // a constraint failed (for an insert: the row exists)
        DiskFull,
        Misuse,       // bad statement text, bind count or argument
        Failed        // any other failure
    };

    // The page size a keyed file is made with. Each page is encrypted and
    // authenticated on its own, at a fixed cost per page besides the bytes:
    // a file written anew in bulk (a backup's rows) does a quarter of that
    // work on pages four times the library's. A file already there opens
    // with either size, whichever the key reads.
    enum class NewFilePages { Library, Large };
    static constexpr int kLargePageBytes = 4096;

    SqlDatabase();
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;

    // Opens (creating when missing) and switches to write-ahead logging. A
    // non-empty key encrypts the pages (only in the build with the codec);
    // the page key it gives with a file's salt is derived once per process
    // (SqlCipherKeys), so opening a file again costs no second derivation.
    bool open(const QString &path, QString *error = nullptr, const QByteArray &key = {},
              NewFilePages pages = NewFilePages::Library);
    void close();
    bool isOpen() const;
    QString path() const;

    // Runs one or more statements, one after the other; the binds are handed
    // out to the statements' parameters in order and must match their number
    // (a mismatch stops before the statement that shows it).
    bool exec(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr);
    // One statement; every row with every column.
    QList<QVariantList> query(const QString &sql, const QVariantList &binds = {},
                              QString *error = nullptr);
    // The rows of one statement, read one at a time as the caller asks, so
    // that an answer of a hundred thousand rows is never held whole. The
    // values are bound as copies, so the connection may run other
    // statements while the rows are open. A busy database is waited for
    // before the first row only: once rows have been read, starting over
    // would read them twice. Let it go before the connection closes.
    class Rows
    {
    public:
        Rows() = default;
        Rows(Rows &&other) noexcept;
        Rows &operator=(Rows &&other) noexcept;
        ~Rows();
        Rows(const Rows &) = delete;
        Rows &operator=(const Rows &) = delete;

        // The next row into *row; false at the end, or on a failure that
        // failed() and the connection's last error then tell.
        bool next(QVariantList *row, QString *error = nullptr);
        bool failed() const { return mFailed; }

    private:
        friend class SqlDatabase;
        Rows(SqlDatabase *database, sqlite3_stmt *statement) : mDatabase(database), mStatement(statement) {}
        void release();

        SqlDatabase *mDatabase = nullptr;
        sqlite3_stmt *mStatement = nullptr;
        bool mStarted = false;
        bool mFailed = false;
    };
    // One statement's rows to read with Rows::next; a statement that cannot
    // be prepared or bound gives rows that fail at once, with *error.
    Rows rows(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr);
    // First column of the first row, invalid when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr);
    // Runs the body inside a write transaction (a savepoint when nested);
    // commits when it returns true, rolls back when it returns false.
    bool transaction(const std::function<bool()> &body, QString *error = nullptr);

    qint64 lastInsertRowId() const;
    int changes() const;

    // ATTACH with a bound path. With the codec, key is the attached file's
    // key (empty: not encrypted).
    bool attach(const QString &path, const QString &schemaName, QString *error = nullptr,
                const QByteArray &key = {});
    bool detach(const QString &schemaName, QString *error = nullptr);
    // Consistent copy of the main database through the backup interface,
    // written beside the target and renamed over it when complete.
    bool backupTo(const QString &path, QString *error = nullptr);
    // Moves the write-ahead log into the main file and truncates the log.
    bool checkpoint(QString *error = nullptr);
    // "PRAGMA quick_check" reports "ok".
    bool isIntact(QString *error = nullptr);

    bool tableExists(const QString &table, const QString &schemaName = QStringLiteral("main"));
    QStringList tableColumns(const QString &table, const QString &schemaName = QStringLiteral("main"));

    // Busy handling: each statement waits up to busyTimeoutMs for a lock and
    // is then retried up to busyRetries times with short pauses.
    void setBusyTimeout(int busyTimeoutMs, int busyRetries = 3);

    ErrorKind lastErrorKind() const { return mLastErrorKind; }
    // Primary SQLite result code of the last failure (19 constraint, 26 not a database, ...).
    int lastErrorCode() const { return mLastErrorCode; }
    QString lastError() const { return mLastError; }
    // How many calls have failed on this connection, constraint failures
    // left out (writers use them to learn that a row exists and go on): a
    // write compares it before and after its statements to know whether
    // any of them failed, without a statement of its own.
    quint64 failureCount() const { return mFailureCount; }

    // Escapes '\', '%' and '_' for a LIKE pattern used with ESCAPE '\'.
    static QString escapeLike(const QString &pattern);
    // Renames a database file and its -wal and -shm companions to
    // "<path>.corrupt-<time>"; returns the new path or empty on failure.
    static QString setAside(const QString &path, QString *error = nullptr);
    // Puts the closed database file at from in to's place with one rename:
    // a reader finds the old file or the new one, never none. The replaced
    // file's log and index go first, since SQLite would replay them into the
    // new file, whose pages they are not. False (errno says why) when one
    // of them stays or the rename fails: to stays, though some of its log
    // files may be gone.
    static bool moveOver(const QString &from, const QString &to);
    // Brings what was committed to the database at path onto the disk
    // whatever its connections' synchronous setting: its write-ahead log,
    // whose committed frames a reopening replays (the file itself when it
    // has no log). Takes no lock, so no connection waits for it. False when
    // neither can be opened or the sync fails.
    static bool syncCommitted(const QString &path);
    // True when this build can encrypt pages.
    static bool hasCodec();

private:
    // How a value binds; found once per value, as a statement's texts are
    // measured before any value is bound.
    enum class BindKind : unsigned char { Null, Integer, Real, Blob, Text };
    static BindKind bindKindOf(const QVariant &value);
    // Keeps a single statement for later runs under a non-empty cacheKey.
    sqlite3_stmt *prepare(const QByteArray &sql, const char **tail, const QString &cacheKey);
    // The cached statement of the text, or nullptr.
    sqlite3_stmt *cachedStatement(const QString &sql);
    void release(sqlite3_stmt *stmt, bool cached);
    // copied: the statement keeps copies of texts and bytes (its rows are
    // read while other statements bind theirs), instead of pointing into
    // mTextBuffer and the caller's list.
    bool bindAll(sqlite3_stmt *stmt, const QVariantList &binds, int &next, bool copied = false);
    // kind: how bindAll found the value is bound; free: where the next text
    // goes in mTextBuffer, moved past the text.
    int bindValue(sqlite3_stmt *stmt, int index, const QVariant &value, BindKind kind, char *&free, bool copied);
    int step(sqlite3_stmt *stmt);
    // Binds, steps to the end and releases one statement; last: no other
    // statement of the text follows, so every value must have been taken.
    bool runStatement(sqlite3_stmt *stmt, bool cached, const QVariantList &binds, int &next,
                      QList<QVariantList> *rows, QString *error, bool last = true);
    bool run(const QString &sql, const QVariantList &binds, QList<QVariantList> *rows,
             bool single, QString *error);
    bool fail(int code, const QString &message, QString *error);
    bool failNotOpen(QString *error);
    bool failBindCount(qsizetype given, int taken, QString *error);
    void clearError();
    bool retryable(int rc) const;
    void pause(int attempt) const;
    void clearStatementCache();
    // How large the write-ahead log grows before it is copied into the file.
    bool limitLog();
    // One attempt of open: pageBytes 0 keeps the library's page size.
    bool openWith(const QString &path, QString *error, const QByteArray &key, bool made, int pageBytes);

    sqlite3 *mDb = nullptr;
    QString mPath;
    QByteArray mKey;
    int mBusyTimeoutMs = 2000;
    int mBusyRetries = 3;
    int mSavepointDepth = 0;
    QHash<QString, sqlite3_stmt *> mStatements;
    QString mLastSql;
    sqlite3_stmt *mLastStatement = nullptr;
    QStringEncoder mUtf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::vector<char> mTextBuffer;
    ErrorKind mLastErrorKind = ErrorKind::None;
    int mLastErrorCode = 0;
    QString mLastError;
    quint64 mFailureCount = 0;
};
