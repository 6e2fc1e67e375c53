// Which bandwidth value a runner's tool gets from the daemon preferences.
#include "KavoraSync/Engine/MainSyncController.h"

#include <gtest/gtest.h>

namespace {

TEST(SyncBandwidthRule, TheUploadTakesTheIdleOrAutoPauseValueOnlyWithThrottlingOn)
{
    // The three percentages differ, so the value returned shows which key was read: 50 is the
    // plain one, 80 the idle one and 25 the auto-pause one.
    const QVariantMap on{{QStringLiteral("EnableBandwidthThrottleKey"), true},
                         {QStringLiteral("BandwidthThrottleKey"), 50},
                         {QStringLiteral("BandwidthThrottleForIdleKey"), 80},
                         {QStringLiteral("BandwidthThrottleAutoPauseKey"), 25}};
    // The copy keeps the idle and auto-pause values, so the rows with throttling off show that the
    // switch decides, not a missing key.
    QVariantMap off = on;
    // Inserting under a key the map already holds replaces its value.
    off.insert(QStringLiteral("EnableBandwidthThrottleKey"), false);
    const struct
    {
        const char *row;
        QVariantMap preferences;
        // A download ignores both the switch and the idle state. The rows without a switch behave
        // as if it were off: " 30 " is then read from the plain key and comes back trimmed as
        // "30".
        bool upload, idle;
        const char *value;
    } cases[] = {
        {"throttling off: the plain value", off, true, false, "50"},
        {"throttling off, idle: still the plain value", off, true, true, "50"},
        {"throttling on, busy: the auto-pause value", on, true, false, "25"},
        {"throttling on, idle: the idle value", on, true, true, "80"},
        {"a download always takes the plain value", on, false, true, "50"},
        {"no preferences: full speed", {}, true, false, "100"},
        {"a value as text", {{QStringLiteral("BandwidthThrottleKey"), QStringLiteral(" 30 ")}}, true, false, "30"},
        {"no percentage: full speed", {{QStringLiteral("BandwidthThrottleKey"), QStringLiteral("fast")}}, true, false, "100"},
        {"a negative value never pauses", {{QStringLiteral("BandwidthThrottleKey"), -1}}, true, false, "100"},
        {"over 100: full speed", {{QStringLiteral("BandwidthThrottleKey"), 400}}, true, false, "100"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainSyncController::bandwidthThrottleValue(c.preferences, c.upload, c.idle), QLatin1String(c.value)) << c.row;
}

} // namespace

// A path the file manager or a caller names becomes a full path of the
// sync folder: one below the root stays as it is, any other is taken as
// relative to the root.
TEST(SyncFullPath, APathBelowTheRootStaysAndAnyOtherIsTakenAsRelative)
{
    // The root has no slash at its end, and the folder "Devar Ereze 2" begins with the same text.
    // A bare prefix check would take that folder for a path below the root, so the slash after the
    // root has to count too.
    const QString root = QStringLiteral("/home/alice/Devar Ereze");
    const struct
    {
        const char *row;
        QString path;
        // Passed per row because an empty root is a case of its own: the path then comes back
        // unchanged.
        QString root;
        QString full;
    } cases[] = {
        {"already full", root + QStringLiteral("/Docs/a.txt"), root, root + QStringLiteral("/Docs/a.txt")},
        {"relative with its slash", QStringLiteral("/Docs/a.txt"), root, root + QStringLiteral("/Docs/a.txt")},
        {"relative without a slash", QStringLiteral("Docs/a.txt"), root, root + QStringLiteral("/Docs/a.txt")},
        {"a folder whose name begins with the root's", QStringLiteral("/home/alice/Devar Ereze 2/a.txt"), root,
         root + QStringLiteral("/home/alice/Devar Ereze 2/a.txt")},
        {"the root itself is no path below it", root, root, root + root},
        {"no root known", QStringLiteral("/Docs/a.txt"), QString(), QStringLiteral("/Docs/a.txt")},
    };
    // EXPECT_EQ lets the loop go on after a failed row, and the row text says which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(MainSyncController::getFullPathFor(c.path, c.root), c.full) << c.row;
}
