// The Devar Ereze page beside the user's real monitor and sync engine, on
// her session bus: the page's switch turns sync on (the monitor starts the
// engine's link and the folder syncs) and off (sync stops, the files stay).
#include "KVAppUser.h"
#include "MonitorSyncFixture.h"
#include "SyncViewController.h"

#include <QLabel>
#include <QPushButton>

namespace {

class DevarEreze : public MonitorSync
{
protected:
    void SetUp() override
    {
        MonitorSync::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The page posts on the session bus of the desktop user.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        KVAppUser::set(QStringLiteral("alice"), home());
    }

    void TearDown() override
    {
        KVAppUser::set(QString(), QString());
        MonitorSync::TearDown();
    }

    QString home() const { return computer.root() + QStringLiteral("/home/alice"); }
    bool syncStateIs(bool on) const
    {
        const QVariantMap states = PropertyList::readFile(SyncViewController::syncStatePath()).toMap();
        return states.contains(QStringLiteral("alice")) && states.value(QStringLiteral("alice")).toBool() == on;
    }
};

TEST_F(DevarEreze, ThePageTurnsSyncOnAndOffThroughTheMonitor)
{
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/SyncState.plist"),
                                        QVariantMap{{QStringLiteral("alice"), false}}));
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    ASSERT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last));

    SyncViewController page(QStringLiteral("alice"));
    SyncView *view = page.view();
    view->resize(760, 420);
    page.syncClicked();
    EXPECT_EQ(page.state(), SyncViewController::Disabled);
    EXPECT_EQ(view->syncHomePathField->text(), computer.folder());
    EXPECT_EQ(view->mSyncStatusButton->text(), QStringLiteral("Enable Sync"));
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-off")));

    view->mSyncStatusButton->click();
    EXPECT_EQ(page.state(), SyncViewController::Enabled);
    EXPECT_TRUE(syncStateIs(true));
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    computer.write(QStringLiteral("from the page.txt"), "synced");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/from the page.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "synced"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-on")));

    // Turning it off asks first; "No" changes nothing.
    QStringList questions;
    page.setConfirmation([&](const QString &question) {
        questions << question;
        return questions.size() > 1;
    });
    view->mSyncStatusButton->click();
    EXPECT_EQ(page.state(), SyncViewController::Enabled);
    view->mSyncStatusButton->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(page.state(), SyncViewController::Disabled);
    EXPECT_TRUE(syncStateIs(false));
    ASSERT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last))
        << qPrintable(last.toolTipText);
    computer.write(QStringLiteral("after stop.txt"), "stays here");
    EXPECT_EQ(readAll(computer.folder() + QStringLiteral("/from the page.txt")), "synced") << "the local files stay";
}

// An account that never had sync here gets the set-up state, which the
// page cannot complete yet.
TEST_F(DevarEreze, AnAccountWithoutSyncShowsTheSetUpState)
{
    SyncViewController page(QStringLiteral("newcomer"));
    page.syncClicked();
    EXPECT_EQ(page.state(), SyncViewController::Activate);
    EXPECT_FALSE(page.view()->mSyncStatusButton->isEnabled());
    page.view()->resize(760, 420);
    EXPECT_TRUE(saveScreenshot(page.view(), QStringLiteral("devar-ereze-not-set-up")));
}

} // namespace
