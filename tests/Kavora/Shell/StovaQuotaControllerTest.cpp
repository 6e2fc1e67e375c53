#include "Kavora/Shell/StovaQuotaController.h"

#include <gtest/gtest.h>

using kavora::app::StovaQuotaController;

namespace {

// The failure marks are case-sensitive and a bare connection line is no
// answer.
TEST(StovaQuotaController, TellsAFailedRunByItsMarks)
{
    const struct
    {
        const char *output;
        const char *error;
        bool failed;
    } cases[] = {
        {"<item quota_used=\"1\" totalquota=\"2\"/>\n", "", false},
        {"connection established\n", "", true},
        {"connection established\n<item quota_used=\"1\"/>\n", "", false},
        {"", "@ERROR: auth failed", true},
        {"rsync error: timeout", "", true},
        {"", "socket error", true},
        {"", "Error of another case", false},
        {"", "", false},
    };
    for (const auto &each : cases)
        EXPECT_EQ(StovaQuotaController::isFailedRun(QString::fromUtf8(each.output), QString::fromUtf8(each.error)), each.failed)
            << each.output << " / " << each.error;
}

// The last values given win; an element cut after its opening part is read
// with the next line; the file-record variant keeps the used figure's
// number alone.
TEST(StovaQuotaController, ReadsTheQuotaOfTheToolsLines)
{
    const QString output = QStringLiteral("connection established\n"
                                          "<item quota_used=\"10\" totalquota=\"100\"/>\n"
                                          "<item filecount=\"7\"\n"
                                          "usedquota=\"2048 KB\" totalquota=\"4096\"/>\n");
    const QVariantMap server = StovaQuotaController::quotaResult(output, false);
    EXPECT_EQ(server.value("totalquota").toString(), "4096");
    EXPECT_EQ(server.value("usedquota").toString(), "2048 KB");
    EXPECT_EQ(server.value("filecount").toString(), "7");
    EXPECT_EQ(StovaQuotaController::quotaResult(output, true).value("usedquota").toString(), "2048");

    const QVariantMap nothing = StovaQuotaController::quotaResult(QStringLiteral("no quota here\n"), false);
    EXPECT_TRUE(nothing.value("totalquota").toString().isEmpty());
    EXPECT_TRUE(nothing.value("usedquota").toString().isEmpty());
}

} // namespace
