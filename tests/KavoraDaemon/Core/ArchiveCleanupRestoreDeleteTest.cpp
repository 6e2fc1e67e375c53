// The list of files a restore-delete took off the account: read from the
// profile's home by account type, only this computer's paths of an older
// account, and removed once read; and an older account's cleanup list made
// from its listing database.
#include "KavoraDaemon/Core/ArchiveCleanupController.h"
#include "KavoraDaemon/Core/ArchiveCleanupRuns.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ArchiveCleanupRestoreDelete, TheListIsReadByAccountTypeAndRemoved)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::getuid())});
    const QString folder = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/"));
    const QString textList = folder + QStringLiteral("RestoreDeletedFilesList.txt");
    const QString productionList = folder + QStringLiteral("RestoreDeletedFilesProductionList.plist");
    struct Case
    {
        const char *name;
        int accountType;
        QString profile;
        QStringList expected;
        bool listRemoved;
    };
    const QList<Case> cases = {
        {"deduplicating account", 2, QStringLiteral("alice"), {QStringLiteral("/d/a.txt"), QStringLiteral("/d/sub/")}, true},
        {"older account: this computer only", 0, QStringLiteral("alice"), {QStringLiteral("/d/mine.txt")}, true},
        {"unknown profile", 2, QStringLiteral("nobody-here"), {}, false},
    };
    for (const Case &item : cases) {
        writeText(textList, "/d/a.txt\n\n/d/sub/\n");
        writePlist(productionList, QVariantMap{{QStringLiteral("mac1"), QStringList{QStringLiteral("/d/mine.txt")}},
                                               {QStringLiteral("other"), QStringList{QStringLiteral("/d/theirs.txt")}}});
        EXPECT_EQ(ArchiveCleanupController::takeRestoreDeletedPaths(item.profile, QStringLiteral("acc"), item.accountType,
                                                                    QStringLiteral("mac1")),
                  item.expected)
            << item.name;
        const QString used = item.accountType == 0 ? productionList : textList;
        EXPECT_EQ(!QFileInfo::exists(used), item.listRemoved) << item.name;
    }
    // A missing list, or an account name that leaves the folder, gives nothing.
    QFile::remove(textList);
    EXPECT_TRUE(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral("acc"), 2, {}).isEmpty());
    writeText(root.filePath(QStringLiteral("home/alice/.local/share/RestoreDeletedFilesList.txt")), "/d/x.txt\n");
    EXPECT_TRUE(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral(".."), 2, {}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("home/alice/.local/share/RestoreDeletedFilesList.txt"))));
}

// An older account's list names every computer's deletions, which all
// leave the account's listing; a computer key that is no plain folder name,
// or a path that does not start at the computer's top, names nothing there.
TEST(ArchiveCleanupRestoreDelete, AnOlderAccountsListGivesEveryComputersServerPaths)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::getuid())});
    const QString productionList = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/RestoreDeletedFilesProductionList.plist"));
    writePlist(productionList, QVariantMap{{QStringLiteral("mac1"), QStringList{QStringLiteral("/d/mine.txt")}},
                                           {QStringLiteral("other"), QStringList{QStringLiteral("/d/theirs.txt"), QStringLiteral("loose.txt")}},
                                           {QStringLiteral(".."), QStringList{QStringLiteral("/etc/x")}},
                                           {QStringLiteral("a/b"), QStringList{QStringLiteral("/y")}}});
    QStringList serverPaths;
    EXPECT_EQ(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral("acc"), 0, QStringLiteral("mac1"),
                                                                &serverPaths),
              QStringList{QStringLiteral("/d/mine.txt")});
    serverPaths.sort();
    EXPECT_EQ(serverPaths, (QStringList{QStringLiteral("/mac1/d/mine.txt"), QStringLiteral("/other/d/theirs.txt")}));
    EXPECT_FALSE(QFileInfo::exists(productionList));
}

// An older account's cleanup from its listing database: the listed files
// under each entry of this computer count, the gone ones are written to the
// profile's cleanup list; an entry that is no plain absolute path refuses
// the request, and an account without a listing is told so.
TEST(ArchiveCleanupOlderListing, TheListedFilesUnderTheEntriesAreJudgedOnTheProfilesDisk)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::getuid())});
    const QString data = root.filePath(QStringLiteral("home/alice/d"));
    writeText(data + QStringLiteral("/kept.txt"), "kept");
    writePlist(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist")),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("mac1")}}}});
    const auto ask = [](const QStringList &entries, const QString &account = QStringLiteral("acc")) {
        return ArchiveCleanupController::olderAccountListingAnswer({{QStringLiteral("Entries"), entries}}, account, QStringLiteral("alice"));
    };
    EXPECT_EQ(ask({data + QLatin1Char('/')}).value(QStringLiteral("Status")).toString(), QStringLiteral("NoListing"));

    QList<QVariantList> rows;
    for (const auto &[computer, path] : {std::pair{"mac1", "/kept.txt"}, std::pair{"mac1", "/gone.txt"}, std::pair{"mac1", "/Sub/deep.txt"},
                                         std::pair{"mac1", "x/sibling.txt"}, std::pair{"other", "/gone.txt"}})
        rows << QVariantList{kavora::daemon::KVDatabaseWrapper::ldbWindowsPathWithString(QString::fromUtf8(computer),
                                                                                         data + QString::fromUtf8(path)),
                             QStringLiteral("d"), 1, QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"),
                             QStringLiteral("NA")};
    const QString folder = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc"));
    QDir().mkpath(folder);
    QString error;
    ASSERT_TRUE(kavora::daemon::KVDatabaseWrapper::insertRows(kavora::daemon::KVDatabaseWrapper::masterPath(folder, QStringLiteral("acc")),
                                                             rows, &error))
        << error.toStdString();
    const QString list = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/CleanupList.txt"));
    // What is asked, and the answer's status, count and list.
    struct Case { QStringList entries; QString status; qint64 considered; QByteArray listed; const char *name; };
    const QList<Case> cases = {
        {{data + QLatin1Char('/'), data + QLatin1Char('/')}, QStringLiteral("Success"), 3,
         (data + QStringLiteral("/Sub/deep.txt\n") + data + QStringLiteral("/gone.txt\n")).toUtf8(), "a folder, named twice"},
        {{data + QStringLiteral("/gone.txt")}, QStringLiteral("Success"), 1, (data + QStringLiteral("/gone.txt\n")).toUtf8(), "a file of the set"},
        {{data + QStringLiteral("/kept.txt")}, QStringLiteral("Success"), 1, QByteArray(), "nothing gone"},
        {{QStringLiteral("d/")}, QStringLiteral("Failed"), 0, QByteArray(), "a relative entry"},
        {{data + QStringLiteral("/../../")}, QStringLiteral("Failed"), 0, QByteArray(), "a step up"},
        {{data + QStringLiteral("/./Sub/")}, QStringLiteral("Failed"), 0, QByteArray(), "a dot step"},
    };
    for (const Case &item : cases) {
        QFile::remove(list);
        const QVariantMap answer = ask(item.entries);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), item.status) << item.name;
        if (item.status != QLatin1String("Success")) {
            EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().isEmpty()) << item.name;
            EXPECT_FALSE(QFileInfo::exists(list)) << item.name << ": a refused request writes nothing";
            continue;
        }
        EXPECT_EQ(answer.value(QStringLiteral("Considered")).toLongLong(), item.considered) << item.name;
        EXPECT_EQ(answer.value(QStringLiteral("Listed")).toLongLong(), item.listed.count('\n')) << item.name;
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << item.name;
        EXPECT_EQ(file.readAll(), item.listed) << item.name;
    }
    EXPECT_EQ(ask({data + QLatin1Char('/')}, QStringLiteral("..")).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));

    // While another run of the profile and account holds the lists, the
    // request is refused and the list is left as that run writes it.
    QFile::remove(list);
    {
        const auto running = ArchiveCleanupRuns::claim(QStringLiteral("alice"), QStringLiteral("acc"));
        ASSERT_TRUE(running);
        const QVariantMap answer = ask({data + QLatin1Char('/')});
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
        EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(), ArchiveCleanupRuns::busyReason());
        EXPECT_FALSE(QFileInfo::exists(list));
    }
    EXPECT_EQ(ask({data + QLatin1Char('/')}).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
}

// One run of a profile and account at a time; the claim is free again once
// its last holder lets it go, and other profiles and accounts are never held
// up by it.
TEST(ArchiveCleanupRuns, OneRunOfAProfileAndAccountAtATime)
{
    const QString profile = QStringLiteral("alice");
    const QString account = QStringLiteral("acc");
    auto first = ArchiveCleanupRuns::claim(profile, account);
    ASSERT_TRUE(first);
    EXPECT_TRUE(ArchiveCleanupRuns::isRunning(profile, account));
    EXPECT_FALSE(ArchiveCleanupRuns::claim(profile, account)) << "a second run of the same profile and account";
    struct Other { QString profile; QString account; bool claimed; };
    for (const Other &other : {Other{QStringLiteral("bob"), account, true}, Other{profile, QStringLiteral("acc2"), true},
                               Other{QString(), account, false}, Other{profile, QString(), false}})
        EXPECT_EQ(bool(ArchiveCleanupRuns::claim(other.profile, other.account)), other.claimed)
            << other.profile.toStdString() << "/" << other.account.toStdString();
    auto copy = first;
    first.reset();
    EXPECT_TRUE(ArchiveCleanupRuns::isRunning(profile, account)) << "a copy still holds it";
    copy.reset();
    EXPECT_FALSE(ArchiveCleanupRuns::isRunning(profile, account));
    EXPECT_TRUE(ArchiveCleanupRuns::claim(profile, account));
}
