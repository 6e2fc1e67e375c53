// The encrypting build derives a file's page key once per process and opens
// the file with it afterwards: the files must stay exactly what a program
// that hands SQLCipher the passphrase itself (the application, the
// stand-ins, an older build) reads and writes.
#include "CommonSources/SqlDatabase/Pbkdf2Sha1.h"
#include "CommonSources/SqlDatabase/SqlCipherKeys.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

namespace {

const QByteArray kPassphrase = QByteArrayLiteral("3c9ad240");

// A connection keyed the way other programs key theirs: sqlite3_key with
// the key they were given, SQLCipher doing the rest.
class OtherProgram
{
public:
    OtherProgram(const QString &path, const QByteArray &key)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_key(mDb, key.constData(), int(key.size()));
    }
    ~OtherProgram() { sqlite3_close(mDb); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool exec(const char *sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The first column of the first row as text, "error: ..." when the statement fails.
    std::string text(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        std::string result;
        if (sqlite3_prepare_v2(mDb, sql, -1, &stmt, nullptr) != SQLITE_OK)
            result = std::string("error: ") + sqlite3_errmsg(mDb);
        else if (sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return result;
    }

private:
    sqlite3 *mDb = nullptr;
};

// Only while no connection of this process has the file open: closing a
// descriptor of the file would drop the locks theirs hold.
QByteArray saltOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

class SqlCipherKeysTest : public ::testing::Test
{
protected:
    // Opens with the passphrase and gives how many keys the open derived.
    quint64 open(SqlDatabase &db, const QString &path, const QByteArray &key = kPassphrase)
    {
        const quint64 before = SqlCipherKeys::derivations();
        EXPECT_TRUE(db.open(path, &error, key)) << path.toStdString() << ": " << error.toStdString();
        return SqlCipherKeys::derivations() - before;
    }

    QString madeByOtherProgram(const QString &name, const char *value)
    {
        const QString path = root.filePath(name);
        OtherProgram other(path, kPassphrase);
        EXPECT_TRUE(other.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x TEXT)"));
        EXPECT_TRUE(other.exec((std::string("INSERT INTO t VALUES ('") + value + "')").c_str()));
        return path;
    }

    TempRoot root;
    QString error;
};


TEST_F(SqlCipherKeysTest, AReopenedFileNeedsNoSecondDerivation)
{
    const QString path = root.filePath("reopened.db");
    SqlDatabase db;
    EXPECT_EQ(open(db, path), 1u);
    ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    for (int round = 0; round < 5; ++round) {
        db.close();
        EXPECT_EQ(open(db, path), 0u) << "round " << round;
        EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), round + 1);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    }
}

// A file removed and made again at its path (the daemon writes one such file
// anew at each backup) takes the key it had: no second derivation, and the
// new file is still what the passphrase opens. A file at another path gets
// a salt, and a key, of its own.
TEST_F(SqlCipherKeysTest, AFileMadeAgainAtItsPathTakesItsKnownKeyAndStillOpensWithThePassphrase)
{
    const QString path = root.filePath("anew.db");
    SqlDatabase db;
    EXPECT_EQ(open(db, path), 1u);
    ASSERT_TRUE(db.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('first')"));
    db.close();
    const QByteArray firstSalt = saltOf(path);
    for (int round = 0; round < 3; ++round) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        EXPECT_EQ(open(db, path), 0u) << "round " << round;
        ASSERT_TRUE(db.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('again')"));
        db.close();
        EXPECT_EQ(saltOf(path), firstSalt);
        OtherProgram other(path, kPassphrase);
        EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(other.text("SELECT group_concat(x, '|') FROM t"), "again");
    }
    const QString elsewhere = root.filePath("elsewhere.db");
    EXPECT_EQ(open(db, elsewhere), 1u);
    ASSERT_TRUE(db.exec("CREATE TABLE t (x TEXT)"));
    db.close();
    EXPECT_NE(saltOf(elsewhere), firstSalt);
}

TEST_F(SqlCipherKeysTest, AFileOfAnotherProgramOpensWithTheDerivedKeyAndStaysItsOwn)
{
    const QString path = madeByOtherProgram("theirs.db", "written with the passphrase");
    const QByteArray salt = saltOf(path);
    {
        SqlDatabase db;
        EXPECT_EQ(open(db, path), 1u);
        EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "written with the passphrase");
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('written with the derived key')"));
        db.close();
        EXPECT_EQ(open(db, path), 0u);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 2);
    }
    EXPECT_EQ(saltOf(path), salt);
    OtherProgram other(path, kPassphrase);
    EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(other.text("SELECT group_concat(x, '|') FROM t"),
              "written with the passphrase|written with the derived key");
}

TEST_F(SqlCipherKeysTest, AFileMadeHereAndItsCopyOpenForAnotherProgramWithThePassphrase)
{
    const QString path = root.filePath("ours.db");
    const QString copy = root.filePath("ours-copy.db");
    {
        SqlDatabase db;
        open(db, path);
        ASSERT_TRUE(db.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('ours')"));
        ASSERT_TRUE(db.backupTo(copy, &error)) << error.toStdString();
    }
    for (const QString &file : {path, copy}) {
        OtherProgram other(file, kPassphrase);
        EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok") << file.toStdString();
        EXPECT_EQ(other.text("SELECT x FROM t"), "ours") << file.toStdString();
        EXPECT_TRUE(other.exec("INSERT INTO t VALUES ('theirs')"));
    }
    SqlDatabase db;
    EXPECT_EQ(open(db, copy), 0u);
    EXPECT_EQ(db.scalar("SELECT group_concat(x, '|') FROM t").toString(), "ours|theirs");
}

// Both at once: each sees the other's writes still in the write-ahead log.
TEST_F(SqlCipherKeysTest, TheDerivedKeyAndThePassphraseShareTheLogOfAnOpenFile)
{
    const QString path = madeByOtherProgram("shared.db", "first");
    SqlDatabase db;
    open(db, path);
    db.close();
    OtherProgram other(path, kPassphrase);
    ASSERT_TRUE(other.exec("PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES ('theirs, in the log')"));
    EXPECT_EQ(open(db, path), 0u);
    EXPECT_EQ(db.scalar("SELECT x FROM t WHERE rowid = 2").toString(), "theirs, in the log");
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('ours, in the log')"));
    EXPECT_EQ(other.text("SELECT x FROM t WHERE rowid = 3"), "ours, in the log");
}

TEST_F(SqlCipherKeysTest, AWrongPassphraseStillFailsAfterTheRightOne)
{
    const QString path = madeByOtherProgram("guarded.db", "hidden");
    SqlDatabase db;
    open(db, path);
    db.close();
    EXPECT_FALSE(db.open(path, &error, "not the passphrase"));
    EXPECT_EQ(db.lastErrorKind(), SqlDatabase::ErrorKind::Corrupt);
    EXPECT_EQ(open(db, path), 0u);
    EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "hidden");
}

TEST_F(SqlCipherKeysTest, FilesWithTheirOwnSaltsEachGetTheirOwnKey)
{
    const QString first = madeByOtherProgram("first.db", "one");
    const QString second = madeByOtherProgram("second.db", "two");
    ASSERT_NE(saltOf(first), saltOf(second));
    // A copy byte for byte has the first file's salt, and so its key.
    const QString copy = root.filePath("first-copy.db");
    ASSERT_TRUE(QFile::copy(first, copy));
    SqlDatabase db;
    EXPECT_EQ(open(db, first), 1u);
    EXPECT_EQ(open(db, second), 1u);
    EXPECT_EQ(open(db, copy), 0u);
    for (int round = 0; round < 2; ++round) {
        for (const auto &[path, value] : {std::pair{first, "one"}, std::pair{second, "two"}, std::pair{copy, "one"}}) {
            EXPECT_EQ(open(db, path), 0u) << path.toStdString();
            EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), value) << path.toStdString();
        }
    }
}

TEST_F(SqlCipherKeysTest, AttachedFilesTakeTheirKnownKeyAndANewOneOpensWithThePassphrase)
{
    const QString known = madeByOtherProgram("known.db", "attached");
    const QString fresh = root.filePath("fresh.db");
    SqlDatabase db;
    open(db, known);
    open(db, root.filePath("main.db"));
    const quint64 before = SqlCipherKeys::derivations();
    ASSERT_TRUE(db.attach(known, "known", &error, kPassphrase)) << error.toStdString();
    EXPECT_EQ(db.scalar("SELECT x FROM known.t").toString(), "attached");
    EXPECT_EQ(SqlCipherKeys::derivations(), before);
    ASSERT_TRUE(db.attach(fresh, "fresh", &error, kPassphrase)) << error.toStdString();
    ASSERT_TRUE(db.exec("CREATE TABLE fresh.t (x TEXT); INSERT INTO fresh.t SELECT x FROM known.t"));
    EXPECT_EQ(SqlCipherKeys::derivations(), before + 1);
    ASSERT_TRUE(db.attach(fresh, "again", &error, kPassphrase)) << error.toStdString();
    EXPECT_EQ(db.scalar("SELECT x FROM again.t").toString(), "attached");
    EXPECT_FALSE(db.attach(known, "wrong", &error, "not the passphrase") && db.exec("SELECT * FROM wrong.t"));
    db.close();
    OtherProgram other(fresh, kPassphrase);
    EXPECT_EQ(other.text("SELECT x FROM t"), "attached");
}

// Key data the caller built itself ("x'<hex>'") goes to SQLCipher as it is.
TEST_F(SqlCipherKeysTest, ARawKeyFromTheCallerIsHandedOverUnchanged)
{
    const QByteArray raw = "x'" + QByteArray(64, 'a') + "'";
    const QString path = root.filePath("raw.db");
    {
        OtherProgram other(path, raw);
        ASSERT_TRUE(other.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('raw')"));
    }
    SqlDatabase db;
    EXPECT_EQ(open(db, path, raw), 0u);
    EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "raw");
    db.close();
    EXPECT_FALSE(db.open(path, &error, "x'" + QByteArray(64, 'b') + "'"));
}

// The rounds are hashed in a form of our own: every passphrase length around
// SHA-1's block (a longer one is hashed first), every key length around its
// digest and a few round counts give OpenSSL's bytes.
TEST(Pbkdf2Sha1Test, GivesOpenSslsBytes)
{
    unsigned char salt[16];
    for (int i = 0; i < 16; ++i)
        salt[i] = static_cast<unsigned char>(i * 37 + 5);
    for (const int length : {0, 1, 8, 20, 63, 64, 65, 130})
        for (const int rounds : {1, 2, 3, 1000})
            for (const int keyBytes : {1, 20, 21, 32, 48}) {
                std::string passphrase(std::size_t(length), '\0');
                for (int i = 0; i < length; ++i)
                    passphrase[std::size_t(i)] = char(i * 11 + 1);
                unsigned char expected[48];
                unsigned char derived[48];
                ASSERT_EQ(PKCS5_PBKDF2_HMAC(passphrase.data(), length, salt, 16, rounds, EVP_sha1(), keyBytes, expected), 1);
                ASSERT_TRUE(Pbkdf2Sha1::derive(passphrase.data(), passphrase.size(), salt, 16, rounds, derived,
                                               std::size_t(keyBytes)));
                EXPECT_EQ(std::memcmp(expected, derived, std::size_t(keyBytes)), 0)
                    << "passphrase of " << length << " bytes, " << rounds << " rounds, " << keyBytes << " bytes";
            }
    unsigned char key[20];
    EXPECT_FALSE(Pbkdf2Sha1::derive("a", 1, salt, 16, 0, key, sizeof key));
}

} // namespace
