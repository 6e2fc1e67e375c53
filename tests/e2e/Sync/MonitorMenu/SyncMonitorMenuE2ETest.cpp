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
    other.start();
    other.write(QStringLiteral("Docs/plan.txt"), "plan");
    other.write(QStringLiteral("old notes.txt"), "old");
    ASSERT_TRUE(waitFor([&] {
        return computer.tree().value(QStringLiteral("Docs/plan.txt")) == "plan" && computer.tree().value(QStringLiteral("old notes.txt")) == "old";
    }, kSyncMs)) << computer.trace().right(3000).toStdString();
    computer.write(QStringLiteral("mine.txt"), "mine");
    ASSERT_TRUE(waitFor([&] { return other.tree().value(QStringLiteral("mine.txt")) == "mine"; }, kSyncMs));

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
