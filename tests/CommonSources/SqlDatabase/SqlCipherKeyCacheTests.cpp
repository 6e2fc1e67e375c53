// The page keys the encrypting build derives once and hands to later
// openings must be the keys the codec itself derives from a passphrase.
#include "SqlCipherKeyCache.h"
#include "SqlDatabase.h"
#include "TempRoot.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray saltOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(SqlCipherKeyCache::kSaltBytes) : QByteArray();
}

} // namespace

TEST(SqlCipherKeyCache, AFilesReadyKeyOpensItAndAnotherPassphrasesDoesNot)
{
    TempRoot root;
    const QString path = root.filePath("keyed.db");
    {
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(path, &error, "secret")) << error.toStdString();
        ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('hidden')"));
    }
    const QByteArray salt = saltOf(path);
    ASSERT_EQ(salt.size(), SqlCipherKeyCache::kSaltBytes);
    struct Case
    {
        const char *passphrase;
        bool opens;
    };
    for (const Case &c : {Case{"secret", true}, Case{"other", false}}) {
        const QByteArray ready = SqlCipherKeyCache::readyKey(c.passphrase, salt);
        ASSERT_TRUE(SqlCipherKeyCache::isReady(ready)) << c.passphrase;
        SqlDatabase db;
        QString error;
        EXPECT_EQ(db.open(path, &error, ready), c.opens) << c.passphrase << ": " << error.toStdString();
        if (c.opens)
            EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "hidden");
    }
}

TEST(SqlCipherKeyCache, NoReadyKeyWithoutAPassphraseOrASaltOrForAReadyKey)
{
    const QByteArray salt(SqlCipherKeyCache::kSaltBytes, 'a');
    EXPECT_TRUE(SqlCipherKeyCache::readyKey({}, salt).isEmpty());
    EXPECT_TRUE(SqlCipherKeyCache::readyKey("secret", salt.left(8)).isEmpty());
    EXPECT_TRUE(SqlCipherKeyCache::readyKey(SqlCipherKeyCache::readyKey("secret", salt), salt).isEmpty());
}

// A file made anew at the same path has a salt of its own: the key kept for
// the old file does not stand in for the new one's.
TEST(SqlCipherKeyCache, AFileMadeAnewUnderTheSameNameOpensWithItsOwnKey)
{
    TempRoot root;
    const QString path = root.filePath("keyed.db");
    for (const char *value : {"first", "second"}) {
        QFile::remove(path);
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(path, &error, "secret")) << error.toStdString();
        ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?)", {QString::fromLatin1(value)}));
        db.close();
        ASSERT_TRUE(db.open(path, &error, "secret")) << value << ": " << error.toStdString();
        EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), QString::fromLatin1(value));
    }
}
