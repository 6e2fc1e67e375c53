#include "KavoraBandwidthThrottle.h"
#include "KavoraCoreOperationEnginesController.h"
#include "PropertyList.h"
#include "QtPrinters.h"
#include "TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class BandwidthThrottleTest : public ::testing::Test
{
protected:
    BandwidthThrottleTest()
    {
        QDir().mkpath(root.filePath(QStringLiteral("op")));
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
        throttle.setBandwidthThrottleEngineFilePath(root.filePath(QStringLiteral("op/TRThrottle")));
        throttle.setUserName(QStringLiteral("alice"));
        throttle.setProfileHomeFolder(root.filePath(QStringLiteral("home/tester")));
    }

    void setPreferences(const QVariantMap &preferences) const
    {
        PropertyList::writeFile(KavoraBandwidthThrottle::daemonPreferencePath(), preferences);
    }

    void setIdle(bool idle) const
    {
        if (idle)
            root.writeFile(QStringLiteral("var/lib/kavora/SystemIdleState"), "");
        else
            QFile::remove(KavoraBandwidthThrottle::idleMarkerPath());
    }

    QString fileValue() const
    {
        QFile file(throttle.bandwidthThrottleEngineFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }

    TempRoot root;
    KavoraBandwidthThrottle throttle;
};

TEST_F(BandwidthThrottleTest, EnabledThrottleFollowsTheIdleState)
{
    setPreferences({{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 40},
                    {"BandwidthThrottleAutoPauseKey", 70}, {"BandwidthThrottleKey", 90}});
    setIdle(true);
    throttle.inititalizeBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("40"));
    EXPECT_EQ(throttle.throttleDictionary().value("throttleKey").toString(), QStringLiteral("BandwidthThrottleForIdleKey"));
    setIdle(false);
    throttle.resetBandwidthThrottle(0);
    EXPECT_EQ(fileValue(), QStringLiteral("70"));
    EXPECT_EQ(throttle.throttleDictionary().value("throttleKey").toString(), QStringLiteral("BandwidthThrottleAutoPauseKey"));
}

TEST_F(BandwidthThrottleTest, DisabledThrottleUsesThePlainSettingAndDefaults)
{
    throttle.inititalizeBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("100"));
    setPreferences({{"BandwidthThrottleKey", 60}, {"BandwidthThrottleForIdleKey", 40}});
    setIdle(true);
    throttle.resetBandwidthThrottle(0);
    EXPECT_EQ(fileValue(), QStringLiteral("60"));
}

TEST_F(BandwidthThrottleTest, AccountEntryWinsAndOtherAccountsAreIgnored)
{
    setPreferences({{"bob", QVariantMap{{"BandwidthThrottleKey", 10}}}, {"BandwidthThrottleKey", 55}});
    EXPECT_EQ(throttle.getBandwidthThrottleVale(), QStringLiteral("55"));
    setPreferences({{"alice", QVariantMap{{"BandwidthThrottleKey", 25}}}, {"BandwidthThrottleKey", 55}});
    EXPECT_EQ(throttle.getBandwidthThrottleVale(), QStringLiteral("25"));
}

TEST_F(BandwidthThrottleTest, PauseHoldsMinusOneUntilResume)
{
    setPreferences({{"BandwidthThrottleKey", 60}});
    throttle.inititalizeBandwidthThrottle();
    throttle.pauseBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("-1"));
    throttle.resetBandwidthThrottle(1); // a settings change while paused
    EXPECT_EQ(fileValue(), QStringLiteral("-1"));
    throttle.resetBandwidthThrottle(0); // resumed
    EXPECT_EQ(fileValue(), QStringLiteral("60"));
}

TEST_F(BandwidthThrottleTest, UploadRateOptionOnlyFromANonEmptyFile)
{
    EXPECT_FALSE(throttle.getBandwidthUploadRateValue().has_value());
    const QString path = throttle.uploadRateFilePath();
    if (path.isEmpty())
        GTEST_SKIP() << "the path registry has no BandwidthRate entry";
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(throttle.getBandwidthUploadRateValue().has_value());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("512");
    file.close();
    EXPECT_EQ(throttle.getBandwidthUploadRateValue().value_or(QString()), QStringLiteral("--bwrate=512"));
}

TEST_F(BandwidthThrottleTest, RsyncLimitForEnginesStartedLater)
{
    KavoraCoreOperationEnginesController pool;
    pool.setEngineArguments({{QStringLiteral("MCluPath"), QStringLiteral("tool")}});
    setPreferences({{"BandwidthThrottleKey", 50}});
    throttle.inititalizeBandwidthThrottle();
    throttle.SetLatestBandwidthThrottleValueForRsync(pool);
    EXPECT_EQ(pool.engineArguments().value(QStringLiteral("Mbwlimit")), QStringLiteral("--bwlimit=16383"));
    EXPECT_EQ(pool.engineArguments().value(QStringLiteral("MCluPath")), QStringLiteral("tool"));
}

} // namespace
