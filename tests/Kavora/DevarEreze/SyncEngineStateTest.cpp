// The Devar Ereze page shows what the user's sync engine is doing while sync
// is on, from the engine's state file and the pause the monitor records in
// the sync details: up to date, syncing, paused or failing, with when all
// was last synced; and nothing of it while sync is off.
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SyncViewController.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each case writes the engine's state file, the sync details with the pause and the switch that
// turns sync on, then builds a page and compares the kind and the sentence it shows. The switch is
// then set to off and the same page is clicked again, which must hide the label.
TEST(SyncEngineStateOnThePage, ThePageSaysWhatTheEngineLastReported)
{
    QTemporaryDir home;
    KVAppUser::set(QStringLiteral("alice"), home.path());
    const QString sync = home.filePath(QStringLiteral(".local/share/kavora/Sync/"));
    QDir().mkpath(sync + QStringLiteral("syncer"));
    QDir().mkpath(home.filePath(QStringLiteral("Zozor-Overi")));
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("SyncFolderPath.plist"),
                                        QVariantMap{{QStringLiteral("alice"), home.filePath(QStringLiteral("Zozor-Overi"))}}));
    // This file and SyncFolderPath.plist are keyed by the application's user, alice, while the
    // engine's state file lies in a folder named after the sync account, syncer.
    const QString enabled = home.filePath(QStringLiteral(".local/share/kavora/SyncState.plist"));
    const QString synced = QStringLiteral("2026-12-29T10:20:00Z");
    // Formatted through the same function and in local time, so the expected sentences hold in any
    // time zone.
    const QString shownTime = KVDisplayFormat::dateTime(QDateTime::fromString(synced, Qt::ISODate).toLocalTime());
    // Status holds one code per line, and the sentence joins their texts with "; ". The table also
    // fixes what wins: T1001 with pause "1" is Paused and not UpToDate, and T1003 with T1022 is
    // Failing although inProcess is "1". An empty lastSynced reads "Not synced yet."
    const struct
    {
        const char *status;
        const char *lastSynced;
        const char *inProcess;
        const char *pause;
        SyncEngineState::Kind kind;
        QString sentence;
    } cases[] = {
        {"T1001", "2026-12-29T10:20:00Z", "0", "0", SyncEngineState::UpToDate, QStringLiteral("Up to date. Last synced %1.").arg(shownTime)},
        {"T1002\nT1006", "2026-12-29T10:20:00Z", "1", "0", SyncEngineState::Syncing,
         QStringLiteral("Syncing: Uploading files; Renaming items. Last synced %1.").arg(shownTime)},
        {"T1005", "", "1", "0", SyncEngineState::Syncing, QStringLiteral("Syncing: Downloading files. Not synced yet.")},
        {"T1001", "2026-12-29T10:20:00Z", "0", "1", SyncEngineState::Paused,
         QStringLiteral("Paused from the status menu. Last synced %1.").arg(shownTime)},
        {"T1012", "2026-12-29T10:20:00Z", "0", "0", SyncEngineState::Failing,
         QStringLiteral("Not syncing: No network connectivity. Last synced %1.").arg(shownTime)},
        {"T1003\nT1022", "", "1", "0", SyncEngineState::Failing, QStringLiteral("Not syncing: Performing Sync Up; An operation failed. Not synced yet.")},
        {nullptr, nullptr, nullptr, "0", SyncEngineState::NotReported, QStringLiteral("The sync engine has not reported yet.")},
    };
    for (const auto &c : cases) {
        const QString stateFile = sync + QStringLiteral("syncer/InProcess.plist");
        // The last case writes no state file, so without this it would read the one left by the
        // case before.
        QFile::remove(stateFile);
        if (c.status)
            ASSERT_TRUE(PropertyList::writeFile(stateFile, QVariantMap{{QStringLiteral("Status"), QLatin1String(c.status)},
                                                                       {QStringLiteral("LastSynced"), QLatin1String(c.lastSynced)},
                                                                       {QStringLiteral("InProcess"), QLatin1String(c.inProcess)}}));
        ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("LastSyncUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                                                        {QStringLiteral("Pause"), QLatin1String(c.pause)}}));
        // Set again for each case, because the end of the loop body turns it off.
        ASSERT_TRUE(PropertyList::writeFile(enabled, QVariantMap{{QStringLiteral("alice"), true}}));
        SyncViewController page(QStringLiteral("alice"));
        page.syncClicked();
        ASSERT_EQ(page.state(), SyncViewController::Enabled);
        EXPECT_EQ(page.engineState().kind(), c.kind) << (c.status ? c.status : "no file");
        // The null check comes first, since the last case has no text to compare; without a file
        // the engine counts as not in process.
        EXPECT_EQ(page.engineState().inProcess(), c.inProcess && QLatin1String(c.inProcess) == QLatin1String("1"));
        // isHidden() and not isVisible(): the page is never shown here, and a child of a window
        // that is not shown is never visible.
        EXPECT_FALSE(page.view()->mEngineStateLabel->isHidden());
        EXPECT_EQ(page.view()->mEngineStateLabel->text(), c.sentence) << (c.status ? c.status : "no file");
        // Sync off: the engine's state is not shown.
        ASSERT_TRUE(PropertyList::writeFile(enabled, QVariantMap{{QStringLiteral("alice"), false}}));
        // A second click on the same page has to read the switch from disk again.
        page.syncClicked();
        ASSERT_EQ(page.state(), SyncViewController::Disabled);
        EXPECT_TRUE(page.view()->mEngineStateLabel->isHidden());
    }
    KVAppUser::set(QString(), QString());
}

} // namespace
