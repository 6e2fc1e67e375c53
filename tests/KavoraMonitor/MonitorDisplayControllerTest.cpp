// The monitor's notice windows for backups and the sync engine: one window
// at a time, its buttons passed on, and the session logs newest first.
#include "KavoraMonitor/Shell/DisplayController.h"
#include "KavoraMonitor/Shell/DisplayWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Shows notices through a DisplayController and looks at the DisplayWindow each one produces. A
// notice is a map of strings, and its message decides whether the window offers an upgrade; clicks
// on the window's buttons come out as the controller's signals. Each new notice gets a new window
// and a running close timer, and the timer's end hides the window first and deletes it later
// through the event loop. The last test checks the order of session logs without any window.
QVariantMap notice(const QString &message)
{
    return {{QStringLiteral("Title"), QStringLiteral("Devar Ereze")}, {QStringLiteral("Message"), message},
            {QStringLiteral("Subtitle1"), QStringLiteral("Account: alice")}, {QStringLiteral("UsedQuota"), QStringLiteral("45")}};
}

TEST(MonitorDisplayController, ANewReportReplacesTheWindowAndItsButtonsArePassedOn)
{
    DisplayController controller;
    int viewLogs = 0;
    int upgrade = 0;
    QObject::connect(&controller, &DisplayController::viewLogsRequested, [&] { ++viewLogs; });
    QObject::connect(&controller, &DisplayController::upgradeAccount, [&] { ++upgrade; });
    // Both notices are alike except for their message, so the text alone accounts for the upgrade
    // button being shown or not.
    const struct {
        const char *message;
        bool upgradeShown;
    } cases[] = {{"You have exceeded the allocated quota limit.", true}, {"Sync completed.", false}};
    // A QPointer turns null when its window is deleted. A new window that happened to be built at
    // the old one's address would therefore not be mistaken for the old one.
    QPointer<DisplayWindow> previous;
    for (const auto &c : cases) {
        controller.displayMessage(notice(QString::fromUtf8(c.message)));
        DisplayWindow *window = controller.displayWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_NE(window, previous.data());
        EXPECT_TRUE(controller.isCloseTimerActive());
        EXPECT_EQ(window->upgradeButton->isVisible(), c.upgradeShown) << c.message;
        EXPECT_TRUE(window->viewLogButton->isVisible());
        EXPECT_EQ(window->progressView->value(), 45);
        previous = window;
    }
    controller.displayWindow()->viewLogButton->click();
    EXPECT_EQ(viewLogs, 1);
    // The window left by the loop is the one for "Sync completed.", which offers no upgrade, so a
    // quota notice has to be shown again before that button is clicked.
    controller.displayMessage(notice(QStringLiteral("You have exceeded the allocated quota limit.")));
    controller.displayWindow()->upgradeButton->click();
    EXPECT_EQ(upgrade, 1);
    controller.close();
    EXPECT_FALSE(controller.isCloseTimerActive());
}

// The close timer's end hides the window at once and releases it a second
// later; the window was placed and sized by the rectangle it was built in.
TEST(MonitorDisplayController, TheWindowHidesAtTheTimerAndIsReleasedASecondLater)
{
    DisplayController controller;
    controller.displayMessage(notice(QStringLiteral("Sync completed.")));
    QPointer<DisplayWindow> window = controller.displayWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->displayController(), &controller);
    EXPECT_EQ(window->width(), DisplayWindow::kWidth);
    EXPECT_GE(window->height(), DisplayWindow::kMinimumHeight);
    EXPECT_TRUE(window->isVisible());
    // Calls the timer's handler directly, so the test need not wait for the close timer to run
    // out.
    window->myTimerFireMethod();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window) << "released only a second later";
    QElapsedTimer clock;
    clock.start();
    // No event loop is running here, and processEvents alone leaves deferred deletes in the queue,
    // so they are sent by hand. The five second limit keeps a window that is never released from
    // hanging the test.
    while (window && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(window);
    // Somewhat less than the full second, because the clock starts after the handler has returned
    // and a coarse Qt timer may fire a little early.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(controller.displayWindow(), nullptr);
}

TEST(MonitorDisplayController, SessionLogsSortNewestFirst)
{
    const QDateTime ten(QDate(2026, 12, 29), QTime(10, 0));
    const QDateTime eleven(QDate(2026, 12, 29), QTime(11, 0));
    const KVSessionLogList::Entry older{QStringLiteral("/a"), QStringLiteral("A"), ten};
    const KVSessionLogList::Entry newer{QStringLiteral("/b"), QStringLiteral("B"), eleven};
    EXPECT_TRUE(DisplayController::sortByDate(newer, older));
    EXPECT_FALSE(DisplayController::sortByDate(older, newer));
    // An entry must not sort before itself: the standard sorts need a strict order, and one that
    // answers true for equal dates makes their behaviour undefined.
    EXPECT_FALSE(DisplayController::sortByDate(older, older));
    // The older entry goes in first, so a sort that did nothing would fail the check.
    QList<KVSessionLogList::Entry> entries{older, newer};
    std::stable_sort(entries.begin(), entries.end(), DisplayController::sortByDate);
    EXPECT_EQ(entries.first().filePath, QStringLiteral("/b"));
}

} // namespace
