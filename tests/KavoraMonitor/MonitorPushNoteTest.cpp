// The monitor's own note window: how long a note stays, what it shows, what
// a click on it does, and that notes come to it where no notice server runs.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/PushNote/DisplayController_PushNote.h"
#include "KavoraMonitor/PushNote/DisplayWindow_PushNote.h"
#include "KavoraMonitor/Shell/KVMonitorNotices.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <gtest/gtest.h>

#include "tests/Kavora/Support/OpenedUrls.h"

namespace {


const QString kQuota = QStringLiteral("You have exceeded the allocated quota limit. For further syncing you have to upgrade "
                                      "your account.");

QPoint onText(const DisplayWindow_PushNote *window)
{
    return window->messageField->geometry().center();
}

// A press of the left button on the note, where the window gets it.
void click(QWidget *window, const QPoint &at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
}

QPoint besideText()
{
    return QPoint(30, 70);
}

} // namespace

TEST(MonitorPushNote, AQuotaNoteStaysTenMinutesWithItsButtonsAndOtherNotesTenSeconds)
{
    struct Case
    {
        QString message;
        bool upgradeListened;
        int closeAfterMs;
        bool closeButton;
        bool upgradeButton;
        QString screenshot;
    };
    const QList<Case> cases = {
        {QStringLiteral("3 files were synced down"), true, 10000, false, false, QStringLiteral("push-note-plain")},
        {kQuota, true, 600000, true, true, QStringLiteral("push-note-quota")},
        // Nobody to take the user to an upgrade: no button that does nothing.
        {kQuota, false, 600000, true, false, QStringLiteral("push-note-quota-no-upgrade")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screenshot.toStdString());
        DisplayController_PushNote controller;
        int upgrades = 0;
        if (c.upgradeListened)
            QObject::connect(&controller, &DisplayController_PushNote::upgradeAccount, [&upgrades] { ++upgrades; });
        controller.displayMessage(c.message);
        DisplayWindow_PushNote *window = controller.currentWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->message(), c.message);
        EXPECT_EQ(window->messageField->toolTip(), c.message);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Devar Ereze"));
        EXPECT_EQ(DisplayController_PushNote::closeAfterMs(c.message), c.closeAfterMs);
        EXPECT_TRUE(controller.isClosePending());
        EXPECT_EQ(window->closeButton->isVisible(), c.closeButton);
        EXPECT_EQ(window->upgradeButton->isVisible(), c.upgradeButton);
        EXPECT_TRUE(saveScreenshot(window, c.screenshot));
        // A quota note ignores clicks on its body; others go.
        click(window, onText(window));
        EXPECT_EQ(window->isVisible(), c.closeButton);
        if (c.upgradeButton) {
            window->upgradeButton->click();
            EXPECT_EQ(upgrades, 1);
            EXPECT_FALSE(window->isVisible());
        }
    }
}

TEST(MonitorPushNote, TheSameNoteAgainChangesNothingAndAnotherReplacesIt)
{
    DisplayController_PushNote controller;
    controller.displayMessage(QStringLiteral("a.txt was added"));
    const QPointer<DisplayWindow_PushNote> first = controller.currentWindow();
    controller.displayMessage(QStringLiteral("a.txt was added"));
    EXPECT_EQ(controller.currentWindow(), first.data());
    EXPECT_TRUE(first->isVisible());
    controller.displayMessage(QStringLiteral("b.txt was added"));
    ASSERT_NE(controller.currentWindow(), nullptr);
    EXPECT_NE(controller.currentWindow(), first.data());
    EXPECT_EQ(controller.currentWindow()->message(), QStringLiteral("b.txt was added"));
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // Once the note is closed by a click the same text shows again.
    click(controller.currentWindow(), besideText());
    EXPECT_FALSE(controller.currentWindow()->isVisible());
    controller.displayMessage(QStringLiteral("b.txt was added"));
    EXPECT_TRUE(controller.currentWindow()->isVisible());
    controller.close();
    EXPECT_FALSE(controller.isClosePending());
    EXPECT_EQ(controller.currentWindow(), nullptr);
}

// A note names files the server listed, and a name may look like markup:
// the note and its tool tip show it as it stands, and a plain note keeps
// its tool tip as it is.
TEST(MonitorPushNote, ANameThatLooksLikeMarkupIsShownAsItStands)
{
    const struct {
        const char *what;
        QString message;
    } cases[] = {
        {"a picture of this computer's", QStringLiteral("<img src=\"file:///etc/hostname\"> was added")},
        {"a link and bold words", QStringLiteral("<a href=\"https://elsewhere.test/\"><b>Sign in again</b></a>.txt was added")},
        {"an entity", QStringLiteral("<b>R&amp;D</b> & more.txt was added")},
        {"no markup", QStringLiteral("a < b.txt was added")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DisplayController_PushNote controller;
        controller.displayMessage(c.message);
        DisplayWindow_PushNote *window = controller.currentWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->message(), c.message);
        EXPECT_EQ(window->messageField->textFormat(), Qt::PlainText);
        const QString tip = window->messageField->toolTip();
        if (Qt::mightBeRichText(tip)) {
            QTextDocument shown;
            shown.setHtml(tip);
            EXPECT_EQ(shown.toPlainText(), c.message) << "the tool tip reads the name as markup";
        } else {
            EXPECT_EQ(tip, c.message);
        }
        controller.close();
    }
}

// A note with a link opens it from its text only; one beginning "WorkSpace"
// opens the workspace from anywhere.
TEST(MonitorPushNote, ALinkedNoteOpensItsLinkFromItsText)
{
    OpenedUrls urls(QStringLiteral("file"));
    DisplayController_PushNote controller;
    controller.setWorkSpacePath(QStringLiteral("/home/alice/Devar Ereze"));
    controller.setClickableUrl(QUrl::fromLocalFile(QStringLiteral("/home/alice/Devar Ereze/docs")));
    controller.displayMessage(QStringLiteral("a.txt was added (Click to view)"));
    DisplayWindow_PushNote *window = controller.currentWindow();
    ASSERT_TRUE(window->isClickLinkPresent());
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("push-note-link")));
    click(window, besideText());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(urls.opened.isEmpty());
    click(window, onText(window));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/alice/Devar Ereze/docs"))});

    controller.setClickableUrl(QUrl());
    controller.displayMessage(QStringLiteral("WorkSpace ready (Click to view)"));
    click(controller.currentWindow(), besideText());
    EXPECT_FALSE(controller.currentWindow()->isVisible());
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened.last(), QUrl::fromLocalFile(QStringLiteral("/home/alice/Devar Ereze")));
}

// Without a notice server on the bus the note is not lost: the monitor's
// window shows it, and a click on its text opens the folder it is about.
TEST(MonitorPushNote, WithoutANoticeServerTheNoteShowsInTheMonitorsWindow)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        GTEST_SKIP() << "a notice server runs on this bus";
    OpenedUrls urls(QStringLiteral("file"));
    KVMonitorNotices notices;
    notices.show(QStringLiteral("KavoraSync"), QStringLiteral("a.txt was added"), QStringLiteral("/home/alice/Devar Ereze/docs"));
    ASSERT_TRUE(spinUntil([&] {
        const DisplayWindow_PushNote *window = notices.noteWindow().currentWindow();
        return window && window->isVisible();
    }));
    DisplayWindow_PushNote *window = notices.noteWindow().currentWindow();
    EXPECT_EQ(window->message(), QStringLiteral("a.txt was added"));
    click(window, onText(window));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/alice/Devar Ereze/docs"))});
}

