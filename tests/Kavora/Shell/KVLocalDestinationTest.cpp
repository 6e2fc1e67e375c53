// The shell's keeper of the local destination has the daemon record the
// drive only for a storage-service account: an older server's account
// decides its online folder from its own root listing, and a recorded
// drive must not give it one.
#include "Kavora/Shell/KVLocalDestination.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

TEST(KVLocalDestinationRecords, OnlyAStorageServiceAccountHasItsDriveRecorded)
{
    for (const bool storageAccount : {false, true}) {
        SCOPED_TRACE(storageAccount ? "storage-service account" : "older server's account");
        QList<QVariantMap> sent;
        bool linked = false;
        KVLocalDestination keeper(QStringLiteral("acc"), false, storageAccount, nullptr,
                                  [&sent](const QVariantMap &message) { sent << message; }, [&linked] { return linked; });
        // While the link is down nothing goes: it would wait in the link and
        // go again with the record at its return.
        keeper.recordLocalBackupPath(QStringLiteral("/media/acc/Stick/"));
        EXPECT_TRUE(sent.isEmpty()) << "recorded while the link was down";
        linked = true;
        keeper.linkConnected();
        keeper.recordLocalBackupPath(QStringLiteral("/media/acc/Stick/"));
        if (!storageAccount) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1) << "no destination, nothing to record at link-up";
        EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("ComputerName"));
        const QVariantMap data = sent.first().value(QStringLiteral("data")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("Action")).toString(), QStringLiteral("LocalBackupPath"));
        EXPECT_EQ(data.value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Stick"));
    }
}

} // namespace
