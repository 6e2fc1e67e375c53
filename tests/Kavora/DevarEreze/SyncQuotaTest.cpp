// The sync space on the Devar Ereze page: the level is cut to whole
// percents, a total of nothing hides the area, and it shows only while
// sync is on.
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SyncViewController.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes the sync plists of account alice into a temporary home, then for each pair of used and
// total sizes rewrites the login details, makes a new page and clicks Sync. The page is given only
// the account's name, so KVAppUser must hold the home before the page is made. Sync is on and the
// folder exists throughout, which leaves the quota as the one thing that varies.
TEST(SyncQuota, TheLevelIsCutToWholePercentsAndANoughtTotalHidesTheArea)
{
    QTemporaryDir home;
    KVAppUser::set(QStringLiteral("alice"), home.path());
    const QString sync = home.filePath(QStringLiteral(".local/share/kavora/Sync/"));
    QDir().mkpath(sync);
    QDir().mkpath(home.filePath(QStringLiteral("Zozor-Overi")));
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("SyncFolderPath.plist"),
                                        QVariantMap{{QStringLiteral("alice"), home.filePath(QStringLiteral("Zozor-Overi"))}}));
    ASSERT_TRUE(PropertyList::writeFile(home.filePath(QStringLiteral(".local/share/kavora/SyncState.plist")),
                                        QVariantMap{{QStringLiteral("alice"), true}}));
    const struct
    {
        const char *used;
        const char *total;
        bool shown;
        // Compared only where the area shows. 1073741823 of 1073741824 is just under 100 percent
        // and must give 99, where rounding would give 100.
        int level;
    } cases[] = {{"2684354560", "10737418240", true, 25}, {"1073741823", "1073741824", true, 99}, {"5", "0", false, 0}, {"", "", false, 0}};
    for (const auto &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("LastSyncUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("USEDQUOTASIZE"), QLatin1String(c.used)},
                                                        {QStringLiteral("TOTALQUOTASIZE"), QLatin1String(c.total)}}));
        SyncViewController page(QStringLiteral("alice"));
        page.syncClicked();
        ASSERT_EQ(page.state(), SyncViewController::Enabled);
        // The test never shows the page, so isVisible() would be false in every case; isHidden()
        // still tells whether the area itself was hidden.
        EXPECT_EQ(!page.view()->syncQuotaLevelIndicator->isHidden(), c.shown) << c.used << " of " << c.total;
        if (c.shown)
            EXPECT_EQ(page.view()->syncQuotaLevelIndicator->value(), c.level) << c.used << " of " << c.total;
    }
    KVAppUser::set(QString(), QString());
}

} // namespace
