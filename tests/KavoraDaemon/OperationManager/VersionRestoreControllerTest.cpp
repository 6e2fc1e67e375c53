/*
 * Checks how a version number is added to a file's path: 7 is padded to _TRVER007, while 1234,
 * longer than three digits, is kept whole.
 */
#include "KavoraDaemon/OperationManager/VersionRestoreController.h"

#include <gtest/gtest.h>

TEST(VersionRestoreController, VersionEntryPadsTheNumberToThreeDigits)
{
    const struct
    {
        qint64 version;
        const char *entry;
    } cases[] = {{7, "/Users/a/f.txt_TRVER007"},
                 {42, "/Users/a/f.txt_TRVER042"},
                 {123, "/Users/a/f.txt_TRVER123"},
                 {1234, "/Users/a/f.txt_TRVER1234"}};
    for (const auto &c : cases)
        EXPECT_EQ(VersionRestoreController::versionEntry(QStringLiteral("/Users/a/f.txt"), c.version), QLatin1String(c.entry));
}
