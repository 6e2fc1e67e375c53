// A storage-tool run of the scheduler's side tasks (cleanups, the upload
// rate check) for a profile, whose work folder is hers.
#include "KavoraDaemon/Scheduler/KavoraStorageToolRun.h"
#include "tests/Support/RetriedToolRun.h"

#include <gtest/gtest.h>

// A run the network failed goes again on the other port, from an argument
// file written anew with the profile's rights: a folder she made
// unwritable during the run is not written for her, and the first failure
// stands.
TEST(StorageToolRun, ANetworkFailureRetriesFromAnArgumentFileTheProfileWrites)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    struct Case
    {
        const char *what;
        bool folderLockedByTheTool;
        QStringList runs;
        bool failed;
    };
    const Case cases[] = {
        {"the retry", false, {"65534 --port=443", "65534 --port=4437"}, false},
        {"a folder the profile locked", true, {"65534 --port=443"}, true},
    };
    for (const Case &c : cases) {
        TempRoot root;
        const RetriedToolRun run(root, QStringLiteral("home/ann/cleanup"));
        root.writeFile(QStringLiteral("home/ann/cleanup/work/.keep"), "");
        run.handOver(c.folderLockedByTheTool);
        QString error;
        KavoraStorageToolRun::run(run.tool(),
                                  {QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                   QStringLiteral("acc@storage.test::home/")},
                                  run.folderPath() + QStringLiteral("/work/ArgData.txt"), QStringLiteral("ann"),
                                  {{QStringLiteral("serverName"), QStringLiteral("storage.test")}}, &error);
        EXPECT_EQ(run.runs(), c.runs) << c.what;
        EXPECT_EQ(error.contains(QLatin1String("io timeout after")), c.failed) << c.what << ": " << qPrintable(error);
        EXPECT_EQ(run.ownerOf(QStringLiteral("work/ArgData.txt")), 65534) << c.what;
    }
}
