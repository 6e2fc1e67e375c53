/*
 * Gives the database tests a controller under a fake account, plus helpers that look at its files
 * through a second keyed connection. SetUp installs the account info, a test then calls open()
 * before any helper that needs the controller, and TearDown undoes both. The query helpers build
 * on rows(), which opens a fresh connection for each call.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"

void FileDatabaseTest::SetUp()
{
    info = std::make_shared<FakeAccountInfo>();
    DataBaseAccountInfo::install(info);
}

void FileDatabaseTest::TearDown()
{
    // The controller goes first, so none is left once the account info is uninstalled.
    controller.reset();
    DataBaseAccountInfo::install(nullptr);
}

DataBaseController &FileDatabaseTest::open(int accountType)
{
    info->type = accountType;
    // Without this reset the new controller would be constructed while the old one still exists,
    // since the assignment below destroys the old one only afterwards.
    controller.reset();
    controller = std::make_unique<DataBaseController>(QStringLiteral("acct"), kProfile);
    // Types 1 and 2 pass true here; type 0, for example, passes false.
    controller->initializeMainDataBase(accountType == 1 || accountType == 2);
    return *controller;
}

QList<QVariantList> FileDatabaseTest::rows(const QString &sql, const QVariantList &binds, const QString &path)
{
    SqlDatabase db;
    QString error;
    EXPECT_TRUE(db.open(path.isEmpty() ? controller->dbPath() : path, &error, KVDatabaseKey::databaseKey())) << error.toStdString();
    const auto result = db.query(sql, binds, &error);
    // An empty result can mean no rows or a failed query; the error kind tells them apart.
    EXPECT_EQ(db.lastErrorKind(), SqlDatabase::ErrorKind::None) << error.toStdString() << " " << sql.toStdString();
    return result;
}

QVariant FileDatabaseTest::value(const QString &sql, const QVariantList &binds, const QString &path)
{
    const auto result = rows(sql, binds, path);
    // No row gives an invalid QVariant, which toInt() and toLongLong() turn into 0.
    return result.isEmpty() ? QVariant() : result.first().value(0);
}

bool FileDatabaseTest::execute(const QString &sql, const QVariantList &binds)
{
    SqlDatabase db;
    QString error;
    const bool done = db.open(controller->dbPath(), &error, KVDatabaseKey::databaseKey()) && db.exec(sql, binds, &error);
    EXPECT_TRUE(done) << error.toStdString();
    return done;
}

qint64 FileDatabaseTest::fileCount()
{
    return value(QStringLiteral("SELECT count(*) FROM trfile")).toLongLong();
}

void FileDatabaseTest::drainWriterQueue()
{
    controller->backgroundQueue()->add([] {})->wait();
}

QVariantMap FileDatabaseTest::fileRecord(const QString &path, const QString &lmd, qint64 size, int excluded)
{
    return {{QStringLiteral("filePath"), path},
            {QStringLiteral("LMD"), lmd},
            {QStringLiteral("fileSize"), size},
            {QStringLiteral("isExcluded"), excluded}};
}

QVariantMap FileDatabaseTest::change(const QString &type, const QString &path, bool isFolder, const QString &newPath,
                                     const QString &lmd, qint64 size)
{
    QVariantMap record{{QStringLiteral("Type"), type},
                       {QStringLiteral("filePath"), path},
                       {QStringLiteral("isFolder"), isFolder},
                       {QStringLiteral("LMD"), lmd},
                       {QStringLiteral("fileSize"), size},
                       {QStringLiteral("isExcluded"), false}};
    // A null newPath leaves the key out of the record; an empty but non-null string would still be
    // inserted.
    if (!newPath.isNull())
        record.insert(QStringLiteral("newPath"), newPath);
    return record;
}

QStringList FileDatabaseTest::filePaths()
{
    QStringList paths;
    for (const QVariantList &row : rows(QStringLiteral("SELECT trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder "
                                                       "ON trfile.DIRID = trfolder.DIRID WHERE BKSET_NAME = ?"),
                                        {kSet})) {
        const QString folder = row.value(0).toString();
        const QString name = row.value(1).toString();
        // Names are stored inside single quotes, and folders end in a slash: '/a/' and 'x.txt'
        // lose their first and last characters and join to /a/x.txt.
        paths.append(folder.mid(1, folder.size() - 2) + name.mid(1, name.size() - 2));
    }
    paths.sort();
    return paths;
}
