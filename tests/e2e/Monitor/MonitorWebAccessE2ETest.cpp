// The monitor's web-access switch beside the real daemon and the
// dashboard stand-in's WebSocket flow: switching it off removes the
// keep-alive marker and the daemon closes the account's dashboard channel
// and tells the dashboard; switching it on again brings the channel back.
#include "KavoraMonitorController.h"
#include "PropertyList.h"
#include "SpinUntil.h"
#include "WebSocketDashboardFixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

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

} // namespace
