// The monitor beside the real daemon and the dashboard stand-in's
// WebSocket flow: switching web access off removes the keep-alive marker
// and the daemon closes the account's dashboard channel and tells the
// dashboard; switching it on again brings the channel back. The
// dashboard's log deletion reaches the monitor's log viewer, which takes
// the session out of the daily index with its files.
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "KavoraMonitor/Logs/ViewLogWindowController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/Support/WebSocketDashboardFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

class Monitor : public WebSocketDashboardFixture
{
protected:
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        WebSocketDashboardFixture::TearDown();
    }

    std::unique_ptr<KavoraMonitorController> monitorInProcess()
    {
        // The monitor's trace goes to alice's home, as the real monitor's does.
        qputenv("HOME", QFile::encodeName(home()));
        auto controller = std::make_unique<KavoraMonitorController>(
            KavoraMonitorController::Environment{home(), kProfile, QStringLiteral("m1"), false, false});
        controller->start();
        return controller;
    }

    // Chooses the first or second button of the switch's open question.
    static bool answer(const KavoraMonitorController &controller, const QString &name, int button)
    {
        QMessageBox *question = nullptr;
        if (!spinUntil([&] { return (question = controller.webAccessQuestion()) && question->isVisible(); }, 10000)
            || question->objectName() != name)
            return false;
        EXPECT_TRUE(saveScreenshot(question, QStringLiteral("monitor-web-access-question")));
        question->buttons().at(button)->click();
        return true;
    }

    QString keepAlive() const { return home() + QStringLiteral("/.local/share/kavora/KeepAlive"); }
    QString choice() const
    {
        return PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/WebManagement.plist")).toMap().value(kAccount).toString();
    }
    QString registeredDisable() const
    {
        return computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("dk")).toString();
    }

    const QByteArray savedHome = qgetenv("HOME");
};

TEST_F(Monitor, TheWebAccessSwitchClosesAndReopensTheAccountsDashboardChannel)
{
    startWithChannel();
    auto controller = monitorInProcess();
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagWebManagement);
    ASSERT_NE(item, nullptr);
    // A new account starts with web access on and its marker written.
    EXPECT_EQ(choice(), QStringLiteral("1"));
    EXPECT_TRUE(QFile::exists(keepAlive()));
    EXPECT_EQ(item->text(), QStringLiteral("Disable Web Access"));
    EXPECT_FALSE(item->isCheckable()) << "a storage-service account shows the switch in the title";
    EXPECT_TRUE(item->isEnabled());
    controller->ibMenu()->ensurePolished();
    controller->ibMenu()->adjustSize();
    EXPECT_TRUE(saveScreenshot(controller->ibMenu(), QStringLiteral("monitor-menu-web-access")));

    // "No" at the question changes nothing.
    item->trigger();
    ASSERT_TRUE(answer(*controller, QStringLiteral("disableWebAccessQuestion"), 1));
    EXPECT_TRUE(QFile::exists(keepAlive()));
    EXPECT_EQ(item->text(), QStringLiteral("Disable Web Access"));

    item->trigger();
    ASSERT_TRUE(answer(*controller, QStringLiteral("disableWebAccessQuestion"), 0));
    EXPECT_FALSE(QFile::exists(keepAlive()));
    EXPECT_EQ(choice(), QStringLiteral("0"));
    EXPECT_EQ(item->text(), QStringLiteral("Enable Web Access"));
    // The monitor's frames leave while this thread's events run.
    ASSERT_TRUE(spinUntil([&] { return !computer().value(QStringLiteral("connected")).toBool() && registeredDisable() == QLatin1String("1"); }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: web access off").arg(kAccount, kProfile)));
    // The periodic check keeps the choice: no marker comes back.
    controller->checkWebmanagementState();
    EXPECT_FALSE(QFile::exists(keepAlive()));

    // Switched on again: the marker, the channel and the registration.
    item->trigger();
    EXPECT_TRUE(QFile::exists(keepAlive()));
    EXPECT_EQ(choice(), QStringLiteral("1"));
    EXPECT_EQ(item->text(), QStringLiteral("Disable Web Access"));
    EXPECT_TRUE(spinUntil([&] {
        return computerCount("connections") == 2 && computer().value(QStringLiteral("connected")).toBool()
               && registeredDisable() == QLatin1String("0");
    }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
}

// A job's notice closed with its box ticked switches the account's desktop
// notices off, and the monitor has the daemon send the online and local
// schedules to the dashboard again.
TEST_F(Monitor, TheNoticeSwitchOffSendsBothSchedulesToTheDashboard)
{
    startWithChannel();
    const QString choices = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home(), kAccount});
    QDir().mkpath(QFileInfo(choices).path());
    ASSERT_TRUE(PropertyList::writeFile(choices, QVariantMap{{QStringLiteral("desktopNotfnState"), 1}}));
    giveTree(QFileInfo(choices).path());
    auto controller = monitorInProcess();
    bool linked = false;
    QObject::connect(controller->daemonLink(), &KVMonitorDaemonLink::connected, [&] { linked = true; });
    ASSERT_TRUE(spinUntil([&] { return linked; }, 30000));
    const auto scheduleRows = [&] { return computer().value(QStringLiteral("tables")).toObject().value(QStringLiteral("scheduler")).toArray(); };
    const qsizetype before = scheduleRows().size();

    KVStatusPopup *popup = controller->statusPopup();
    popup->displayDesktopNotfn(false, false, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("TotalCount"), QStringLiteral("4")},
                                              {QStringLiteral("ShowDisableOption"), true}});
    auto *box = popup->findChild<QCheckBox *>(QStringLiteral("dontshowNotificationBtn"));
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    popup->close();
    EXPECT_EQ(PropertyList::readFile(choices).toMap().value(QStringLiteral("desktopNotfnState")).toInt(), 0);
    ASSERT_TRUE(spinUntil([&] { return scheduleRows().size() >= before + 2; }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    QStringList sets;
    for (const QJsonValue &row : scheduleRows())
        sets << row.toObject().value(QStringLiteral("bksetname")).toString();
    EXPECT_TRUE(sets.contains(QStringLiteral("Default BackupSet_") + kProfile)) << sets.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(sets.contains(QStringLiteral("LocalBackupSet_") + kProfile)) << sets.join(QLatin1Char(',')).toStdString();
}

// The dashboard's "logdelete" goes through the daemon to the profile's
// monitor, whose log viewer deletes that session's record and its files,
// even while its window is closed; another session stays.
TEST_F(Monitor, TheDashboardsLogDeletionTakesTheSessionOutOfTheMonitorsLogViewer)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startWithChannel();
    ASSERT_EQ(backUp(), 0);
    // Session logs are named by their second: the next one starts in another.
    const qint64 first = QDateTime::currentSecsSinceEpoch();
    spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > first; });
    addFile(QStringLiteral("second.txt"), "a second backup", 1600000000);
    ASSERT_EQ(backUp(), 0);
    auto controller = monitorInProcess();
    bool linked = false;
    QObject::connect(controller->daemonLink(), &KVMonitorDaemonLink::connected, [&] { linked = true; });
    ASSERT_TRUE(spinUntil([&] { return linked; }, 30000));

    controller->viewSessionLog();
    ViewLogWindowController *window = controller->logWindow();
    ASSERT_NE(window, nullptr);
    QTableWidget *rows = window->logViewController()->view()->mTableView;
    ASSERT_TRUE(spinUntil([&] { return rows->rowCount() == 2; }, 10000));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-log-viewer")));
    window->close();

    openBrowser();
    const QJsonArray logs = ask(QStringLiteral("getlog"), QJsonObject(), QStringLiteral("log")).toArray();
    ASSERT_EQ(logs.size(), 2) << QJsonDocument(logs).toJson().toStdString();
    ASSERT_NE(logs.first().toObject().value(QStringLiteral("filename")), logs.last().toObject().value(QStringLiteral("filename")));
    const QString file = logs.first().toObject().value(QStringLiteral("filename")).toString();
    const QString kept = logs.last().toObject().value(QStringLiteral("filename")).toString();
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    const auto sessionFiles = [&](const QString &name) {
        int found = 0;
        for (QDirIterator it(sessions, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found += QFileInfo(it.next()).fileName().startsWith(name);
        return found;
    };
    ASSERT_GT(sessionFiles(file), 0);
    EXPECT_EQ(ask(QStringLiteral("logdelete"), QJsonObject{{QStringLiteral("filename"), file}, {QStringLiteral("operation"), QStringLiteral("Backup")}})
                  .toString(),
              QStringLiteral("success"));
    EXPECT_TRUE(spinUntil([&] { return sessionFiles(file) == 0 && !window->logViewController()->isDeleteFromWeb(); }, 30000))
        << trace("RemoteTrace.log").right(2000).toStdString();
    EXPECT_EQ(rows->rowCount(), 1);
    EXPECT_GT(sessionFiles(kept), 0);
    // The monitor ran in this process, as root: the index it rewrote is
    // given back to alice, as whose the daemon reads her files.
    giveTree(home() + QStringLiteral("/.local/state/kavora/logs"));
    const QJsonArray left = ask(QStringLiteral("getlog"), QJsonObject(), QStringLiteral("log")).toArray();
    ASSERT_EQ(left.size(), 1) << QJsonDocument(left).toJson().toStdString();
    EXPECT_EQ(left.first().toObject().value(QStringLiteral("filename")).toString(), kept);
}

} // namespace
