// How the stand-in storage tool reads its command line and where it writes.
#include "tests/StandIns/StovaHarness.h"

#include <gtest/gtest.h>

namespace {

class StovaCommandLineTest : public ::testing::Test
{
protected:
    StovaHarness h;
};

TEST_F(StovaCommandLineTest, LeadingOwnPathAndEmptySecretArgumentAreSkipped)
{
    const QString file = h.write(QStringLiteral("src/My Docs/a b.txt"), "spaced");
    const QString arguments = h.writeList(QStringLiteral("ArgData.txt"),
                                          {QStringLiteral("--xml-output"), file, QStringLiteral("--port=443"),
                                           StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    const StovaHarness::Run run = h.runPlain({StovaHarness::tool(), QStringLiteral("--password-file=pw1"), QString(),
                                              QStringLiteral("--utf8-cmd=") + arguments});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    const QStringList items = StovaHarness::items(run);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("fname")), QStringLiteral("a b.txt"));
    EXPECT_TRUE(run.error.isEmpty());
}

TEST_F(StovaCommandLineTest, PasswordMayBeGivenAsAFile)
{
    const QString secret = h.write(QStringLiteral("secret"), "pw1\n");
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    const StovaHarness::Run run = h.run({file, QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))},
                                        secret);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.error);
}

TEST_F(StovaCommandLineTest, UnknownOrUnsupportedOptionsAreUsageErrors)
{
    for (const QString &option : {QStringLiteral("--bogus"), QStringLiteral("--rename2")}) {
        const StovaHarness::Run run = h.run({option, StovaHarness::remote(QStringLiteral("alice"))});
        EXPECT_EQ(run.exitCode, 1) << qPrintable(option);
        EXPECT_TRUE(run.error.contains(QStringLiteral("syntax or usage error"))) << qPrintable(run.error);
    }
}

TEST_F(StovaCommandLineTest, ErrorFileIsCreatedEmptyOnSuccess)
{
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    const StovaHarness::Run run = h.run({file, QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errorFileExists);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.output.value(0), QStringLiteral("connection established"));
}

} // namespace
