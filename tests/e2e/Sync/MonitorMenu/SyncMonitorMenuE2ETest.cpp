// Two computers of one sync account; on the first, alice's own engine and
// monitor run on her session bus beside a tray that reads the monitor's
// menu as a desktop does. What the engine synced last is what her menu
// shows, and the summary of what another computer changed reaches her
// desktop as a notice.
#include "tests/e2e/Monitor/MonitorSyncFixture.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QAction>
#include <QMenu>

namespace {

// The entries of the submenu that follows the entry with that label, in
// order; none when the entry is hidden or missing.
QList<TrayMenuEntry> submenuOf(const QList<TrayMenuEntry> &entries, const QString &label)
{
    QList<TrayMenuEntry> below;
    for (qsizetype at = 0; at < entries.size(); ++at) {
        if (entries.at(at).label != label || !entries.at(at).visible)
            continue;
        for (qsizetype next = at + 1; next < entries.size() && entries.at(next).depth > entries.at(at).depth; ++next) {
            if (entries.at(next).depth == entries.at(at).depth + 1)
                below.append(entries.at(next));
        }
        break;
    }
    return below;
}

// The menu entry by entry, indented by depth, for a failure's message.
QString describe(const QList<TrayMenuEntry> &entries)
{
    QString text;
    for (const TrayMenuEntry &entry : entries)
        text += QString(entry.depth * 2, QLatin1Char(' ')) + entry.label + (entry.visible ? QString() : QStringLiteral(" (hidden)"))
                + (entry.enabled ? QString() : QStringLiteral(" (disabled)")) + QLatin1Char('\n');
    return text;
}

// An engine's trace without the lines every pass repeats, for a failure's
// message.
std::string withoutRepeats(const QByteArray &trace)
{
    QByteArrayList kept;
    for (const QByteArray &line : trace.split('\n')) {
        if (!line.contains("writing to downloads commented") && !line.contains("listingDataProcessedComplete"))
            kept.append(line);
    }
    return kept.join('\n').right(12000).toStdString();
}

QStringList labelsOf(const QList<TrayMenuEntry> &entries)
{
    QStringList labels;
    for (const TrayMenuEntry &entry : entries)
        labels.append(entry.label);
    return labels;
}

} // namespace

class SyncE2E : public MonitorSync
{
protected:
    // Whether alice's desktop was told this text by the engine's notice.
    bool noticed(const QString &body)
    {
        return waitFor([&] {
            const QList<RecordedNotice> notices = bus.notices();
            return std::any_of(notices.cbegin(), notices.cend(), [&](const RecordedNotice &notice) { return notice.body == body; });
        }, kSyncMs);
    }

    QString told()
    {
        QStringList bodies;
        for (const RecordedNotice &notice : bus.notices())
            bodies.append(notice.title + QStringLiteral(": ") + notice.body);
        return bodies.join(QLatin1Char('\n'));
    }

    // The recent items as alice opens the "Devar Ereze" submenu and then
    // its list of recently modified items.
    QList<TrayMenuEntry> recentItems() const
    {
        const QList<TrayMenuEntry> entries = tray.menu({QStringLiteral("Devar Ereze"), QStringLiteral("Recently modified items")});
        return submenuOf(entries, QStringLiteral("Recently modified items"));
    }

    SyncComputer other{QStringLiteral("B"), account.config()};
};

// B makes two files; one is deleted there, the other renamed; alice renames
// a file of her own. Her engine follows each change, her desktop hears the
// summary of each of B's, and her menu lists the last five synced items,
// newest first: a deleted file's item reveals nothing.
TEST_F(SyncE2E, TheMonitorsMenuListsTheLastSyncedFilesAndTheOtherComputersChangesAreSummedUpInANotice)
{
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
    ASSERT_TRUE(waitFor([&] { return !tray.items().isEmpty(); }));
    other.openWhatItMakes();
    other.start();
    other.write(QStringLiteral("Docs/plan.txt"), "plan");
    other.write(QStringLiteral("old notes.txt"), "old");
    ASSERT_TRUE(waitFor([&] {
        return computer.tree().value(QStringLiteral("Docs/plan.txt")) == "plan" && computer.tree().value(QStringLiteral("old notes.txt")) == "old";
    }, kSyncMs)) << computer.trace().right(3000).toStdString();
    computer.write(QStringLiteral("mine.txt"), "mine");
    ASSERT_TRUE(waitFor([&] { return other.tree().value(QStringLiteral("mine.txt")) == "mine"; }, kSyncMs))
        << "alice's engine:\n" << withoutRepeats(computer.trace()) << "\n" << computer.interactiveTrace().right(3000).toStdString()
        << "\nB's engine:\n" << withoutRepeats(other.trace());

    ASSERT_TRUE(QFile::remove(other.path(QStringLiteral("old notes.txt"))));
    ASSERT_TRUE(waitFor([&] { return !computer.tree().contains(QStringLiteral("old notes.txt")); }, kSyncMs));
    EXPECT_TRUE(noticed(QStringLiteral("old notes.txt was deleted here as on the server"))) << qPrintable(told());

    ASSERT_TRUE(QFile::rename(other.path(QStringLiteral("Docs/plan.txt")), other.path(QStringLiteral("Docs/final plan.txt"))));
    ASSERT_TRUE(waitFor([&] { return computer.tree().value(QStringLiteral("Docs/final plan.txt")) == "plan"; }, kSyncMs));
    EXPECT_TRUE(noticed(QStringLiteral("plan.txt was renamed to final plan.txt"))) << qPrintable(told());

    ASSERT_TRUE(QFile::rename(computer.path(QStringLiteral("mine.txt")), computer.path(QStringLiteral("mine kept.txt"))));
    ASSERT_TRUE(waitFor([&] { return other.tree().value(QStringLiteral("mine kept.txt")) == "mine"; }, kSyncMs));
    EXPECT_FALSE(other.tree().contains(QStringLiteral("mine.txt")));

    QList<TrayMenuEntry> recent;
    ASSERT_TRUE(waitFor([&] {
        recent = recentItems();
        return recent.value(0).label == QLatin1String("mine kept.txt - Renamed");
    }, kSyncMs)) << qPrintable(describe(tray.menu({QStringLiteral("Devar Ereze"), QStringLiteral("Recently modified items")})))
                 << "\n" << readAll(computer.supportFile(QStringLiteral("syncer/RecentItems.plist"))).toStdString();
    const QStringList labels = labelsOf(recent);
    ASSERT_EQ(labels.size(), 5) << qPrintable(labels.join(QLatin1Char('|')));
    EXPECT_EQ(labels.mid(0, 4), (QStringList{QStringLiteral("mine kept.txt - Renamed"), QStringLiteral("final plan.txt - Auto Renamed"),
                                             QStringLiteral("old notes.txt - Auto Deleted"), QStringLiteral("mine.txt - Synced up")}))
        << qPrintable(labels.join(QLatin1Char('|')));
    // The two files B made came down in one set, in either order.
    EXPECT_TRUE(labels.at(4) == QLatin1String("plan.txt - Synced down") || labels.at(4) == QLatin1String("old notes.txt - Synced down"))
        << qPrintable(labels.at(4));
    for (const TrayMenuEntry &entry : std::as_const(recent))
        EXPECT_EQ(entry.enabled, !entry.label.contains(QLatin1String("Deleted"))) << qPrintable(entry.label);

    // The menu as the desktop draws it from what the monitor exports.
    QMenu drawn(QStringLiteral("Recently modified items"));
    for (const TrayMenuEntry &entry : std::as_const(recent))
        drawn.addAction(entry.label)->setEnabled(entry.enabled);
    drawn.ensurePolished();
    drawn.adjustSize();
    const QString screenshots = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    EXPECT_TRUE(drawn.grab().save(screenshots + QStringLiteral("/sync-monitor-menu-recent-items.png")));
}

namespace {

QVariantMap loggedSyncDetails(const SyncComputer &computer)
{
    return PropertyList::readFile(computer.root() + QStringLiteral("/home/alice/.local/share/kavora/Sync/LoggedSyncDetails.plist")).toMap();
}

// The entry of the "Devar Ereze" submenu with that label, as the desktop
// reads it; an entry with id 0 when there is none.
TrayMenuEntry syncEntry(const TrayWatcher &tray, const QString &label)
{
    for (const TrayMenuEntry &entry : submenuOf(tray.menu({QStringLiteral("Devar Ereze")}), QStringLiteral("Devar Ereze"))) {
        if (entry.label == label)
            return entry;
    }
    return {};
}

} // namespace

// Alice chooses "Re-initialize" in her menu: her engine rebuilds its record
// of the folder (a file in sync stays as it is, nothing goes up again) and,
// once its first listing has ended, her menu gives the item back. The
// monitor left its keep-alive marker when sync started, hers alone.
TEST_F(SyncE2E, ReInitializeFromTheMonitorsMenuRebuildsTheEnginesRecordAndTheItemComesBack)
{
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
    ASSERT_TRUE(waitFor([&] { return !tray.items().isEmpty(); }));
    const QString keepAlive = computer.root() + QStringLiteral("/home/alice/.local/share/kavora/Sync/KeepSDAlive");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(keepAlive); }, kSyncMs));
    EXPECT_EQ(QFileInfo(keepAlive).size(), 0);
    EXPECT_EQ(QFileInfo(keepAlive).ownerId(), 1000u);
    EXPECT_EQ(QFileInfo(keepAlive).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    computer.write(QStringLiteral("kept.txt"), "kept");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/kept.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "kept"; }, kSyncMs));
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    const int uploads = account.indexRows(QStringLiteral("/kept.txt"), QStringLiteral("upload"));
    ASSERT_GE(uploads, 1);
    ASSERT_TRUE(syncEntry(tray, QStringLiteral("Re-initialize")).enabled)
        << qPrintable(describe(tray.menu({QStringLiteral("Devar Ereze")})));

    ASSERT_TRUE(tray.clickWhenEnabled(QStringLiteral("Re-initialize")));
    ASSERT_TRUE(waitFor([&] { return computer.trace().contains("ReinitializeSync called for syncer"); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    // The rebuild's first listing ended: the engine told the monitor, which
    // gave the item back and took its mark away.
    ASSERT_TRUE(waitFor([&] { return computer.trace().contains("mainsyncController calling quiery main db due to reinitialize"); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] {
        return syncEntry(tray, QStringLiteral("Re-initialize")).enabled && loggedSyncDetails(computer).contains(QStringLiteral("Re-initialize"))
            && !loggedSyncDetails(computer).value(QStringLiteral("Re-initialize")).toBool();
    }, kSyncMs)) << qPrintable(describe(tray.menu({QStringLiteral("Devar Ereze")})));
    EXPECT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    EXPECT_EQ(computer.tree().value(QStringLiteral("kept.txt")), "kept");
    EXPECT_EQ(account.indexRows(QStringLiteral("/kept.txt"), QStringLiteral("upload")), uploads) << "a file in sync goes up again";
}

// The account cancelled, or its password changed on the web: the engine
// tells the monitor, which stops sync and marks the account in alice's own
// file of unlinks (the application's Devar Ereze page reads it) or of
// password changes.
struct AccountEndMark
{
    const char *name;
    QByteArray accountFields;
    QString markedIn;
    QString notMarkedIn;
};

class SyncAccountEndMarkE2E : public SyncE2E, public ::testing::WithParamInterface<AccountEndMark>
{
};

TEST_P(SyncAccountEndMarkE2E, TheMonitorStopsSyncAndMarksTheAccountInTheUsersFile)
{
    const AccountEndMark &c = GetParam();
    const QString sync = computer.root() + QStringLiteral("/home/alice/.local/share/kavora/Sync/");
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
    ASSERT_TRUE(waitFor([&] { return syncEntry(tray, QStringLiteral("Stop sync")).id != 0; }, kSyncMs)) << qPrintable(describe(tray.menu()));
    computer.write(QStringLiteral("mine.txt"), "mine");
    ASSERT_TRUE(waitFor([&] { return readAll(QDir(account.storage()).filePath(QStringLiteral("syncer/home/mine.txt"))) == "mine"; }, kSyncMs));

    account.configure({QStringLiteral("storage.test")}, c.accountFields);
    ASSERT_TRUE(waitFor([&] { return PropertyList::readFile(sync + c.markedIn).toMap().value(QStringLiteral("alice")).toBool(); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_EQ(QFileInfo(sync + c.markedIn).ownerId(), 1000u);
    EXPECT_EQ(QFileInfo(sync + c.markedIn).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(PropertyList::readFile(sync + c.notMarkedIn).toMap().value(QStringLiteral("alice")).toBool());
    // Sync is off in the monitor: its menu is gone and its state says so.
    EXPECT_TRUE(waitFor([&] { return syncEntry(tray, QStringLiteral("Stop sync")).id == 0; }, kSyncMs)) << qPrintable(describe(tray.menu()));
    const QString state = computer.root() + QStringLiteral("/home/alice/.local/share/kavora/SyncState.plist");
    EXPECT_FALSE(PropertyList::readFile(state).toMap().value(QStringLiteral("alice")).toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SyncAccountEndMarkE2E,
    ::testing::Values(AccountEndMark{"AccountCancelled", R"("status": "C")", QStringLiteral("SyncUnlink.plist"),
                                     QStringLiteral("SyncPasswordChange.plist")},
                      AccountEndMark{"PasswordChangedOnTheWeb", R"("password": "changed on the web")",
                                     QStringLiteral("SyncPasswordChange.plist"), QStringLiteral("SyncUnlink.plist")}),
    [](const ::testing::TestParamInfo<AccountEndMark> &info) { return std::string(info.param.name); });
