// What the daemon keeps of the account follows the account: the account
// mirror of a deduplicating account loses what the account lost (a file
// deleted from the web or another device must never be the content a later
// backup links a file to), and the archive-cleanup table keeps every file
// the account holds.
#include "Platform/ChildProcess.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Support/UserFileIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

namespace {

// Runs one statement on a file keyed the way an older build keys it, with
// the passphrase handed to SQLCipher; the first column of its first row,
// or SQLite's message when it fails.
std::string withThePassphraseItself(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray key = KVDatabaseKey::databaseKey();
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_stmt *stmt = nullptr;
    std::string result = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK ? "" : sqlite3_errmsg(db);
    const int rc = stmt ? sqlite3_step(stmt) : SQLITE_ERROR;
    if (rc == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    else if (rc != SQLITE_DONE && result.empty())
        result = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

const char kEnumerated[] = "ENUMERATION_TIME> ENUMERATION COMPLETED";
// Files from this size on get a content id of their own, and so can be linked.
constexpr int kLinkableSize = 1100 * 1024;

class DaemonCompletion : public DaemonRoadFixture
{
protected:
    static QByteArray content(int i) { return (QByteArray("content ") + QByteArray::number(i) + ' ').repeated(kLinkableSize / 10 + 1).left(kLinkableSize); }

    int enumerations() const { return int(trace("DeduplicationTrace.log").count(QLatin1String(kEnumerated))); }

    void startDeduplicating()
    {
        giveTree(data());
        signIn();
        makeAccountDeduplicating();
        startDaemon();
        ASSERT_TRUE(waitFor([&] { return enumerations() >= 1; }, 60000))
            << trace("DeduplicationTrace.log").right(3000).toStdString();
    }

    void enumerate()
    {
        giveTree(data());
        const int before = enumerations();
        requestOnlineEnumeration();
        ASSERT_TRUE(waitFor([&] { return enumerations() > before; }, 60000))
            << trace("DeduplicationTrace.log").right(3000).toStdString();
    }

    int backUpDeduplicated()
    {
        QVariantMap request = backupRequest();
        request.insert(QStringLiteral("serverType"), 1);
        sendOperation(request);
        return completionStatus(readUntil());
    }

    // Local paths of the file rows of the account mirror (or of the
    // repository mirror, "acc_repo.tr").
    QStringList mirrorFiles(const QString &mirror = QStringLiteral("acc_account.tr")) const
    {
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {mirror}, QDir::Files,
                           QDirIterator::Subdirectories);
        SqlDatabase db;
        QString error;
        EXPECT_TRUE(found.hasNext() && db.open(found.next(), &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        QStringList paths;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT d.NAME, f.NAME FROM trfile f JOIN trfolder d "
                                                               "ON d.DIRID = f.DIRID")))
            paths.append(row.at(0).toString().chopped(1).mid(1) + row.at(1).toString().chopped(1).mid(1));
        return paths;
    }

    // Account path -> whether the account's copy was made by a link, from
    // the stand-in storage's own catalogue.
    QHash<QString, bool> accountFiles() const
    {
        const UserFileIdentity asAlice(kAliceUid);
        SqlDatabase db;
        EXPECT_TRUE(db.open(storage() + QStringLiteral("/acc/catalog.db")));
        QHash<QString, bool> files;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT path, linked FROM files WHERE in_trash = 0")))
            files.insert(row.at(0).toString(), row.at(1).toBool());
        return files;
    }

    QString accountPathOf(const QString &localPath) const { return QStringLiteral("/srv-root") + localPath; }

    // Deletes a file from the account as the web or another computer does:
    // the storage tool without this computer's device.
    void deleteFromAccount(const QString &localPath)
    {
        const QString list = root.writeFile(QStringLiteral("tmp/delete-list"), accountPathOf(localPath).toUtf8());
        const ChildProcess::Result result = ChildProcess::run(
            {builtProgram(QStringLiteral("StandIns/stova/stova")), QStringLiteral("--delete-items"),
             QStringLiteral("--password-file=pw1"), QStringLiteral("--files-from=") + list,
             QStringLiteral("acc@storage.kavora.test::home/")},
            60000);
        ASSERT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        giveTree(storage());
        ASSERT_FALSE(accountFiles().contains(accountPathOf(localPath)));
    }
};

// Deleted from the account, then back on this computer with the same
// content: the file is sent again, while a copy of content the account
// still holds is linked; the mirror forgets the deleted file at the sync
// check of the next backup.
TEST_F(DaemonCompletion, AFileTheAccountLostIsSentAgainInsteadOfLinkedToItsDeletedContent)
{
    const QString lost = addFile(QStringLiteral("first/lost.bin"), content(0));
    const QString kept = addFile(QStringLiteral("first/kept.bin"), content(1));
    ASSERT_NO_FATAL_FAILURE(startDeduplicating());
    ASSERT_EQ(backUpDeduplicated(), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return mirrorFiles().contains(lost) && mirrorFiles().contains(kept); }, 20000))
        << mirrorFiles().join(QLatin1Char(' ')).toStdString();

    ASSERT_NO_FATAL_FAILURE(deleteFromAccount(lost));
    ASSERT_TRUE(QFile::remove(lost));
    const QString back = addFile(QStringLiteral("second/back again.bin"), content(0));
    const QString copy = addFile(QStringLiteral("second/copy of kept.bin"), content(1));
    ASSERT_NO_FATAL_FAILURE(enumerate());
    ASSERT_EQ(backUpDeduplicated(), 0) << trace("InteractiveTrace.log").right(3000).toStdString();

    EXPECT_FALSE(mirrorFiles().contains(lost)) << mirrorFiles().join(QLatin1Char(' ')).toStdString();
    const QHash<QString, bool> onAccount = accountFiles();
    ASSERT_TRUE(onAccount.contains(accountPathOf(back)) && onAccount.contains(accountPathOf(copy)));
    EXPECT_FALSE(onAccount.value(accountPathOf(back)));
    EXPECT_TRUE(onAccount.value(accountPathOf(copy)));
    // No link was even tried towards the deleted content.
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Link-Failed-Flow")));

    // Both come back byte for byte, the one sent and the one linked.
    const QString elsewhere = home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    giveTree(elsewhere);
    QVariantList entries;
    for (const QString &path : {back, copy})
        entries.append(QVariantMap{{QStringLiteral("FileName"), accountPathOf(path)},
                                   {QStringLiteral("FileType"), QStringLiteral("File")},
                                   {QStringLiteral("fileSize"), kLinkableSize}});
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), elsewhere}, {QStringLiteral("restoreSetSize"), entries}}));
    ASSERT_EQ(completionStatus(readUntil()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(elsewhere + QStringLiteral("/back again.bin")), content(0));
    EXPECT_EQ(readAll(elsewhere + QStringLiteral("/copy of kept.bin")), content(1));
}

// Files the application deleted from the account in its restore window
// leave the account mirror as they leave the cleanup table: a folder with
// everything below it, a file by itself, and nothing else.
TEST_F(DaemonCompletion, FilesDeletedFromARestoreWindowLeaveTheAccountMirror)
{
    const QString single = addFile(QStringLiteral("a/single.bin"), content(0));
    const QString below = addFile(QStringLiteral("b/deep/below.bin"), content(1));
    // A copy arrives by link, after which the repository mirror is fetched.
    const QString twin = addFile(QStringLiteral("b/twin.bin"), content(1));
    const QString stays = addFile(QStringLiteral("bb/stays.bin"), content(2));
    ASSERT_NO_FATAL_FAILURE(startDeduplicating());
    ASSERT_EQ(backUpDeduplicated(), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return mirrorFiles().size() == 4; }, 20000))
        << mirrorFiles().join(QLatin1Char(' ')).toStdString();
    const QString repository = QStringLiteral("acc_repo.tr");
    ASSERT_TRUE(waitFor([&] { return mirrorFiles(repository).contains(twin); }, 30000))
        << mirrorFiles(repository).join(QLatin1Char(' ')).toStdString();

    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QString list = folder + QStringLiteral("RestoreDeletedFilesList.txt");
    root.writeFile(QDir(root.path()).relativeFilePath(list), (single + QLatin1Char('\n') + data() + QStringLiteral("/b/\n")).toUtf8());
    giveTree(folder);
    client.send(QStringLiteral("DeleteFilesFromDB"), {{QStringLiteral("Profile"), kProfile},
                                                      {QStringLiteral("UserName"), kAccount},
                                                      {QStringLiteral("Location"), QStringLiteral("Online")}});
    EXPECT_TRUE(waitFor([&] { return mirrorFiles() == QStringList{stays}; }, 20000))
        << mirrorFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(mirrorFiles().contains(below));
    // The repository mirror follows the account mirror in the same handler.
    const auto repositoryHolds = [&] {
        const QStringList rows = mirrorFiles(repository);
        return rows.contains(single) || rows.contains(below) || rows.contains(twin);
    };
    EXPECT_TRUE(waitFor([&] { return !repositoryHolds(); }, 20000))
        << mirrorFiles(repository).join(QLatin1Char(' ')).toStdString();
}

// A daemon that meets a file database from before the cleanup file existed
// makes that file the cleanup file: archive cleanup still knows every file
// the older database had seen arrive on the account.
TEST_F(DaemonCompletion, AnOlderFileDatabaseKeepsWhatArchiveCleanupKnows)
{
    const QStringList sent{addFile(QStringLiteral("a/one.txt"), "one"), addFile(QStringLiteral("b/two.txt"), "two")};
    ASSERT_NO_FATAL_FAILURE(startDeduplicating());
    ASSERT_EQ(backUpDeduplicated(), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    stopDaemon();

    QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                       QDirIterator::Subdirectories);
    ASSERT_TRUE(found.hasNext());
    const QString main = found.next();
    const QString cleanup = QFileInfo(main).path() + QStringLiteral("/acc_ac.tr");
    // The daemon opens its files with the keys it derived once; an older
    // build, handing SQLCipher the passphrase, reads them and writes them.
    for (const QString &file : {main, cleanup})
        EXPECT_EQ(withThePassphraseItself(file, "PRAGMA integrity_check"), "ok") << file.toStdString();
    ASSERT_EQ(withThePassphraseItself(main, "DELETE FROM trfile_cleanup"), "");
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(cleanup + suffix);
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();

    client.send(QStringLiteral("ArchiveCleanup"), {{QStringLiteral("Profile"), kProfile},
                                                   {QStringLiteral("UserName"), kAccount},
                                                   {QStringLiteral("state"), QStringLiteral("start")}});
    QString state;
    while (state != QLatin1String("FetchComplete")) {
        const QVariantMap message = client.receive(30000);
        ASSERT_FALSE(message.isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
        if (message.value(QStringLiteral("type")) == QLatin1String("archiveCleanup"))
            state = message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString();
    }
    QStringList listed = QString::fromUtf8(readAll(home() + QStringLiteral("/.local/share/kavora/acc/ArchiveCleanupFileList.txt")))
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, sent);
}

} // namespace
