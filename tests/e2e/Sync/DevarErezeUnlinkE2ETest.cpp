// Devar Ereze unlinked on this computer from the file manager: the real sync
// engine marks the account in the sync unlink file and ends, and the
// application's Devar Ereze page then asks for the account's password
// before it turns sync on again.
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncLoginWindow.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const int kWaitMs = syncWaitMs();
// The file manager's extension asks the engine to unlink sync here.
constexpr int kUnlinkKavora = 49;

class DevarEreze : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(account.startService(&error)) << qPrintable(error);
        computer = std::make_unique<SyncComputer>(QStringLiteral("A"), account.config(), account.appSettings());
        const QString support = home() + QStringLiteral("/.local/share/kavora/");
        // Alice is signed in to the application, and sync is on for her.
        ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                                        {QStringLiteral("KavoraPassword"),
                                                         KVStringExtensions::encryptedString(QStringLiteral("pw0"))}}));
        ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("SyncState.plist"), QVariantMap{{QStringLiteral("alice"), true}}));
        KVAppUser::set(QStringLiteral("alice"), home());
    }

    void TearDown() override { KVAppUser::set(QString(), QString()); }

    QString home() const { return computer->root() + QStringLiteral("/home/alice"); }
    QString details() const { return home() + QStringLiteral("/.local/share/kavora/Sync/LastSyncUserLoginDetails.plist"); }
    bool reachesTheAccount(const QString &name, const QByteArray &content) const
    {
        const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/") + name);
        return waitFor([&] { return readAll(stored) == content; }, kWaitMs);
    }

    SyncAccount account;
    std::unique_ptr<SyncComputer> computer;
};

// The unlink marks the account and leaves the page off, its files in place.
// Turning sync on asks for the account's password first; a wrong one changes
// nothing, the right one clears the mark, fetches the sync details the
// unlink removed and turns sync on, and the engine syncs again.
TEST_F(DevarEreze, SyncUnlinkedFromTheFileManagerAsksForTheAccountsPasswordBeforeItRunsAgain)
{
    MonitorPeer finder(*computer, QStringLiteral("SyncFD"), QStringLiteral("SyncDF"));
    computer->start();
    computer->write(QStringLiteral("before.txt"), "before");
    ASSERT_TRUE(reachesTheAccount(QStringLiteral("before.txt"), "before")) << computer->trace().right(3000).toStdString();

    finder.send(kUnlinkKavora);
    ASSERT_EQ(computer->waitForExit(kWaitMs), 0) << computer->trace().right(3000).toStdString();
    // The bus may hand the engine's last message over after the engine ended.
    EXPECT_TRUE(finder.heard(QStringLiteral("20 "), kWaitMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(details()));
    EXPECT_EQ(PropertyList::readFile(SyncViewController::syncUnlinkPath()).toMap(), (QVariantMap{{QStringLiteral("alice"), true}}));

    SyncViewController page(QStringLiteral("alice"));
    SyncView *view = page.view();
    view->resize(760, 420);
    page.syncClicked();
    EXPECT_EQ(page.state(), SyncViewController::Disabled);
    EXPECT_TRUE(view->mSyncStatusLabel->text().startsWith(QLatin1String("Sync was unlinked on this computer.")))
        << qPrintable(view->mSyncStatusLabel->text());
    EXPECT_EQ(readAll(computer->path(QStringLiteral("before.txt"))), "before") << "the files stay";
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-unlinked")));

    view->mSyncStatusButton->click();
    SyncLoginWindow *window = page.syncLoginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->syncUserName->text(), QStringLiteral("alice"));
    EXPECT_TRUE(window->syncUserName->isReadOnly());
    EXPECT_EQ(page.state(), SyncViewController::Disabled) << "nothing is turned on before the password";

    window->syncPassword->setText(QStringLiteral("not the password"));
    window->mOkButton->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->errorMessage->text(), QStringLiteral("Invalid password"));
    EXPECT_TRUE(page.isSyncUnlinked());
    EXPECT_FALSE(QFileInfo::exists(details()));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("devar-ereze-sign-in")));

    window->syncPassword->setText(QStringLiteral("pw0"));
    window->mOkButton->click();
    ASSERT_TRUE(spinUntil([&] { return page.state() == SyncViewController::Enabled; }, kWaitMs)) << qPrintable(view->mMessageLabel->text());
    EXPECT_FALSE(page.syncLoginWindow() && page.syncLoginWindow()->isVisible());
    EXPECT_FALSE(page.isSyncUnlinked());
    EXPECT_EQ(PropertyList::readFile(details()).toMap().value(QStringLiteral("KavoraSync username")).toString(), QStringLiteral("syncer"));
    EXPECT_EQ(page.syncFolderPath(), computer->folder()) << "the folder stays where it was";

    computer->start();
    computer->write(QStringLiteral("after the sign-in.txt"), "again");
    EXPECT_TRUE(reachesTheAccount(QStringLiteral("after the sign-in.txt"), "again")) << computer->trace().right(3000).toStdString();
}

} // namespace
