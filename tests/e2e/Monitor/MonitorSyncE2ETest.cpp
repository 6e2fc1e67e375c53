// The monitor beside the user's real sync engine: both run as alice on her
// session bus; the tray item's tool tip follows the engine's status, and the
// "Devar Ereze" menu's Pause and Resume reach the engine. The sync state the
// schedule manager shows is kept in alice's own file.
#include "tests/e2e/Monitor/MonitorSyncFixture.h"

namespace {

QString syncStatusFor(const SyncComputer &computer)
{
    return QString::fromUtf8(readAll(computer.root() + QStringLiteral("/home/alice/.local/share/kavora/alice/SyncStatusMessage.txt")));
}

} // namespace

TEST_F(MonitorSync, TheTrayFollowsTheEngineAndItsMenuPausesAndResumesIt)
{
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
    ASSERT_TRUE(waitFor([&] { return !tray.items().isEmpty(); }));
    computer.write(QStringLiteral("first.txt"), "synced");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/first.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "synced"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    EXPECT_TRUE(last.toolTipText.startsWith(QLatin1String("Backup: You have no scheduled jobs")));
    // The engine's status file can still hold the upload's state for a moment.
    EXPECT_TRUE(waitFor([&] { return syncStatusFor(computer) == QLatin1String("All files are up to date"); }, kSyncMs))
        << qPrintable(syncStatusFor(computer));

    ASSERT_TRUE(tray.clickWhenEnabled(QStringLiteral("Pause")));
    ASSERT_TRUE(tipEndsWith("\nSync: Paused")) << qPrintable(last.toolTipText);
    EXPECT_EQ(syncStatusFor(computer), QStringLiteral("Paused"));
    const QByteArray pausedTick = "Sync is paused: nothing is transferred";
    ASSERT_TRUE(waitFor([&] { return computer.trace().contains(pausedTick); }, kSyncMs));
    computer.write(QStringLiteral("while paused.txt"), "held");
    const qsizetype ticks = computer.trace().count(pausedTick);
    ASSERT_TRUE(waitFor([&] { return computer.trace().count(pausedTick) >= ticks + 2; }, kSyncMs));
    const QString held = QDir(account.storage()).filePath(QStringLiteral("syncer/home/while paused.txt"));
    EXPECT_FALSE(QFileInfo::exists(held));

    ASSERT_TRUE(tray.clickWhenEnabled(QStringLiteral("Resume")));
    EXPECT_TRUE(waitFor([&] { return readAll(held) == "held"; }, kSyncMs));
    EXPECT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
}

// The Devar Ereze folder goes away: the engine's notice reaches the
// desktop's notice server, and the monitor stops sync and drops its menu.
TEST_F(MonitorSync, AVanishedSyncFolderStopsSyncWithADesktopNotice)
{
    ASSERT_NO_FATAL_FAILURE(syncAFileThenRemoveTheFolder());
    ASSERT_TRUE(waitFor([&] {
        const QList<RecordedNotice> notices = bus.notices();
        return std::any_of(notices.cbegin(), notices.cend(), [](const RecordedNotice &notice) {
            return notice.title == QLatin1String("KavoraSync") && notice.body == QLatin1String("The Devar Ereze folder does not exist");
        });
    }, kSyncMs)) << computer.trace().right(2000).toStdString();
    const QString state = computer.root() + QStringLiteral("/home/alice/.local/share/kavora/SyncState.plist");
    EXPECT_TRUE(waitFor([&] { return !PropertyList::readFile(state).toMap().value(QStringLiteral("alice")).toBool(); }, kSyncMs));
    EXPECT_TRUE(waitFor([&] {
        const QList<TrayMenuEntry> entries = tray.menu();
        return std::none_of(entries.cbegin(), entries.cend(), [](const TrayMenuEntry &entry) {
            return entry.label == QLatin1String("Devar Ereze") && entry.visible;
        });
    }));
    EXPECT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last))
        << qPrintable(last.toolTipText);
    EXPECT_FALSE(QFileInfo::exists(computer.root() + QStringLiteral("/home/alice/.local/share/kavora/alice/SyncStatusMessage.txt")))
        << "sync stopped: the schedule manager shows no sync state";
}

// The same notice on a desktop without a notice server: the monitor shows it
// in its own window instead of losing it.
TEST_F(MonitorSync, WithoutANoticeServerTheEnginesNoticeShowsInTheMonitorsWindow)
{
    ASSERT_TRUE(bus.stopAnswering());
    ASSERT_NO_FATAL_FAILURE(syncAFileThenRemoveTheFolder());
    const QString trace = computer.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/MonitorTrace.log");
    EXPECT_TRUE(waitFor([&] {
        return readAll(trace).contains("Notice shown in the monitor's own window: The Devar Ereze folder does not exist");
    }, kSyncMs)) << readAll(trace).right(2000).toStdString();
    EXPECT_TRUE(bus.notices().isEmpty());
}

// Sync switched on by the application after the monitor started, and the
// application's quota request, relayed to the engine.
TEST_F(MonitorSync, TheApplicationSwitchesSyncOnAndItsQuotaRequestReachesTheEngine)
{
    const QString state = computer.root() + QStringLiteral("/home/alice/.local/share/kavora/SyncState.plist");
    ASSERT_TRUE(PropertyList::writeFile(state, QVariantMap{{QStringLiteral("alice"), false}}));
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
    ASSERT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last));
    const auto syncMenuShown = [&] {
        const QList<TrayMenuEntry> entries = tray.menu();
        return std::any_of(entries.cbegin(), entries.cend(), [](const TrayMenuEntry &entry) {
            return entry.label == QLatin1String("Devar Ereze") && entry.visible;
        });
    };
    EXPECT_FALSE(syncMenuShown());
    ASSERT_TRUE(post(QStringLiteral("EnableDisableSync"), {{QStringLiteral("Operation"), QStringLiteral("EnableSync")}}));
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    EXPECT_TRUE(syncMenuShown());
    EXPECT_TRUE(PropertyList::readFile(state).toMap().value(QStringLiteral("alice")).toBool());
    ASSERT_TRUE(post(QStringLiteral("RecalQuotaForSync")));
    EXPECT_TRUE(waitFor([&] { return computer.trace().contains("SyncRecalculateQuota message got"); }, kSyncMs))
        << computer.trace().right(2000).toStdString();
}
