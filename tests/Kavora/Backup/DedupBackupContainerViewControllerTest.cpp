// The backup tab's choice of layout from the account's layout record
// ("ExpendCollapse"), against a recording shell: the online page alone, the
// network-drive box in full, or its strip; a missing record is created, an
// unreadable one gives the online page alone and stays as it was.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// Stands in for the shell around the backup page. It presents a connected account and drops what
// is sent to it, so the layout can be judged without a daemon.
class LayoutHost : public BackupPageHost
{
public:
    void sendData(const QVariantMap &) override {}
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &) override { return true; }
    void updateDetailsServer(const QString &) override {}
    // Both tests build the record's path from this same name; change them together.
    QString accountUserName() const override { return QStringLiteral("acc"); }
    bool isStovaUser() const override { return true; }
    bool isDaemonConnected() const override { return true; }
    void removeJob(const QString &) override {}
    void setBackupMiniProgressHidden(bool) override {}
    void setBackupMiniPercentage(const QString &) override {}
    void openServicePage(const QString &) override {}
};

struct LayoutCase
{
    const char *name;
    QByteArray record; // empty: no record
    // Handed to the container through a callback, not stored in the record.
    bool networkDriveBackupRunning;
    // Expected visibility of the full box and of its strip. Both false means the online page
    // stands alone.
    bool box, strip;
};

QByteArray record(const QVariantMap &values)
{
    return PropertyList::toXml(values);
}

} // namespace

TEST(DedupBackupContainerLayout, TheRecordChoosesTheOnlineLayout)
{
    // The flags are the strings YES and NO, not booleans. Here the drive is selected and the
    // online area expanded, so box is false and strip is true.
    const QVariantMap bothYes{{"IsMappedDriveSelectedForBackup", "YES"}, {"IsExpanded", "YES"}};
    const LayoutCase cases[] = {
        {"strip below a large online area", record(bothYes), false, false, true},
        {"the whole box", record({{"IsMappedDriveSelectedForBackup", "YES"}, {"IsExpanded", "NO"}}), false, true, false},
        {"no expanded state: the whole box", record({{"IsMappedDriveSelectedForBackup", "YES"}}), false, true, false},
        {"no network drive", record({{"IsMappedDriveSelectedForBackup", "NO"}, {"IsExpanded", "NO"}}), false, false, false},
        {"a running network-drive backup keeps its layout", record({{"IsMappedDriveSelectedForBackup", "NO"}, {"IsExpanded", "YES"}}), true,
         false, true},
        {"without the network-drive key", record({{"IsExpanded", "NO"}}), true, false, false},
        {"unreadable", "<plist><dict><key>IsMappedDriveSelectedForBackup</key>", false, false, false},
    };
    for (const LayoutCase &c : cases) {
        // Built anew for each case and declared before the container, so it outlives it.
        AppTestEnvironment env;
        LayoutHost host;
        DedupBackupContainerViewController container(&host);
        QWidget list;
        // The lambda holds a reference to the current case, which lives in the array and so
        // outlasts the container.
        container.setMappedDriveBackupSetView(&list, [&c] { return c.networkDriveBackupRunning; });
        DedupBackupContainerView *view = container.view();
        const QString path = KVAppUser::homePath(QStringLiteral("ExpendCollapse"), {QStringLiteral("acc")});
        // Opening a file for writing creates the file but not its folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.record);
        // Closing flushes the bytes before the container reads them, and lets the same QFile be
        // reopened for reading below.
        file.close();
        // Shown as the strip first, so that a layout left alone shows.
        container.isNetworkDriveBanckupSetExpanded(true);

        container.setMainUI();
        // The layout may settle only after events have run, so the check is polled. isVisibleTo
        // asks about visibility relative to the view, which works although the view itself is
        // never shown.
        EXPECT_TRUE(spinUntil([&] {
            return view->mappedBackupContainerBox->isVisibleTo(view) == c.box && view->mappedCollapseBackupContainerBox->isVisibleTo(view) == c.strip;
        }, 20000))
            << c.name;
        // The list belongs to the full box in every layout, even while that box is hidden.
        EXPECT_EQ(view->mappedBackupContainerBox->isAncestorOf(&list), true) << c.name;
        // Compares raw bytes, so even rewriting the same values in another format would fail.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.record) << c.name << ": the layout's choice writes nothing";
        // The list is a stack object, so it leaves the box's widget tree before the locals are
        // destroyed.
        list.setParent(nullptr);
    }
}

// A missing record gives the online page alone and is created saying the
// online area is expanded; with the local choice nothing is read or made.
TEST(DedupBackupContainerLayout, AMissingRecordIsCreatedOnlyForTheOnlineChoice)
{
    AppTestEnvironment env;
    LayoutHost host;
    DedupBackupContainerViewController container(&host);
    DedupBackupContainerView *view = container.view();
    const QString path = KVAppUser::homePath(QStringLiteral("ExpendCollapse"), {QStringLiteral("acc")});
    // Starts with the full box showing, so that both keeping it and hiding it can be observed.
    container.isNetworkDriveBanckupSetExpanded(false);

    // True picks the local choice, false the online one.
    container.updateRadioButtonSelection(true);
    container.setMainUI();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(view->mappedBackupContainerBox->isVisibleTo(view)) << "the local choice keeps what is there";

    container.updateRadioButtonSelection(false);
    container.setMainUI();
    // Fatal on failure, since the next check reads the file.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(path); }, 20000));
    // The whole map is compared, so an added network-drive key would fail too.
    EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{QStringLiteral("IsExpanded"), QStringLiteral("YES")}}));
    EXPECT_FALSE(view->mappedBackupContainerBox->isVisibleTo(view));
    EXPECT_FALSE(view->mappedCollapseBackupContainerBox->isVisibleTo(view));
}
