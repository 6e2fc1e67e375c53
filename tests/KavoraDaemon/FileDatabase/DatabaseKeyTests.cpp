/*
 * Checks that the database key comes from the settings file only when its permissions keep others
 * out, and that a queue opened through KVDatabaseKey writes a file unreadable without that key.
 */
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(DatabaseKeyTest, KeyedQueueUsesTheSettingOrItsDefault)
{
    TempRoot root;
    EXPECT_EQ(KVDatabaseKey::databaseKey(), QByteArray("3c9ad240"));
    const QString path = root.filePath("keyed.db");
    QString error;
    {
        // The queue handle leaves scope before the file is read below as raw bytes.
        auto queue = KVDatabaseKey::openKeyedQueue(path, &error);
        ASSERT_TRUE(queue->isOpen()) << error.toStdString();
        ASSERT_TRUE(queue->inTransaction([](SqlDatabase &db) { return db.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('secret row')"); }));
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("secret row"));
    // Opening without a key fails as Corrupt, so by error kind alone a missing key looks like a
    // damaged file.
    SqlDatabase plain;
    EXPECT_FALSE(plain.open(path));
    EXPECT_EQ(plain.lastErrorKind(), SqlDatabase::ErrorKind::Corrupt);

    // A private settings file changes the key; one others can read is ignored.
    const QString settings = KVDatabaseKey::settingsPath();
    ASSERT_TRUE(settings.startsWith(root.path()));
    QDir().mkpath(QFileInfo(settings).path());
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{"DatabaseKey", "another key"}}));
    QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(KVDatabaseKey::databaseKey(), QByteArray("another key"));
    // ReadOther alone is enough to bring back the default, although the file's content has not
    // changed.
    QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_EQ(KVDatabaseKey::databaseKey(), QByteArray("3c9ad240"));
}
