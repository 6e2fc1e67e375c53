// Sync unlinked on this computer: the page shows sync off and turns it on
// only after the account's password in the sign-in window, whichever form
// of the account's name the unlink was recorded under.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SyncLoginWindow.h"
#include "Kavora/DevarEreze/SyncViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stores an account whose sync is set up and on, marks it as unlinked in one more plist, and
// drives the page and its sign-in window by clicking their buttons. The plists carry the state
// between test and page, so they are written before each page is made and read again after the
// sign-in. The directory is made first because a plist may be the first file in it.
bool storePlist(const QString &path, const QVariantMap &content)
{
    QDir().mkpath(QFileInfo(path).path());
    return PropertyList::writeFile(path, content);
}

// The account is set as "Alice" while the sync plists are keyed by "alice", so each test also
// covers finding the entries under the lower-cased name. The password is stored through
// encryptedString(), and the tests type it plain.
class SyncUnlinkSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        KVAppUser::set(QStringLiteral("Alice"), home.path());
        const QString folder = home.filePath(QStringLiteral("Devar Ereze"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString support = home.filePath(QStringLiteral(".local/share/kavora/"));
        ASSERT_TRUE(storePlist(support + QStringLiteral("Sync/SyncFolderPath.plist"), {{QStringLiteral("alice"), folder}}));
        ASSERT_TRUE(storePlist(support + QStringLiteral("SyncState.plist"), {{QStringLiteral("alice"), true}}));
        ASSERT_TRUE(storePlist(support + QStringLiteral("Sync/LastSyncUserLoginDetails.plist"),
                               {{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
        ASSERT_TRUE(storePlist(support + QStringLiteral("LastUserLoginDetails.plist"),
                               {{QStringLiteral("KavoraUsername"), QStringLiteral("Alice")},
                                {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("secret"))}}));
    }
    void TearDown() override { KVAppUser::set(QString(), QString()); }

    QTemporaryDir home;
};

TEST_F(SyncUnlinkSignIn, SyncTurnsOnAgainOnlyAfterTheAccountsPassword)
{
    // The engine writes the lower-cased name the sync details hold; an
    // earlier record may hold the name as typed. Another account's mark, or
    // a cleared one, is no unlink of this account.
    const struct
    {
        const char *recorded;
        bool unlinked;
    } cases[] = {{"alice", true}, {"Alice", true}, {"bob", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recorded);
        // Written anew on each pass, because a successful sign-in clears the mark. Carol's entry
        // is already false and must come through untouched.
        ASSERT_TRUE(storePlist(SyncViewController::syncUnlinkPath(), {{QLatin1String(c.recorded), true}, {QStringLiteral("carol"), false}}));
        ASSERT_TRUE(storePlist(SyncViewController::syncStatePath(), {{QStringLiteral("alice"), true}}));
        SyncViewController page(QStringLiteral("Alice"));
        page.syncClicked();
        EXPECT_EQ(page.isSyncUnlinked(), c.unlinked);
        EXPECT_EQ(page.state(), c.unlinked ? SyncViewController::Disabled : SyncViewController::Enabled);
        // Bob's mark leaves Alice's sync on, so there is no sign-in to go through.
        if (!c.unlinked)
            continue;

        page.view()->mSyncStatusButton->click();
        SyncLoginWindow *window = page.syncLoginWindow();
        ASSERT_NE(window, nullptr);
        // Cancel only closes the window.
        window->mCancelButton->click();
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(page.isSyncUnlinked());
        EXPECT_EQ(page.state(), SyncViewController::Disabled);

        page.view()->mSyncStatusButton->click();
        // The page reuses its one window, so the pointer taken at the first click stays good for
        // the rest of the pass.
        ASSERT_EQ(page.syncLoginWindow(), window);
        EXPECT_TRUE(window->syncPassword->text().isEmpty()) << "the window opens empty again";
        // The match is exact: "Secret" differs only in case and "secret " only by the space at its
        // end. Each refusal must leave the mark in place.
        for (const char *wrong : {"", "Secret", "secret "}) {
            window->syncPassword->setText(QLatin1String(wrong));
            window->mOkButton->click();
            EXPECT_EQ(window->errorMessage->text(), QStringLiteral("Invalid password")) << wrong;
            EXPECT_TRUE(page.isSyncUnlinked()) << wrong;
        }
        // The right password still works in the same window after the refusals. It clears the mark
        // and turns the page on without another click on the status button.
        window->syncPassword->setText(QStringLiteral("secret"));
        window->mOkButton->click();
        EXPECT_FALSE(page.isSyncUnlinked());
        EXPECT_EQ(page.state(), SyncViewController::Enabled);
        // The state is read back from disk, since the page could show sync as on without having
        // stored it.
        EXPECT_EQ(PropertyList::readFile(SyncViewController::syncStatePath()).toMap().value(QStringLiteral("alice")), QVariant(true));
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Devar Ereze/ReadMe.txt")))) << "the help text comes with a new sync account only";
        // Only the account's own mark is cleared.
        EXPECT_EQ(PropertyList::readFile(SyncViewController::syncUnlinkPath()).toMap().value(QStringLiteral("carol")), QVariant(false));
    }
}

} // namespace
