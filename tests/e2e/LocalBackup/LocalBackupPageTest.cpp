// The local backup page with the real daemon: the user chooses an attached
// drive, backs up her local backup set with progress and a summary, and
// restores from the drive into a new folder, which then holds the same
// tree. Screenshots of the page go to the build folder.
#include "KVStringExtensions.h"
#include "LocalBackupPageFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

class LocalBackupPageTest : public LocalBackupPageFixture
{
};

} // namespace

TEST_F(LocalBackupPageTest, ADriveChosenOnThePageIsBackedUpToAndRestoredFrom)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("deep/er/b.txt"), QStringLiteral("with space/c.txt")}) {
        contents.insert(name, name.toUtf8() + QByteArray(5000, 'x'));
        addFile(name, contents.value(name));
    }
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    LocalBackupView *view = page->view();

    // A folder that is not there, or one of the computer's own disk, is
    // refused with its reason; the saved destination stays as it was.
    const struct
    {
        QString folder;
        const char *reason;
    } refused[] = {{root.filePath(QStringLiteral("media/Gone")), "cannot be written"},
                   {home(), "is not an attached disk"}};
    for (const auto &item : refused) {
        EXPECT_FALSE(page->setDestination(item.folder));
        EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String(item.reason))) << view->mMessageLabel->text().toStdString();
        EXPECT_FALSE(QFile::exists(destinationFile()));
    }

    ASSERT_TRUE(page->setDestination(volume));
    EXPECT_EQ(KVStringExtensions::loadStringFromFile(destinationFile()), volume);
    EXPECT_EQ(view->mVolumes->currentData().toString(), volume);
    EXPECT_TRUE(view->mSpaceLabel->text().contains(QLatin1String("free of"))) << view->mSpaceLabel->text().toStdString();
    page->addToBackupSet(data());
    EXPECT_EQ(page->localBackupSet(), QStringList{data()});
    saveScreenshot(view, QStringLiteral("local-backup-destination-chosen"));

    ASSERT_TRUE(runToTheEnd(page, view->localStartBackupImmdtly, QStringLiteral("local-backup-running")))
        << trace("InteractiveTrace.log").toStdString();
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.contains(QLatin1String("Local backup completed successfully."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up now: 3,"))) << summary.toStdString();
    EXPECT_TRUE(view->mBackupSummaryTextView->isVisibleTo(view));
    saveScreenshot(view, QStringLiteral("local-backup-summary"));

    // The computer that backed up is offered as the source of the restore.
    ASSERT_EQ(page->computersOnDestination().size(), 1);
    EXPECT_EQ(view->mComputers->currentText(), page->computersOnDestination().constFirst());
    // Made as alice would have made it: the test runs the page as root.
    const QString into = home() + QStringLiteral("/FromStick");
    QDir().mkpath(into);
    giveTree(into);
    view->mRestoreDestination->setText(into);
    ASSERT_TRUE(runToTheEnd(page, view->mRestoreNowButton, QStringLiteral("local-backup-restore-running")))
        << trace("InteractiveTrace.log").toStdString();
    const QString restored = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(restored.contains(QLatin1String("Local restore completed successfully."))) << restored.toStdString();
    EXPECT_EQ(filesBelow(into + data()), contents) << trace("InteractiveTrace.log").toStdString();
    saveScreenshot(view, QStringLiteral("local-backup-restore-summary"));
}

// Backup Now without a destination or without a set says what is missing
// and asks the daemon for nothing.
TEST_F(LocalBackupPageTest, BackupNowWithoutDestinationOrSetSaysWhatIsMissing)
{
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr);
    LocalBackupView *view = page->view();
    view->localStartBackupImmdtly->click();
    EXPECT_FALSE(page->isRunning());
    EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String("Choose an attached destination")));

    if (!drive.attach(root.filePath(QStringLiteral("media/Stick"))))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    ASSERT_TRUE(page->setDestination(drive.path()));
    view->localStartBackupImmdtly->click();
    EXPECT_FALSE(page->isRunning());
    EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String("local backup set")));
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("LocalBackupOp")));
}
