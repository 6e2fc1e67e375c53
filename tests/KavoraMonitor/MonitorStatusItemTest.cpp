// The status item where Qt's platform has no tray: published on the session
// bus when a tray watcher runs there, a plain window when none does.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/StatusItem/DBusMenuExporter.h"
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/StatusItem/KVStatusItem.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Asks for the property with a D-Bus Get instead of calling the item, so the tests compare what a
// tray would receive. The value comes back wrapped in a QDBusVariant and is unwrapped here. A
// reply without arguments gives an invalid QVariant, whose text is empty, so the comparison in the
// caller fails instead of crashing.
QVariant itemProperty(const QString &service, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    return reply.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

} // namespace

// A tray watcher of the test on the session bus, keeping the items that
// register with it.
class WatcherOnTheBus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    // Kept in order of arrival; the tests take the first entry as the service name to query.
    QStringList registered;
public slots:
    // Q_SCRIPTABLE is needed because the object is registered with ExportScriptableSlots. Without
    // it the slot would not be exported and an item's call would find no such method.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }
};

// What a tray sends as the user opens the menu, and how many openings the
// menu hears (each reads the recent items and the sync details once). Trays
// differ: some ask AboutToShow and then tell "opened", some tell "opened"
// alone, some only ask; a submenu's asking is no opening of the menu.
TEST(MonitorStatusItem, EachOpeningOfTheMenuIsHeardOnce)
{
    // An "opened" that follows an "ask" belongs to the same opening. In "ask", "opened", "opened"
    // the ask counts one, the first "opened" adds nothing and the second stands alone, which makes
    // 2. A repeated "ask" with nothing between counts each time.
    const struct
    {
        const char *row;
        QStringList calls; // "ask", "ask <id>", "opened", "closed"
        int openings;
    } cases[] = {
        {"asked, then told opened", {"ask", "opened", "closed"}, 1},
        {"twice so", {"ask", "opened", "closed", "ask", "opened", "closed"}, 2},
        {"told opened alone", {"opened", "closed", "opened"}, 2},
        {"asked alone", {"ask", "ask"}, 2},
        {"asked and not closed, then told opened alone", {"ask", "opened", "opened"}, 2},
        {"its submenu asked", {"ask", "opened", "ask 1"}, 1},
    };
    for (const auto &c : cases) {
        QObject published;
        QMenu menu;
        menu.addMenu(QStringLiteral("Devar Ereze"))->addAction(QStringLiteral("Stop sync"));
        DBusMenuExporter exporter(&published, &menu);
        KVDBusMenuLayoutItem layout;
        // A depth of -1 asks for the whole tree. Ids are given out while the layout is built, so
        // this has to come before the "ask 1" case can name the submenu.
        exporter.GetLayout(0, -1, {}, layout); // the submenu takes id 1
        int heard = 0;
        // Connected only after the layout was read, so the count holds nothing but what the calls
        // below cause.
        QObject::connect(&menu, &QMenu::aboutToShow, [&heard] { ++heard; });
        for (const QString &call : c.calls) {
            // For a plain "ask" the section after the space is empty and toInt gives 0, the root
            // menu; "ask 1" gives 1. Other words go to Event unchanged, as the event name.
            if (call.startsWith(QLatin1String("ask")))
                exporter.AboutToShow(call.section(QLatin1Char(' '), 1).toInt());
            else
                exporter.Event(0, call, QDBusVariant(QString()), 0);
        }
        EXPECT_EQ(heard, c.openings) << c.row;
    }
}

// Every image at the sizes bars use, side by side for a look: each sync
// frame differs from the one before it, so the item is seen to move.
TEST(MonitorStatusItem, EachSyncFrameDiffersFromTheOneBefore)
{
    // Relies on Sync5 being the last glyph and on the values running from 0 without gaps, since
    // the loop casts plain numbers to Glyph. A glyph added after Sync5 would not be drawn.
    const int count = int(KVMonitorIcons::Glyph::Sync5) + 1;
    // Each image of 32 pixels sits in a cell of 36 with a margin of 2, one column for each glyph
    // and one row for each look.
    QImage sheet(count * 36, 3 * 36, QImage::Format_ARGB32);
    sheet.fill(QColor(230, 230, 230));
    QPainter painter(&sheet);
    // The pair is passed on as the last two arguments of icon(); the second flag also chooses the
    // dark ground behind the row.
    const QList<QPair<bool, bool>> looks = {{false, false}, {true, false}, {true, true}};
    for (int row = 0; row < looks.size(); ++row) {
        // Only the third look has the flag, so the dark band starts at y = 72 and the rows above
        // keep the light fill.
        if (looks.at(row).second)
            painter.fillRect(0, row * 36, sheet.width(), 36, QColor(40, 40, 40));
        QImage previous;
        for (int glyph = 0; glyph < count; ++glyph) {
            const QImage image = KVMonitorIcons::icon(KVMonitorIcons::Glyph(glyph), looks.at(row).first, looks.at(row).second)
                                     .pixmap(32, 32)
                                     .toImage();
            painter.drawImage(glyph * 36 + 2, row * 36 + 2, image);
            // The first comparison is the glyph after Sync1 against Sync1. Glyphs before that are
            // drawn but not compared, and neither is the step from the last frame back to the
            // first.
            if (glyph > int(KVMonitorIcons::Glyph::Sync1))
                EXPECT_NE(image, previous) << "frame " << glyph;
            previous = image;
        }
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("monitor-icons.png"))));
}

TEST(MonitorStatusItem, WithoutATrayOrAWatcherTheItemIsAPlainWindow)
{
    // The connection is tested first because without one there is no bus interface to ask. Having
    // no bus at all also means no watcher, so the test still runs then.
    if (QDBusConnection::sessionBus().isConnected()
        && QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
        GTEST_SKIP() << "a tray watcher runs on this bus";
    QMenu menu;
    menu.addAction(QStringLiteral("Backup Now"));
    KVStatusItem item(&menu);
    // Fatal, since the rest works on the window, which exists only for this kind.
    ASSERT_EQ(item.kind(), KVStatusItem::Kind::Window);
    item.setIcon(QStringLiteral("kavora-monitor-paused"), KVMonitorIcons::icon(KVMonitorIcons::Glyph::Paused, false, false));
    item.setToolTip(QStringLiteral("Your scheduled job is paused."));
    QWidget *window = item.window();
    ASSERT_NE(window, nullptr);
    // A plain window has no tray to show a tool tip, so the same text appears in a label, with the
    // icon beside it.
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("statusText"))->text(), QStringLiteral("Your scheduled job is paused."));
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("statusIcon"))->pixmap().isNull());
    window->adjustSize();
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QStringLiteral("monitor-status-item-window.png"))));
}

TEST(MonitorStatusItem, AWatcherThatComesLaterTakesTheItemOverFromTheWindow)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Here a missing bus skips the test too, as the test has to register a watcher of its own.
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
        GTEST_SKIP() << "no session bus, or a tray watcher runs on it already";
    QMenu menu;
    KVStatusItem item(&menu);
    ASSERT_EQ(item.kind(), KVStatusItem::Kind::Window);
    item.setToolTip(QStringLiteral("Kavora"));
    // A job failed while the window stood in.
    item.setAttention(true);
    WatcherOnTheBus watcher;
    // The object is exported before the name is claimed. The name is what the item waits for, and
    // its call must already find the object at this path.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    // The registration arrives through the event loop, so it has to be waited for. EXPECT keeps
    // the test going on failure, which lets the name be released at the end; hence the check for
    // an empty list below.
    EXPECT_TRUE(spinUntil([&] { return !watcher.registered.isEmpty(); }));
    EXPECT_EQ(item.kind(), KVStatusItem::Kind::Bus);
    EXPECT_EQ(item.window(), nullptr);
    if (!watcher.registered.isEmpty()) {
        const QVariant tip = itemProperty(watcher.registered.first(), QStringLiteral("Title"));
        // The title is not the tool tip set above, which was "Kavora".
        EXPECT_EQ(tip.toString(), QStringLiteral("MonitorTest"));
        // The attention was set while the item was still a window, so this shows that the state is
        // carried over to the bus.
        EXPECT_EQ(itemProperty(watcher.registered.first(), QStringLiteral("Status")).toString(), QStringLiteral("NeedsAttention"));
    }
    // Released so that later tests on this connection do not find a watcher still registered.
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

// The watcher is there before the item is made, so the item must choose the bus at once and never
// stand in as a window.
TEST(MonitorStatusItem, WithAWatcherTheItemIsPublishedOnTheBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    WatcherOnTheBus watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    {
        // The menu and the item live in an inner block, so both are gone before the watcher's name
        // is released and the item never sees its watcher leave.
        QMenu menu;
        KVStatusItem item(&menu);
        ASSERT_EQ(item.kind(), KVStatusItem::Kind::Bus);
        ASSERT_TRUE(spinUntil([&] { return !watcher.registered.isEmpty(); }));
        const QString service = watcher.registered.first();
        // The name carries the process id and a number: process 4321 would register
        // org.kde.StatusNotifierItem-4321-1.
        EXPECT_EQ(service, QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
        item.setIcon(QStringLiteral("kavora-monitor-upgrade"), KVMonitorIcons::icon(KVMonitorIcons::Glyph::Upgrade, true, true));
        item.setAttention(true);
        // The values are read back over the bus after the setters ran, so they show the item's
        // present state and not the one it registered with.
        EXPECT_EQ(itemProperty(service, QStringLiteral("IconName")).toString(), QStringLiteral("kavora-monitor-upgrade"));
        EXPECT_EQ(itemProperty(service, QStringLiteral("Status")).toString(), QStringLiteral("NeedsAttention"));
        EXPECT_EQ(itemProperty(service, QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    }
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

#include "MonitorStatusItemTest.moc"
