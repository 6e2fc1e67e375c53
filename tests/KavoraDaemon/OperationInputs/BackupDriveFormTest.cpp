#include "KavoraDaemon/OperationInputs/Backup.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

Backup::Account driveAccount()
{
    Backup::Account account;
    account.exePath = QStringLiteral("/t");
    account.userName = QStringLiteral("acc");
    account.password = QStringLiteral("enc-pw");
    account.serverIP = QStringLiteral("storage.test");
    account.port = QStringLiteral("--port=443");
    account.localBackup = true;
    return account;
}

// An upload to a drive writes into the account's store there: the store is
// the path's deepest folder named as the account and the folder below it.
// A path that names no such folder is refused, so nothing is written to a
// place the daemon did not choose.
TEST(BackupToDrive, TheStoreIsTheDeepestAccountFolderAndTheOneBelow)
{
    struct Case
    {
        QString serverPath;
        QString store;
    };
    const Case cases[] = {
        {QStringLiteral("/media/d/KavoraLocal/acc/mac/mac/home/u/Backups.backupdb"), QStringLiteral("/media/d/KavoraLocal/acc/mac")},
        {QStringLiteral("/media/acc/KavoraLocal/acc/mac/x"), QStringLiteral("/media/acc/KavoraLocal/acc/mac")},
        {QStringLiteral("/media/d/KavoraLocal/acc"), QStringLiteral("/media/d/KavoraLocal/acc/acc")},
        {QStringLiteral("/media/d/KavoraLocal/other/mac/x"), QString()},
        {QStringLiteral("/media/d/account/mac"), QString()},
    };
    for (const Case &c : cases) {
        Backup upload(driveAccount(), QStringLiteral("/s/error.rtf"), QStringLiteral("/s/"), c.serverPath);
        const QStringList arguments = upload.arguments(QStringLiteral("/s/source.txt"));
        if (c.store.isEmpty()) {
            EXPECT_TRUE(arguments.isEmpty()) << c.serverPath.toStdString();
            continue;
        }
        EXPECT_EQ(arguments,
                  (QStringList{"/t", "--encode", "--no-versions", "--def-local=1", "--password-file=enc-pw",
                               "--portable-dest=" + c.store, "--portable", "--no-relative", "--xml-output", "--enc-opt",
                               "--add-progress", "--timeout=120", "--temp=/s", "--files-from=/s/source.txt", "/s/",
                               "--port=443", "acc@storage.test::home" + c.serverPath}))
            << c.serverPath.toStdString();
    }
}

} // namespace
