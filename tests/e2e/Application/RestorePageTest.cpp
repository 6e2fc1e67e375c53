// The restore page with the real daemon and the stand-ins: a folder backed
// up from the backup page is browsed in the restore page's lazy tree (one
// storage-tool listing per opened folder), a folder and two files are
// ticked and restored into a chosen folder, with progress in the page and
// the summary at the end; the restored tree is the backed-up one. A folder
// the desktop user cannot write is refused before the daemon starts.
// Screenshots of the page go to the build folder.
#include "ApplicationRoadFixture.h"
#include "BackupView.h"
#include "BackupViewController.h"
#include "KVMainController.h"
#include "KVTabViewController.h"
#include "LoginView.h"
#include "LoginViewController.h"
#include "QtPrinters.h"
#include "RemoteViewController.h"
#include "RestoreTreeModel.h"
#include "RestoreView.h"
#include "SpinUntil.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>

namespace {

class RestorePage : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    bool openApplication()
    {
        controller = std::make_unique<KVMainController>();
        QObject::connect(controller.get(), &KVMainController::progressRouted,
                         [this](const QVariantMap &report) { routed << report; });
        return signInThroughTheForm(*controller);
    }

    bool completed(int detailedType) const
    {
        return std::any_of(routed.cbegin(), routed.cend(), [detailedType](const QVariantMap &r) {
            return r.value("progressType").toInt() == 6 && r.value("operationDetailedType").toInt() == detailedType;
        });
    }

    // The item path of a backed-up local folder: online backups keep the
    // set below the computer's folder of the account.
    QString itemPathOf(const QString &localFolder) const
    {
        const QString base = storage() + QStringLiteral("/acc/home/");
        const QString relative = localFolder.mid(root.path().size());
        QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString stored = files.next();
            if (const qsizetype at = stored.indexOf(relative + QLatin1Char('/')); at >= 0)
                return stored.mid(base.size(), at + relative.size() - base.size());
        }
        return QString();
    }

    // Opens every folder from the top down to the item path, as a user
    // clicking the arrows does.
    bool openFolders(RemoteViewController *page, const QString &itemPath)
    {
        RestoreTreeModel *tree = page->treeModel();
        QString path;
        for (const QString &part : itemPath.split(QLatin1Char('/'))) {
            path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
            const QModelIndex at = tree->indexForPath(path);
            if (!at.isValid())
                return false;
            page->restoreView()->mOutlineView->expand(at);
            tree->fetchMore(at);
            if (!spinUntil([&] { return tree->isFetched(path); }, 30000))
                return false;
        }
        return true;
    }

    // The progress types and data keys of the reports of one kind.
    QString reportsOf(int detailedType) const
    {
        QStringList seen;
        for (const QVariantMap &report : routed) {
            if (report.value("operationDetailedType").toInt() == detailedType)
                seen << report.value("progressType").toString() + QLatin1Char(':')
                            + report.value("operationData").toMap().value("progressData").toMap().keys().join(QLatin1Char(','));
        }
        return seen.join(QLatin1Char(' '));
    }

    static QStringList treeOf(const QString &folder)
    {
        QStringList entries;
        QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QFileInfo info(path);
            QFile file(path);
            const QByteArray content = info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>");
            entries << path.mid(folder.size()) + QLatin1Char('=') + QString::fromLatin1(content.toHex().left(40))
                           + QString::number(info.size());
        }
        entries.sort();
        return entries;
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
};

} // namespace

TEST_F(RestorePage, BrowseTickAFolderAndTwoFilesAndRestoreThemIntoAChosenFolder)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/deep/b c.txt"), QByteArray(5000, 'b'), 1600003600);
    addFile(QStringLiteral("Docs/deep/Ünïcødé 日本.txt"), "unicode", 1600007200);
    for (int i = 0; i < 12; ++i)
        addFile(QStringLiteral("Docs/many/f%1.bin").arg(i), QByteArray(40000, char('a' + i)), 1600000000 + i);
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    addFile(QStringLiteral("notes.txt"), "notes", 1600000000);
    addFile(QStringLiteral("extra.txt"), "extra words", 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    BackupViewController *backup = controller->backupViewController();
    backup->view()->startBackupImmdtly->click();
    ASSERT_TRUE(spinUntil([&] { return completed(0) || completed(1); }, 90000)) << routed.size() << " reports";

    RemoteViewController *page = controller->remoteViewController();
    controller->tabViewController()->displayRestoreView();
    page->restoreView()->resize(900, 620);
    page->restoreInitialise();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    const QString dataPath = itemPathOf(data());
    ASSERT_FALSE(dataPath.isEmpty());
    ASSERT_TRUE(openFolders(page, dataPath));
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Docs")));
    EXPECT_FALSE(tree->isFetched(dataPath + QStringLiteral("/Docs/deep"))) << "folders are listed when opened";
    EXPECT_EQ(tree->rowCount(tree->indexForPath(dataPath)), 5);

    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Docs")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/notes.txt")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/extra.txt")), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree->nodeForPath(dataPath)->checkState, -1);
    const QString chosen = home() + QStringLiteral("/Restored");
    QDir().mkpath(chosen);
    giveTree(home());

    // A folder alice may not write is refused before the daemon hears of it.
    const QString rootsOwn = root.filePath(QStringLiteral("srv/not-alices"));
    QDir().mkpath(rootsOwn);
    page->setRestoreDestination(rootsOwn);
    page->restoreView()->mRestoreButton->click();
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->restoreView()->mStatusLabel->text().startsWith(QStringLiteral("You cannot write to")))
        << qPrintable(page->restoreView()->mStatusLabel->text());

    page->setRestoreDestination(chosen);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-ticked"));

    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    // The stand-ins restore these files faster than the daemon's first
    // file report (it paces them at 250 ms): the running page is the one
    // the Restore button leaves until the daemon's answers come.
    EXPECT_TRUE(page->restoreView()->mProgressPanel->isVisibleTo(page->restoreView()));
    EXPECT_FALSE(page->restoreView()->mRestoreButton->isEnabled());
    saveScreenshot(page->restoreView(), QStringLiteral("restore-running"));
    ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    EXPECT_EQ(std::count_if(routed.cbegin(), routed.cend(), [](const QVariantMap &r) {
                  return r.value("progressType").toInt() == 0 && r.value("operationDetailedType").toInt() == 2;
              }), 1) << "one restore reached the daemon: " << qPrintable(reportsOf(2));
    EXPECT_TRUE(QDir(rootsOwn).isEmpty());
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored: 17"))) << qPrintable(summary);
    EXPECT_EQ(controller->tabViewController()->currentPage(), page->restoreView()) << "the restore page is the one shown";
    saveScreenshot(page->restoreView(), QStringLiteral("restore-summary"));

    EXPECT_EQ(treeOf(chosen + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/notes.txt")), QByteArray("notes"));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/extra.txt")), QByteArray("extra words"));
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/Music"))) << "an unticked folder stays on the account";
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/other.txt")));
    EXPECT_EQ(QFileInfo(chosen + QStringLiteral("/Docs/a.txt")).ownerId(), kAliceUid);
}
