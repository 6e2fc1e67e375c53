#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include "CommonSources/SqlDatabase/SqliteApi.h"
#if defined(KAVORA_SQL_WITH_CODEC)
#include "CommonSources/SqlDatabase/SqlCipherKeys.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kStatementCacheLimit = 128;
constexpr int kRetryPauseMs = 25;
constexpr qint64 kLogBytesBeforeCheckpoint = 16 * 1024 * 1024;
constexpr qint64 kLogBytesKept = 4 * 1024 * 1024;

const QStringList kCompanionSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"),
                                        QStringLiteral("-journal")};

SqlDatabase::ErrorKind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return SqlDatabase::ErrorKind::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return SqlDatabase::ErrorKind::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqlDatabase::ErrorKind::Busy;
    case SQLITE_CONSTRAINT:
        return SqlDatabase::ErrorKind::Constraint;
    case SQLITE_FULL:
        return SqlDatabase::ErrorKind::DiskFull;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return SqlDatabase::ErrorKind::CannotOpen;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return SqlDatabase::ErrorKind::Misuse;
    default:
        return SqlDatabase::ErrorKind::Failed;
    }
}

bool isIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The integer types a writer binds by the hundred thousand are read in
// place; a conversion through the meta-type system costs more than the bind.
qlonglong integerOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return *static_cast<const int *>(value.constData());
    case QMetaType::LongLong:
        return *static_cast<const qlonglong *>(value.constData());
    default:
        return value.toLongLong();
    }
}

// A text value without a copy when it holds a QString, else its text form.
QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(value.constData());
    return value.toString();
}

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB: {
        const char *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(data ? data : "", sqlite3_column_bytes(stmt, column));
    }
    default:
        return QVariant();
    }
}

bool onlyWhitespace(const char *text, const char *end)
{
    for (; text < end; ++text) {
        if (!QChar::isSpace(uchar(*text)))
            return false;
    }
    return true;
}

// Before the first connection of the process: SQLite counts every
// allocation under one process-wide lock unless told not to, and nothing here
// reads those counts.
void configureLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

bool applyKey(sqlite3 *db, const QByteArray &key)
{
#if defined(KAVORA_SQL_WITH_CODEC)
    if (key.isEmpty())
        return true;
    const SqlCipherKeys::KeyData keyData = SqlCipherKeys::forConnection(db, key);
    return sqlite3_key(db, keyData.bytes().constData(), int(keyData.bytes().size())) == SQLITE_OK;
#else
    Q_UNUSED(db);
    return key.isEmpty();
#endif
}

} // namespace

SqlDatabase::SqlDatabase() = default;

SqlDatabase::~SqlDatabase()
{
    close();
}

bool SqlDatabase::hasCodec()
{
#if defined(KAVORA_SQL_WITH_CODEC)
    return true;
#else
    return false;
#endif
}

namespace {

// Holds an exclusive lock on the folder of a keyed database file that is
// about to be created. A lock on the folder, never on the file: closing any
// other descriptor of the file would drop the locks SQLite holds on it.
class KeyedCreationTurn
{
public:
    explicit KeyedCreationTurn(const QString &path)
    {
        if (path.isEmpty() || QFileInfo(path).size() > 0)
            return;
        mFolder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mFolder < 0)
            return;
        while (::flock(mFolder, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~KeyedCreationTurn()
    {
        if (mFolder >= 0)
            ::close(mFolder); // the lock ends with the descriptor
    }
    KeyedCreationTurn(const KeyedCreationTurn &) = delete;
    KeyedCreationTurn &operator=(const KeyedCreationTurn &) = delete;

private:
    int mFolder = -1;
};

} // namespace

bool SqlDatabase::open(const QString &path, QString *error, const QByteArray &key, NewFilePages pages)
{
    // A keyed file takes its key material from its first page. Two
    // connections that create it at once (threads or other programs) would
    // each make their own, and one could never read the file again: the
    // creations of keyed files in a folder take turns, and the first one
    // writes that page before the next one reads it.
    const KeyedCreationTurn turn(key.isEmpty() ? QString() : path);
    configureLibraryOnce();
    // A file made here holds nothing yet: its switch to the write-ahead log
    // is written without waiting for the disk (four syncs, each of them up to
    // tens of milliseconds on a busy disk, at every backup that makes its
    // file database anew). Only a machine that stops meanwhile can leave
    // the file unreadable, and it held nothing.
    const QFileInfo before(path);
    const bool made = !before.exists() || before.size() == 0;
    const int asked = !key.isEmpty() && pages == NewFilePages::Large ? kLargePageBytes : 0;
    if (key.isEmpty() || made)
        return openWith(path, error, key, made, asked);
    // A keyed file already there was made with the library's pages (every
    // file of earlier versions) or with the large ones. Read with the wrong
    // size, its first page fails its check and nothing is written: the log
    // of a file left open is copied into the file only by a connection that
    // reads it with its own page size. The size the caller makes its files
    // with is the likelier one and is tried first.
    QString firstError;
    if (openWith(path, &firstError, key, false, asked))
        return true;
    if (mLastErrorKind != ErrorKind::Corrupt) {
        if (error)
            *error = firstError;
        return false;
    }
    const int firstCode = mLastErrorCode;
    QString secondError;
    if (openWith(path, &secondError, key, false, asked == 0 ? kLargePageBytes : 0))
        return true;
    // The other size got further and failed for another reason (a busy or
    // unreadable file): that reason stands, not damage, or a sound file
    // would be set aside as damaged.
    if (mLastErrorKind != ErrorKind::Corrupt) {
        if (error)
            *error = secondError;
        return false;
    }
    // Neither size reads it: a damaged file, a foreign one or another key;
    // what the first reading said stands.
    mLastErrorCode = firstCode;
    mLastError = firstError;
    if (error)
        *error = firstError;
    return false;
}

bool SqlDatabase::openWith(const QString &path, QString *error, const QByteArray &key, bool made, int pageBytes)
{
    close();
    clearError();
    // One thread at a time uses an object (see the header), so the
    // connection needs none of SQLite's own locks around each call.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &mDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QStringLiteral("out of memory");
        sqlite3_close(mDb);
        mDb = nullptr;
        return fail(rc, path + QLatin1String(": ") + message, error);
    }
    mPath = path;
    sqlite3_extended_result_codes(mDb, 1);
    sqlite3_busy_timeout(mDb, mBusyTimeoutMs);
    if (!applyKey(mDb, key)) {
        close();
        return fail(SQLITE_MISUSE, path + QLatin1String(": this build cannot open encrypted databases"), error);
    }
    mKey = key;
    // The page size of a keyed file is the key's to know: it is set before
    // the first read, and a file made now is written with it.
    if (pageBytes > 0 && !exec(QStringLiteral("PRAGMA cipher_page_size=%1").arg(pageBytes))) {
        const QString message = path + QLatin1String(": ") + mLastError;
        const int code = mLastErrorCode;
        close();
        return fail(code, message, error);
    }
    // The first read shows whether the file is a database at all (or the key is wrong).
    if (!exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
        || (made && !exec(QStringLiteral("PRAGMA synchronous=OFF")))
        || !exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        || !exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
        // Room for a backup's working set of 1 KB encrypted pages: with the
        // default 2 MB the marking of each list spilled and read pages back,
        // decrypting and encrypting them again. The memory is taken only as
        // pages are read.
        || !exec(QStringLiteral("PRAGMA cache_size=-16384"))
        || !limitLog()) {
        const QString message = path + QLatin1String(": ") + mLastError;
        const int code = mLastErrorCode;
        close();
        return fail(code, message, error);
    }
    return true;
}

// The log is copied into the file once it holds 16 MB rather than SQLite's
// 1,000 pages (1 MB of 1 KB encrypted pages): a backup's marks dirty the
// same pages list after list, and each copy wrote them again. Once copied,
// the log is cut back to 4 MB when it starts over.
bool SqlDatabase::limitLog()
{
    const qint64 pageSize = scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    if (pageSize <= 0)
        return false;
    return exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kLogBytesBeforeCheckpoint / pageSize))
           && exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogBytesKept));
}

void SqlDatabase::close()
{
    if (!mDb)
        return;
    clearStatementCache();
    sqlite3_close_v2(mDb);
    mDb = nullptr;
    mPath.clear();
    mKey.clear();
    mSavepointDepth = 0;
}

bool SqlDatabase::isOpen() const
{
    return mDb != nullptr;
}

QString SqlDatabase::path() const
{
    return mPath;
}

void SqlDatabase::setBusyTimeout(int busyTimeoutMs, int busyRetries)
{
    mBusyTimeoutMs = qMax(0, busyTimeoutMs);
    mBusyRetries = qMax(0, busyRetries);
    if (mDb)
        sqlite3_busy_timeout(mDb, mBusyTimeoutMs);
}

bool SqlDatabase::exec(const QString &sql, const QVariantList &binds, QString *error)
{
    return run(sql, binds, nullptr, false, error);
}

QList<QVariantList> SqlDatabase::query(const QString &sql, const QVariantList &binds, QString *error)
{
    QList<QVariantList> rows;
    if (!run(sql, binds, &rows, true, error))
        rows.clear();
    return rows;
}

SqlDatabase::Rows SqlDatabase::rows(const QString &sql, const QVariantList &binds, QString *error)
{
    Rows failed;
    failed.mFailed = true;
    if (!mDb) {
        failNotOpen(error);
        return failed;
    }
    clearError();
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    // Never the cached statement: another run of the same text while these
    // rows are open would reset it under them.
    sqlite3_stmt *stmt = prepare(text, &tail, QString());
    if (mLastErrorKind != ErrorKind::None) {
        if (error)
            *error = mLastError;
        return failed;
    }
    if (!stmt || !onlyWhitespace(tail, text.constData() + text.size())) {
        sqlite3_finalize(stmt);
        fail(SQLITE_MISUSE, QStringLiteral("exactly one statement is allowed here"), error);
        return failed;
    }
    int next = 0;
    const bool bound = bindAll(stmt, binds, next, true);
    if (!bound || next != binds.size()) {
        sqlite3_finalize(stmt);
        if (bound)
            failBindCount(binds.size(), next, nullptr);
        if (error)
            *error = mLastError;
        return failed;
    }
    return Rows(this, stmt);
}

SqlDatabase::Rows::Rows(Rows &&other) noexcept
    : mDatabase(std::exchange(other.mDatabase, nullptr)), mStatement(std::exchange(other.mStatement, nullptr)),
      mStarted(other.mStarted), mFailed(other.mFailed)
{
}

SqlDatabase::Rows &SqlDatabase::Rows::operator=(Rows &&other) noexcept
{
    if (this != &other) {
        release();
        mDatabase = std::exchange(other.mDatabase, nullptr);
        mStatement = std::exchange(other.mStatement, nullptr);
        mStarted = other.mStarted;
        mFailed = other.mFailed;
    }
    return *this;
}

SqlDatabase::Rows::~Rows()
{
    release();
}

void SqlDatabase::Rows::release()
{
    if (mStatement)
        sqlite3_finalize(mStatement);
    mStatement = nullptr;
}

bool SqlDatabase::Rows::next(QVariantList *row, QString *error)
{
    if (!mStatement) {
        if (mFailed && error && mDatabase)
            *error = mDatabase->lastError();
        return false;
    }
    const int rc = mStarted ? sqlite3_step(mStatement) : mDatabase->step(mStatement);
    mStarted = true;
    if (rc == SQLITE_ROW) {
        if (row) {
            const int columns = sqlite3_column_count(mStatement);
            row->clear();
            row->reserve(columns);
            for (int column = 0; column < columns; ++column)
                row->append(columnValue(mStatement, column));
        }
        return true;
    }
    if (rc != SQLITE_DONE) {
        mFailed = true;
        mDatabase->fail(rc, QString::fromUtf8(sqlite3_errmsg(mDatabase->mDb)), error);
    }
    // The read ends here, and with it the statement's hold on the file.
    release();
    return false;
}

QVariant SqlDatabase::scalar(const QString &sql, const QVariantList &binds, QString *error)
{
    const QList<QVariantList> rows = query(sql, binds, error);
    if (rows.isEmpty() || rows.first().isEmpty())
        return QVariant();
    return rows.first().first();
}

bool SqlDatabase::run(const QString &sql, const QVariantList &binds, QList<QVariantList> *rows,
                      bool single, QString *error)
{
    if (!mDb)
        return failNotOpen(error);
    clearError();
    int next = 0;
    // A statement run before is found by its text, without encoding it again.
    if (sqlite3_stmt *stmt = cachedStatement(sql))
        return runStatement(stmt, true, binds, next, rows, error);
    const QByteArray text = sql.toUtf8();
    const char *cursor = text.constData();
    const char *end = cursor + text.size();
    bool first = true;
    while (cursor < end && !onlyWhitespace(cursor, end)) {
        const char *tail = end;
        sqlite3_stmt *stmt = prepare(QByteArray::fromRawData(cursor, int(end - cursor)), &tail,
                                     first ? sql : QString());
        if (mLastErrorKind != ErrorKind::None)
            return fail(mLastErrorCode, mLastError, error);
        if (!stmt)
            break; // only a comment was left
        const bool cached = first && mStatements.value(sql) == stmt;
        if (single && !onlyWhitespace(tail, end)) {
            release(stmt, cached);
            return fail(SQLITE_MISUSE, QStringLiteral("only one statement is allowed here"), error);
        }
        if (!runStatement(stmt, cached, binds, next, rows, error, onlyWhitespace(tail, end)))
            return false;
        cursor = tail;
        first = false;
    }
    if (next != binds.size())
        return failBindCount(binds.size(), next, error);
    return true;
}

bool SqlDatabase::runStatement(sqlite3_stmt *stmt, bool cached, const QVariantList &binds, int &next,
                               QList<QVariantList> *rows, QString *error, bool last)
{
    if (!bindAll(stmt, binds, next)) {
        release(stmt, cached);
        return fail(mLastErrorCode, mLastError, error);
    }
    if (last && next != binds.size()) {
        release(stmt, cached);
        return failBindCount(binds.size(), next, error);
    }
    int rc = step(stmt);
    while (rc == SQLITE_ROW) {
        if (rows) {
            QVariantList row;
            const int columns = sqlite3_column_count(stmt);
            row.reserve(columns);
            for (int column = 0; column < columns; ++column)
                row.append(columnValue(stmt, column));
            rows->append(row);
        }
        rc = sqlite3_step(stmt);
    }
    // The message is read before the reset, and only when there is one.
    const QString message = rc != SQLITE_DONE ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QString();
    release(stmt, cached);
    if (rc != SQLITE_DONE)
        return fail(rc, message, error);
    return true;
}

// A writer runs one statement thousands of times in a row: the one found
// last is compared by its text before the whole text is hashed for the cache.
sqlite3_stmt *SqlDatabase::cachedStatement(const QString &sql)
{
    if (mLastStatement && sql == mLastSql)
        return mLastStatement;
    sqlite3_stmt *stmt = mStatements.value(sql);
    if (stmt) {
        mLastSql = sql;
        mLastStatement = stmt;
    }
    return stmt;
}

bool SqlDatabase::failBindCount(qsizetype given, int taken, QString *error)
{
    return fail(SQLITE_RANGE, QStringLiteral("%1 values given, the statement takes %2").arg(given).arg(taken),
                error);
}

sqlite3_stmt *SqlDatabase::prepare(const QByteArray &sql, const char **tail, const QString &cacheKey)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(mDb, sql.constData(), int(sql.size()), &stmt, tail);
    for (int attempt = 1; retryable(rc) && attempt <= mBusyRetries; ++attempt) {
        pause(attempt);
        rc = sqlite3_prepare_v2(mDb, sql.constData(), int(sql.size()), &stmt, tail);
    }
    if (rc != SQLITE_OK) {
        fail(rc, QString::fromUtf8(sqlite3_errmsg(mDb)), nullptr);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (stmt && !cacheKey.isEmpty() && onlyWhitespace(*tail, sql.constData() + sql.size())) {
        if (mStatements.size() >= kStatementCacheLimit)
            clearStatementCache();
        mStatements.insert(cacheKey, stmt);
    }
    return stmt;
}

void SqlDatabase::release(sqlite3_stmt *stmt, bool cached)
{
    if (cached) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
}

SqlDatabase::BindKind SqlDatabase::bindKindOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return BindKind::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return BindKind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return BindKind::Real;
    case QMetaType::QByteArray:
        return BindKind::Blob;
    default:
        return BindKind::Text;
    }
}

// Texts are encoded into one buffer kept by the connection and bound
// without a copy: a walk binds hundreds of thousands of them, and a copy
// of each (plus SQLite's own) was most of the binding's cost. The buffer
// is sized before the first text goes in, so no bound text moves; the
// statement is reset and its bindings cleared before the buffer is used
// again.
bool SqlDatabase::bindAll(sqlite3_stmt *stmt, const QVariantList &binds, int &next, bool copied)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    if (next + count > binds.size())
        return failBindCount(binds.size(), next + count, nullptr);
    QVarLengthArray<BindKind, 16> kinds(count);
    qsizetype textRoom = 0;
    for (int index = 0; index < count; ++index) {
        const QVariant &value = binds.at(next + index);
        kinds[index] = bindKindOf(value);
        if (kinds[index] == BindKind::Text)
            textRoom += mUtf8.requiredSpace(textOf(value).size());
    }
    // Never empty: an empty text must point somewhere, or it is bound as NULL.
    if (size_t(textRoom) >= mTextBuffer.size())
        mTextBuffer.resize(size_t(textRoom) + 1);
    char *free = mTextBuffer.data();
    for (int index = 0; index < count; ++index) {
        const int rc = bindValue(stmt, index + 1, binds.at(next++), kinds[index], free, copied);
        if (rc != SQLITE_OK)
            return fail(rc, QString::fromUtf8(sqlite3_errmsg(mDb)), nullptr);
    }
    return true;
}

int SqlDatabase::bindValue(sqlite3_stmt *stmt, int index, const QVariant &value, BindKind kind, char *&free, bool copied)
{
    const sqlite3_destructor_type keep = copied ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (kind) {
    case BindKind::Null:
        return sqlite3_bind_null(stmt, index);
    case BindKind::Integer:
        return sqlite3_bind_int64(stmt, index, integerOf(value));
    case BindKind::Real:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case BindKind::Blob: {
        // The caller's list holds the bytes until the statement is released.
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), keep);
    }
    case BindKind::Text:
        break;
    }
    char *const start = free;
    const QString text = textOf(value);
    // A lone surrogate becomes '?' in the form stored so far, not the
    // encoder's replacement character: such a text takes the old way.
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
        const QByteArray bytes = text.toUtf8();
        free = std::copy(bytes.cbegin(), bytes.cend(), start);
    } else {
        free = mUtf8.appendToBuffer(start, text);
    }
    return sqlite3_bind_text(stmt, index, start, int(free - start), keep);
}

int SqlDatabase::step(sqlite3_stmt *stmt)
{
    int rc = sqlite3_step(stmt);
    for (int attempt = 1; retryable(rc) && attempt <= mBusyRetries; ++attempt) {
        sqlite3_reset(stmt);
        pause(attempt);
        rc = sqlite3_step(stmt);
    }
    return rc;
}

bool SqlDatabase::retryable(int rc) const
{
    // A stale snapshot inside a read transaction cannot be cured by waiting.
    return ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) && rc != SQLITE_BUSY_SNAPSHOT;
}

void SqlDatabase::pause(int attempt) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs * attempt));
}

bool SqlDatabase::transaction(const std::function<bool()> &body, QString *error)
{
    if (!mDb)
        return failNotOpen(error);
    const bool nested = !sqlite3_get_autocommit(mDb);
    const QString savepoint = QStringLiteral("kv_savepoint_%1").arg(mSavepointDepth);
    if (!exec(nested ? QLatin1String("SAVEPOINT ") + savepoint : QStringLiteral("BEGIN IMMEDIATE"), {}, error))
        return false;
    if (nested)
        ++mSavepointDepth;
    const bool wanted = body();
    if (nested)
        --mSavepointDepth;
    if (wanted) {
        const bool committed = nested ? exec(QLatin1String("RELEASE ") + savepoint, {}, error)
                                      : exec(QStringLiteral("COMMIT"), {}, error);
        if (committed)
            return true;
    }
    // Keep the failure that made the body give up, not the rollback's result.
    const ErrorKind kind = mLastErrorKind;
    const int code = mLastErrorCode;
    const QString message = mLastError.isEmpty() ? QStringLiteral("transaction rolled back") : mLastError;
    if (nested)
        exec(QLatin1String("ROLLBACK TO ") + savepoint + QLatin1String("; RELEASE ") + savepoint);
    else if (!sqlite3_get_autocommit(mDb))
        exec(QStringLiteral("ROLLBACK"));
    mLastErrorKind = kind == ErrorKind::None ? ErrorKind::Failed : kind;
    mLastErrorCode = code == SQLITE_OK ? SQLITE_ABORT : code;
    mLastError = message;
    if (error)
        *error = message;
    return false;
}

qint64 SqlDatabase::lastInsertRowId() const
{
    return mDb ? sqlite3_last_insert_rowid(mDb) : 0;
}

int SqlDatabase::changes() const
{
    return mDb ? sqlite3_changes(mDb) : 0;
}

bool SqlDatabase::attach(const QString &path, const QString &schemaName, QString *error,
                         const QByteArray &key)
{
    if (!isIdentifier(schemaName))
        return fail(SQLITE_MISUSE, QStringLiteral("invalid schema name \"%1\"").arg(schemaName), error);
    const QString sql = QStringLiteral("ATTACH DATABASE ? AS ") + schemaName;
#if defined(KAVORA_SQL_WITH_CODEC)
    if (!mDb)
        return failNotOpen(error);
    // An explicit key, even an empty one, keeps the main file's key off the attached file.
    const SqlCipherKeys::KeyData keyData = SqlCipherKeys::forAttachedFile(mDb, path, key);
    return exec(sql + QLatin1String(" KEY ?"), {path, QVariant(keyData.bytes())}, error);
#else
    if (!key.isEmpty())
        return fail(SQLITE_MISUSE, QStringLiteral("this build cannot attach encrypted databases"), error);
    return exec(sql, {path}, error);
#endif
}

bool SqlDatabase::detach(const QString &schemaName, QString *error)
{
    if (!isIdentifier(schemaName))
        return fail(SQLITE_MISUSE, QStringLiteral("invalid schema name \"%1\"").arg(schemaName), error);
    return exec(QStringLiteral("DETACH DATABASE ") + schemaName, {}, error);
}

bool SqlDatabase::backupTo(const QString &path, QString *error)
{
    if (!mDb)
        return failNotOpen(error);
    clearError();
    const QString partial = path + QLatin1String(".partial");
    QFile::remove(partial);
    for (const QString &suffix : kCompanionSuffixes)
        QFile::remove(partial + suffix);
    sqlite3 *target = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(partial).constData(), &target,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK && !applyKey(target, mKey))
        rc = SQLITE_MISUSE;
    QString message;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(target, mBusyTimeoutMs);
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", mDb, "main");
        if (backup) {
            // One step copies every page from one snapshot of the source.
            rc = sqlite3_backup_step(backup, -1);
            for (int attempt = 1; retryable(rc) && attempt <= mBusyRetries; ++attempt) {
                pause(attempt);
                rc = sqlite3_backup_step(backup, -1);
            }
            sqlite3_backup_finish(backup);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        } else {
            rc = sqlite3_errcode(target);
        }
        if (rc != SQLITE_OK)
            message = QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        message = target ? QString::fromUtf8(sqlite3_errmsg(target)) : QStringLiteral("out of memory");
    }
    sqlite3_close_v2(target);
    if (rc != SQLITE_OK) {
        QFile::remove(partial);
        return fail(rc, path + QLatin1String(": ") + message, error);
    }
    if (!moveOver(partial, path)) {
        QFile::remove(partial);
        return fail(SQLITE_CANTOPEN, path + QLatin1String(": cannot move the copy into place"), error);
    }
    return true;
}

bool SqlDatabase::checkpoint(QString *error)
{
    if (!mDb)
        return failNotOpen(error);
    clearError();
    int rc = sqlite3_wal_checkpoint_v2(mDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    for (int attempt = 1; retryable(rc) && attempt <= mBusyRetries; ++attempt) {
        pause(attempt);
        rc = sqlite3_wal_checkpoint_v2(mDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    if (rc != SQLITE_OK)
        return fail(rc, QString::fromUtf8(sqlite3_errmsg(mDb)), error);
    return true;
}

bool SqlDatabase::isIntact(QString *error)
{
    const QVariant result = scalar(QStringLiteral("PRAGMA quick_check"), {}, error);
    if (result.toString() == QLatin1String("ok"))
        return true;
    if (mLastErrorKind == ErrorKind::None)
        fail(SQLITE_CORRUPT, result.toString(), error);
    return false;
}

bool SqlDatabase::tableExists(const QString &table, const QString &schemaName)
{
    if (!isIdentifier(schemaName))
        return fail(SQLITE_MISUSE, QStringLiteral("invalid schema name \"%1\"").arg(schemaName), nullptr);
    return scalar(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type = 'table' AND name = ?")
                      .arg(schemaName), {table}).toLongLong() > 0;
}

QStringList SqlDatabase::tableColumns(const QString &table, const QString &schemaName)
{
    QStringList names;
    if (!isIdentifier(schemaName)) {
        fail(SQLITE_MISUSE, QStringLiteral("invalid schema name \"%1\"").arg(schemaName), nullptr);
        return names;
    }
    const auto rows = query(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schemaName, quotedIdentifier(table)));
    for (const QVariantList &row : rows)
        names.append(row.value(1).toString());
    return names;
}

QString SqlDatabase::escapeLike(const QString &pattern)
{
    QString escaped;
    escaped.reserve(pattern.size());
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

bool SqlDatabase::moveOver(const QString &from, const QString &to)
{
    for (const QString &suffix : kCompanionSuffixes) {
        if (::unlink(QFile::encodeName(to + suffix).constData()) != 0 && errno != ENOENT)
            return false;
    }
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool SqlDatabase::syncCommitted(const QString &path)
{
    for (const QString &file : {path + QStringLiteral("-wal"), path}) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        const bool synced = ::fdatasync(fd) == 0;
        ::close(fd);
        return synced;
    }
    return false;
}

QString SqlDatabase::setAside(const QString &path, QString *error)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QLatin1String(".corrupt-") + stamp;
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QLatin1String(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        if (error)
            *error = QStringLiteral("%1: cannot be renamed to %2").arg(path, target);
        return QString();
    }
    for (const QString &suffix : kCompanionSuffixes) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

bool SqlDatabase::fail(int code, const QString &message, QString *error)
{
    mLastErrorKind = kindOf(code);
    if (mLastErrorKind == ErrorKind::None)
        mLastErrorKind = ErrorKind::Failed;
    mLastErrorCode = code & 0xff;
    if (mLastErrorKind != ErrorKind::Constraint)
        ++mFailureCount;
    mLastError = QStringLiteral("%1 (code %2)").arg(message).arg(mLastErrorCode);
    if (error)
        *error = mLastError;
    return false;
}

bool SqlDatabase::failNotOpen(QString *error)
{
    fail(SQLITE_MISUSE, QStringLiteral("the database is not open"), error);
    mLastErrorKind = ErrorKind::NotOpen;
    return false;
}

void SqlDatabase::clearError()
{
    mLastErrorKind = ErrorKind::None;
    mLastErrorCode = 0;
    mLastError.clear();
}

void SqlDatabase::clearStatementCache()
{
    for (sqlite3_stmt *stmt : std::as_const(mStatements))
        sqlite3_finalize(stmt);
    mStatements.clear();
    mLastStatement = nullptr;
    mLastSql.clear();
}
