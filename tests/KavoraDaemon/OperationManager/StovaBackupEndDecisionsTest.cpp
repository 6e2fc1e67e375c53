#include "CommonSources/StovaLib/StovaErrorLines.h"
#include "KavoraDaemon/OperationManager/StovaOperationController.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"

#include <gtest/gtest.h>

namespace {

// The summary's cancel text names why the run was stopped; a cause the
// daemon did not mark leaves the user's own stop.
TEST(StovaBackupEndDecisions, TheCancelTextNamesTheCauseOfTheStop)
{
    struct Case
    {
        bool setChange, verifyNow, excludeModified, timer;
        const char *text;
    };
    const Case cases[] = {
        {false, false, false, false, "Backup operation cancelled by the user\n"},
        {false, true, true, false, "Backup operation cancelled by the user\n"},
        {true, false, false, false, "Backup operation cancelled since backup set is changed during on going backup\n"},
        {true, false, false, true, "Backup operation cancelled by the user\n"},
        {true, true, false, false,
         "Unable to continue the backup operation. Reason : Backup operation cancelled since user clicked on Verify Now button .\n"},
        {true, true, true, true,
         "Unable to continue the backup operation. Reason : Backup operation cancelled since user clicked on Verify Now button .\n"},
        {true, false, true, true,
         "Unable to continue the backup operation. Reason : Backup operation cancelled since exclude settings are modified.\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StovaOperationController::cancelReasonFor(c.setChange, c.verifyNow, c.excludeModified, c.timer),
                  QString::fromLatin1(c.text))
            << c.setChange << c.verifyNow << c.excludeModified << c.timer;
}

// A failed run is a partial success when its share of failed files is
// within the account's limit and the server was reachable.
TEST(StovaBackupEndDecisions, APartialSuccessNeedsFailuresWithinTheLimit)
{
    const QString unreachable = QStringLiteral("connection failed. Unable to connect to the server. Try later");
    struct Case
    {
        int failed, done;
        QString error;
        double limit;
        bool partial;
    };
    const Case cases[] = {
        {2, 98, {}, 5, true},   {5, 95, {}, 5, true},        {6, 94, {}, 5, false},     {6, 94, {}, 10, true},
        {0, 100, {}, 5, false}, {3, 97, unreachable, 5, false}, {1, 0, {}, 100, true},  {1, 0, {}, 5, false},
        {2, 98, QStringLiteral("Unexpected error"), 5, true},   {2, 98, {}, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StovaOperationController::isPartialSuccess(c.failed, c.done, c.error, c.limit), c.partial)
            << c.failed << "/" << c.done << " limit " << c.limit << " " << c.error.toStdString();
}

// FAT32 holds files up to 4 GiB - 1 bytes: a file of 4 GiB could not be
// written there and is skipped with the larger ones.
TEST(StovaBackupEndDecisions, AFat32DriveTakesFilesBelowFourGiB)
{
    EXPECT_FALSE(StovaOperationManager::isTooLargeForFat(0));
    EXPECT_FALSE(StovaOperationManager::isTooLargeForFat(4294967295ULL));
    EXPECT_TRUE(StovaOperationManager::isTooLargeForFat(4294967296ULL));
    EXPECT_TRUE(StovaOperationManager::isTooLargeForFat(4294967297ULL));
}

// Files gone before the tool reached them leave the run's totals; other
// failures stay failures.
TEST(StovaBackupEndDecisions, MissingFileReasonsAreTold)
{
    const std::pair<const char *, bool> cases[] = {
        {"Reason: No such file or directory (2)", true},
        {"Reason: Path not Found", true},
        {"Reason: File name too long", true},
        {"Reason: permission denied", false},
        {"Reason: error in file write", false},
        {"Reason: Directory not empty", false},
    };
    for (const auto &[reason, missing] : cases)
        EXPECT_EQ(StovaErrorLines::isMissingFileReason(QString::fromLatin1(reason)), missing) << reason;
}

} // namespace
