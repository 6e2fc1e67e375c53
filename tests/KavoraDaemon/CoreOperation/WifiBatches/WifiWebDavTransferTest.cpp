// The uploads of a backup's small files to the product's own Wi-Fi device:
// every report handed over is dealt with, so that the transfer ends.
#include "KavoraDaemon/CoreOperation/KavoraWifiWebDavTransferManager.h"
#include "tests/Support/SpinUntil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A report without the staged file's folder or name cannot be uploaded: it
// fails, and the transfer still completes (the backup waits for that).
TEST(WifiWebDavTransferTest, AReportNamingNoStagedFileFailsAndTheTransferEnds)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    KavoraWifiWebDavTransferManager transfer;
    transfer.initialize(root.filePath(QStringLiteral("user")), root.filePath(QStringLiteral("device/desk")));
    KavoraCoreOperationProgressModel unnamed;
    unnamed.filename = QStringLiteral("/home/alice/a.txt");
    KavoraCoreOperationProgressModel nameless = unnamed;
    nameless.folderID = QStringLiteral("F1");

    transfer.engineDidRecieveProgressForFileData(unnamed, {});
    transfer.engineDidRecieveProgressForFileData(nameless, {});
    EXPECT_TRUE(spinUntil([&] { return transfer.filesFailedTransfer() == 2; }, 20000));
    EXPECT_EQ(transfer.filesConsideredForTransfer(), 2u);
    EXPECT_EQ(transfer.filesCompletedTransfer(), 0u);
    EXPECT_TRUE(transfer.didCompleteTransfer());
}

} // namespace
