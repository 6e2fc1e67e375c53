// The selective-sync window when the account's folders cannot be listed:
// it closes with a notice and nothing is saved, and its next showing lists
// the top again.
#include "AppTestEnvironment.h"
#include "KVAppUser.h"
#include "PropertyList.h"
#include "SelectiveSyncViewController.h"
#include "SpinUntil.h"
#include "SyncViewController.h"

#include <QDir>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SelectiveSyncWindow, AListingThatFailsClosesTheWindowWithANoticeAndTheNextShowingListsAgain)
{
    QTemporaryDir home;
    KVAppUser::set(QStringLiteral("alice"), home.path());
    // An address where nothing answers: every listing fails.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QDir().mkpath(home.filePath(QStringLiteral(".config/kavora")));
    ASSERT_TRUE(PropertyList::writeFile(home.filePath(QStringLiteral(".config/kavora/Kavora.plist")),
                                        QVariantMap{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(port)}}));
    const QString sync = home.filePath(QStringLiteral(".local/share/kavora/Sync/"));
    QDir().mkpath(sync);
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("LastSyncUserLoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));

    SyncViewController page(QStringLiteral("alice"));
    page.selectiveSync();
    SelectiveSyncViewController *window = page.selectiveSyncController();
    ASSERT_NE(window, nullptr);
    QStringList notices;
    window->setAlert([&](const QString &text) { notices << text; });
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 20000));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Unable to retrieve the contents. Try again.")});
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(window->outlineView()->topLevelItemCount(), 0);
    const QString file = sync + QStringLiteral("syncer/SelectiveSync.plist");
    EXPECT_TRUE(PropertyList::readFile(file).toMap().isEmpty()) << "the first showing made the list, empty";

    page.selectiveSync();
    EXPECT_TRUE(window->isListing()) << "the top is listed again";
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }, 20000));
    KVAppUser::set(QString(), QString());
}

} // namespace
