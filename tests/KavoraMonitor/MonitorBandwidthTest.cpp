// Which bandwidth limit the progress window shows for an account, from the
// daemon's preference file and the idle marker.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(MonitorBandwidth, TheLimitInForceFollowsTheSwitchTheIdleMarkerAndTheAccountsEntry)
{
    // The three limits differ from one another and from 100, so the expected value alone shows
    // which key was read; 100 can only stand for a limit that was not found.
    const QVariantMap limits{{QStringLiteral("BandwidthThrottleKey"), 40},
                             {QStringLiteral("BandwidthThrottleForIdleKey"), 90},
                             {QStringLiteral("BandwidthThrottleAutoPauseKey"), 20}};
    // Copies the map and adds the switch to the copy, so one case's switch does not reach the
    // next.
    const auto with = [&](bool enabled) {
        QVariantMap entry = limits;
        entry.insert(QStringLiteral("EnableBandwidthThrottleKey"), enabled);
        return entry;
    };
    struct Case
    {
        const char *name;
        QVariantMap preferences;
        bool idle;
        const char *key;
        const char *value;
    };
    // With the switch off the idle marker has no say: that case is idle and still gives 40. In the
    // last case the top level holds 40 and no switch, while the entry under "acc" has it on; not
    // idle, that gives 20.
    const QList<Case> cases = {
        {"no file", {}, false, "BandwidthThrottleKey", "100"},
        {"switch off", with(false), true, "BandwidthThrottleKey", "40"},
        {"switch on, idle", with(true), true, "BandwidthThrottleForIdleKey", "90"},
        {"switch on, in use", with(true), false, "BandwidthThrottleAutoPauseKey", "20"},
        {"switch on, limit unset", {{QStringLiteral("EnableBandwidthThrottleKey"), true}}, false, "BandwidthThrottleAutoPauseKey", "100"},
        {"the account's own entry", {{QStringLiteral("BandwidthThrottleKey"), 40}, {QStringLiteral("acc"), with(true)}}, false,
         "BandwidthThrottleAutoPauseKey", "20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A root for this case alone, so a marker or preference file from the case before cannot
        // answer here.
        AppTestEnvironment env;
        QDir().mkpath(env.root.filePath(QStringLiteral("var/lib/kavora")));
        if (!c.preferences.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")), c.preferences));
        // The marker stays empty; that it exists is what counts.
        if (c.idle) {
            QFile marker(env.root.filePath(QStringLiteral("var/lib/kavora/SystemIdleState")));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(KavoraMonitorController::getCurrentBandwidthThrottleValeKey(QStringLiteral("acc")), QLatin1String(c.key));
        EXPECT_EQ(KavoraMonitorController::getBandwidthThrottleVale(QStringLiteral("acc")), QLatin1String(c.value));
    }
}

} // namespace
