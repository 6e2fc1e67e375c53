// The monitor's notes against a notice server on the test's session bus.
#include "KavoraMonitor/Shell/KVMonitorNotices.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Plays the desktop's notification service on the session bus and checks what KVMonitorNotices
// sends to it and does with its answers. A call to show() arrives here as Notify, which records
// the note and returns an id; the tests then send the desktop's signals, ActionInvoked and
// NotificationClosed, with that id. Ids follow from the number of notes recorded, so a test can
// name one without asking for it. Folders opened by a click end up in UrlCatcher instead of a file
// manager.
class NoticeServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note
    {
        QString title;
        QString body;
        QStringList actions;
        int timeout;
    };
    QList<Note> notes;

public slots:
    // Q_SCRIPTABLE is what puts this slot on the bus, since the object is registered with
    // ExportScriptableSlots. The parameter types form the D-Bus signature that callers must match,
    // so the unused ones stay, without names.
    Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &, const QString &title, const QString &body,
                             const QStringList &actions, const QVariantMap &, int timeout)
    {
        notes.append({title, body, actions, timeout});
        // Counted after the append: the first note gets 1 + 40 = 41, the next 42, then 43. The
        // tests have these ids written in, so a change here must be made there too.
        return uint(notes.size() + 40);
    }
};

// QDesktopServices calls its handler by slot name, so open must stay a slot that takes one QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// A notice server on the test's session bus for the length of a test.
class MonitorNotices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.isConnected())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        // The object is registered before the name, so whoever sees the service on the bus also
        // finds the object behind it.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportScriptableSlots));
        // Fails if another notification service already owns the name, which is why the tests want
        // a bus of their own.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    void TearDown() override
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    // sessionBus() is one connection shared by the whole process, so what SetUp registers on it
    // would outlast the fixture if TearDown did not take it back.
    QDBusConnection bus = QDBusConnection::sessionBus();
    NoticeServer server;
};

} // namespace

TEST_F(MonitorNotices, ANoteAboutAFileOpensItsFolderWhenClickedAndQuotaNotesStayLonger)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    {
        KVMonitorNotices notices;
        notices.show(QStringLiteral("KavoraSync"), QStringLiteral("a.txt was added"), QStringLiteral("/home/alice/Devar Ereze/docs"));
        // Without a folder there is no "default" action; this text about the quota gets "upgrade"
        // instead, and ten minutes on show rather than ten seconds.
        notices.show(QStringLiteral("KavoraSync"), QStringLiteral("You have exceeded the allocated quota"));
        ASSERT_TRUE(spinUntil([&] { return server.notes.size() == 2; }));
        EXPECT_EQ(server.notes.at(0).actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        EXPECT_EQ(server.notes.at(0).timeout, 10000);
        EXPECT_EQ(server.notes.at(1).actions, (QStringList{QStringLiteral("upgrade"), QStringLiteral("Upgrade")}));
        EXPECT_EQ(server.notes.at(1).timeout, 600000);
        // The desktop says the first note was clicked (its id is 41).
        spinUntil([] { return false; }, 100);
        // The wait above gives the reply with id 41 time to reach notices, which can tell whose
        // click this is only once it has the id.
        QDBusMessage clicked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("ActionInvoked"));
        clicked << uint(41) << QStringLiteral("default");
        ASSERT_TRUE(bus.send(clicked));
        ASSERT_TRUE(spinUntil([&] { return !catcher.opened.isEmpty(); }));
        EXPECT_EQ(catcher.opened.first().toLocalFile(), QStringLiteral("/home/alice/Devar Ereze/docs"));
        // The quota note (id 42) opens nothing.
        QDBusMessage other = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("ActionInvoked"));
        other << uint(42) << QStringLiteral("default");
        bus.send(other);
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(catcher.opened.size(), 1);
        // Its upgrade action asks for the account's upgrade page; another
        // note's does nothing.
        int upgrades = 0;
        QObject::connect(&notices, &KVMonitorNotices::upgradeRequested, [&upgrades] { ++upgrades; });
        // Both notes get the same action, but only 42 was shown with it, so upgrades must end at
        // 1.
        for (const uint id : {41u, 42u}) {
            QDBusMessage upgrade = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                              QStringLiteral("org.freedesktop.Notifications"),
                                                              QStringLiteral("ActionInvoked"));
            upgrade << id << QStringLiteral("upgrade");
            bus.send(upgrade);
        }
        ASSERT_TRUE(spinUntil([&] { return upgrades > 0; }));
        // The count is already above zero here; the extra wait gives a wrongly counted second
        // signal time to show up.
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(upgrades, 1);
    }
    // The handler is global and points at catcher, a local object, so it is removed before catcher
    // goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// The sync engine repeats its note while its state lasts: the note on show
// is not shown again, another note or the first one's closing lets it come
// back.
TEST_F(MonitorNotices, TheNoteOnShowIsNotShownAgainUntilItGoes)
{
    {
        KVMonitorNotices notices;
        const QString quota = QStringLiteral("You have exceeded the allocated quota");
        notices.show(QStringLiteral("KavoraSync"), quota);
        notices.show(QStringLiteral("KavoraSync"), quota);
        ASSERT_TRUE(spinUntil([&] { return server.notes.size() == 1; }));
        notices.show(QStringLiteral("KavoraSync"), quota);
        notices.show(QStringLiteral("KavoraSync"), QStringLiteral("Sync is paused"));
        notices.show(QStringLiteral("KavoraSync"), quota);
        ASSERT_TRUE(spinUntil([&] { return server.notes.size() == 3; }));
        // Also proves that the early repeats were dropped: had one been sent, the second note
        // would be the quota text again and not this one.
        EXPECT_EQ(server.notes.at(1).body, QStringLiteral("Sync is paused"));
        EXPECT_EQ(server.notes.at(2).body, quota);

        // The desktop closed the quota note (id 43): it may come again. The
        // closing is told until the monitor has the note's id and takes it.
        QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        closed << uint(43) << uint(2);
        // The condition itself sends and shows on each try. Until the closing is taken, show() is
        // dropped as a repeat and the count stays at 3; the first one after it makes 4 and ends
        // the wait.
        ASSERT_TRUE(spinUntil([&] {
            bus.send(closed);
            notices.show(QStringLiteral("KavoraSync"), quota);
            return server.notes.size() == 4;
        }));
        EXPECT_EQ(server.notes.at(3).body, quota);
    }
}

#include "MonitorNoticesTest.moc"
