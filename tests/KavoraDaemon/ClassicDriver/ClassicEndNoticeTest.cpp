// The desktop notice at a classic run's end: why it did not run through,
// or its counts. An account error names the reason the user acts on.
#include "KVClassicEndNotice.h"
#include "PropertyList.h"
#include "TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(ClassicEndNotice, TheNoticeSaysWhyTheRunEnded)
{
    TempRoot root;
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    const QString folder = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/NotificationDetails.plist"),
                                        QVariantMap{{QStringLiteral("desktopNotfnState"), 1}}));

    KVClassicEndNotice::Outcome counted;
    counted.successCount = 3;
    counted.totalCount = 4;
    counted.inSyncCount = 1;
    KVClassicEndNotice::Outcome cancelled = counted;
    cancelled.cancelled = true;
    KVClassicEndNotice::Outcome refused = counted;
    refused.accountError =
        KVAccountErrors::handleCancelAccount(QStringLiteral("@ERROR: account has been cancelled"), QStringLiteral("acc"), false);
    KVClassicEndNotice::Outcome mismatch = counted;
    mismatch.accountError = KVAccountErrors::handleCancelAccount(
        QStringLiteral("@ERROR: password mismatch\n@ERROR: encryption verification failed"), QStringLiteral("acc"), false);
    const struct
    {
        const char *what;
        KVClassicEndNotice::Outcome outcome;
        QString error;
    } cases[] = {
        {"a run that went through", counted, QString()},
        {"a cancelled run", cancelled, QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled.")},
        {"an account the server no longer serves", refused,
         QStringLiteral("Unable to connect to the server.\nReason: Account 'acc' has been canceled.")},
        // A changed password is named as such, whatever else the text holds.
        {"a password that no longer matches", mismatch,
         QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch.")},
    };
    for (const auto &c : cases) {
        const QVariantMap notice = KVClassicEndNotice::details(QStringLiteral("acc"), QStringLiteral("alice"), c.outcome);
        ASSERT_FALSE(notice.isEmpty()) << c.what;
        EXPECT_EQ(notice.value(QStringLiteral("ErrorMessage")).toString(), c.error) << c.what;
        EXPECT_EQ(notice.contains(QStringLiteral("SuccessCount")), c.error.isEmpty()) << c.what;
    }
}

} // namespace
