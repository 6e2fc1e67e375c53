#include "CommonSources/SqlDatabase/SqlCipherKeys.h"

#include "CommonSources/SqlDatabase/Pbkdf2Sha1.h"
#include "CommonSources/SqlDatabase/SqliteApi.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <atomic>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

constexpr int kSaltBytes = 16;
// AES-256 in CBC mode, SQLCipher 3's cipher.
constexpr int kKeyBytes = 32;
// Far more files than a process keeps in use; the oldest key goes first.
constexpr qsizetype kKeysKept = 256;

std::atomic<quint64> gDerivations{0};

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

// A copy of the caller's own bytes, so that wiping it leaves the caller's alone.
SqlCipherKeys::KeyData unchanged(const QByteArray &key)
{
    return SqlCipherKeys::KeyData(QByteArray(key.constData(), key.size()));
}

// Raw key data ("x'...'") that a caller built: SQLCipher takes it as it is.
bool isRawKeyData(const QByteArray &key)
{
    return key.size() > 2 && (key.at(0) == 'x' || key.at(0) == 'X') && key.at(1) == '\'';
}

// "x'<key><salt>'" in hexadecimal: the key is used as it is, with this salt.
QByteArray keyText(const char *key, const QByteArray &salt)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text(3 + 2 * (kKeyBytes + kSaltBytes), Qt::Uninitialized);
    char *out = text.data();
    const auto put = [&out](const char *bytes, int count) {
        for (int i = 0; i < count; ++i) {
            *out++ = digits[uchar(bytes[i]) >> 4];
            *out++ = digits[uchar(bytes[i]) & 15];
        }
    };
    *out++ = 'x';
    *out++ = '\'';
    put(key, kKeyBytes);
    put(salt.constData(), kSaltBytes);
    *out = '\'';
    return text;
}

// The derived keys by passphrase digest and salt. It lives as long as the
// process: threads still opening files at its end find it in place.
class KeyMemory
{
public:
    static KeyMemory &instance()
    {
        static KeyMemory *const keys = new KeyMemory;
        return *keys;
    }

    // Key data for the salt, or empty when its key is not known.
    QByteArray keyData(const QByteArray &id, const QByteArray &salt)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mKeys.constFind(id);
        return found == mKeys.cend() ? QByteArray() : keyText(found->constData(), salt);
    }

    void keep(const QByteArray &id, const char *key)
    {
        const std::lock_guard lock(mMutex);
        if (mKeys.contains(id))
            return;
        if (mOrder.size() >= kKeysKept) {
            QByteArray oldest = mKeys.take(mOrder.takeFirst());
            wipe(oldest);
        }
        mKeys.insert(id, QByteArray(key, kKeyBytes));
        mOrder.append(id);
    }

    // The salt a file at this path (under this passphrase digest) was last
    // made with, while its key is still known; empty otherwise.
    QByteArray saltOfPath(const QByteArray &place, const QByteArray &digest)
    {
        const std::lock_guard lock(mMutex);
        const QByteArray salt = mSaltOfPath.value(place);
        return !salt.isEmpty() && mKeys.contains(digest + salt) ? salt : QByteArray();
    }

    void keepSaltOfPath(const QByteArray &place, const QByteArray &salt)
    {
        const std::lock_guard lock(mMutex);
        if (mSaltOfPath.size() >= kKeysKept && !mSaltOfPath.contains(place))
            mSaltOfPath.clear();
        mSaltOfPath.insert(place, salt);
    }

private:
    std::mutex mMutex;
    QHash<QByteArray, QByteArray> mKeys;
    QList<QByteArray> mOrder;
    QHash<QByteArray, QByteArray> mSaltOfPath;
};

QByteArray pragmaText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    QByteArray text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return text;
}

// The rounds of SQLCipher 3's key derivation (PBKDF2 with HMAC-SHA1, the
// library's default count; these programs never change it); 0 for another
// version, which derives otherwise.
int libraryIterations(sqlite3 *db)
{
    if (!pragmaText(db, "PRAGMA cipher_version").startsWith("3."))
        return 0;
    return pragmaText(db, "PRAGMA cipher_default_kdf_iter").toInt();
}

// The first 16 bytes of the connection's main file, read through the
// connection's own descriptor (as SQLCipher reads them); empty when the
// file is shorter, a new file above all.
QByteArray saltOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return {};
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    return file->pMethods->xRead(file, salt.data(), kSaltBytes, 0) == SQLITE_OK ? salt : QByteArray();
}

// path: the file's own path; a file made again where one was made before
// by this process takes that one's salt, and so its known key: a file
// written anew at each backup then costs no derivation. Each page still has
// its own random initialisation vector, so the key of the file that was
// there serves the new one as it served that one's pages.
SqlCipherKeys::KeyData keyFor(sqlite3 *db, const QByteArray &passphrase, QByteArray salt, const QByteArray &path)
{
    if (passphrase.isEmpty() || isRawKeyData(passphrase))
        return unchanged(passphrase);
    const QByteArray digest = QCryptographicHash::hash(passphrase, QCryptographicHash::Sha256);
    const QByteArray place = path.isEmpty() ? QByteArray() : digest + path;
    bool newFile = salt.isEmpty();
    if (newFile && !place.isEmpty()) {
        salt = KeyMemory::instance().saltOfPath(place, digest);
        newFile = salt.isEmpty();
    }
    if (newFile) {
        salt.resize(kSaltBytes);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
            return unchanged(passphrase);
    }
    const QByteArray id = digest + salt;
    if (!newFile) {
        QByteArray known = KeyMemory::instance().keyData(id, salt);
        if (!known.isEmpty())
            return SqlCipherKeys::KeyData(std::move(known));
    }
    const int iterations = libraryIterations(db);
    char key[kKeyBytes];
    if (iterations <= 0
        || !Pbkdf2Sha1::derive(passphrase.constData(), std::size_t(passphrase.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()), kSaltBytes, iterations,
                               reinterpret_cast<unsigned char *>(key), kKeyBytes))
        return unchanged(passphrase);
    ++gDerivations;
    KeyMemory::instance().keep(id, key);
    if (newFile && !place.isEmpty())
        KeyMemory::instance().keepSaltOfPath(place, salt);
    QByteArray text = keyText(key, salt);
    OPENSSL_cleanse(key, sizeof key);
    return SqlCipherKeys::KeyData(std::move(text));
}

} // namespace

SqlCipherKeys::KeyData::~KeyData()
{
    wipe(mBytes);
}

SqlCipherKeys::KeyData SqlCipherKeys::forConnection(sqlite3 *db, const QByteArray &passphrase)
{
    const char *path = sqlite3_db_filename(db, "main");
    return keyFor(db, passphrase, saltOf(db), path ? QByteArray(path) : QByteArray());
}

SqlCipherKeys::KeyData SqlCipherKeys::forAttachedFile(sqlite3 *db, const QString &path, const QByteArray &passphrase)
{
    if (passphrase.isEmpty())
        return unchanged(passphrase);
    // A connection of its own that reads no page, only the salt: SQLite
    // keeps a file's descriptor open while another connection of this
    // process holds a lock on the file, so its closing drops none.
    sqlite3 *reader = nullptr;
    QByteArray salt;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK)
        salt = saltOf(reader);
    sqlite3_close(reader);
    return keyFor(db, passphrase, salt, QFile::encodeName(path));
}

quint64 SqlCipherKeys::derivations()
{
    return gDerivations.load();
}
