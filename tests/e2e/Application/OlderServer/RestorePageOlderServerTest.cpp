// The restore page of an account of the older type, all the way: the
// daemon backs a folder up through the tunnel to a real rsync daemon, the
// application signs in, lists the account through its web host's listing
// script (the stand-in reads the same module folder the rsync daemon
// serves), a folder and two files are ticked and restored into a chosen
// folder by the daemon through the tunnel, with progress and summary in the
// page. Screenshots: restore-older-server-*.png.
#include "AppTestEnvironment.h"
#include "KVAppUser.h"
#include "KVMainController.h"
#include "KVTabViewController.h"
#include "LoginView.h"
#include "LoginViewController.h"
#include "OlderAccountRoad.h"
#include "RemoteViewController.h"
#include "RestoreTreeModel.h"
#include "RestoreView.h"
#include "SpinUntil.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

namespace {

class RestorePageOlderServer : public OlderAccountRoad
{
protected:
    void SetUp() override
    {
        OlderAccountRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The account is one of the older type on the application's side
        // too, and its web host's scripts read the module folder the rsync
        // daemon serves.
        service.terminate();
        service.waitForFinished(5000);
        startAccountService({{QStringLiteral("accountType"), QStringLiteral("KAVORA")},
                             {QStringLiteral("webServer"), QStringLiteral("web.older.test")},
                             {QStringLiteral("travineFolder"), server->moduleFolder()}});
        choosePreferences({});
        const quint16 port = quint16(QUrl(serviceURL).port());
        writeAppSettings(home(), port, root.filePath(QStringLiteral("etc/kavora/standin-ca/ca.pem")),
                         {{QStringLiteral("ProposeDefaultSchedule"), false},
                          {QStringLiteral("ScriptHostAddresses"),
                           QJsonObject{{QStringLiteral("app.older.test"), QStringLiteral("127.0.0.1:%1").arg(port)}}}});
        KVAppUser::set(kProfile, home());
    }

    void TearDown() override
    {
        controller.reset();
        KVAppUser::set(QString(), QString());
        OlderAccountRoad::TearDown();
    }

    bool signInThroughTheForm()
    {
        controller = std::make_unique<KVMainController>();
        QObject::connect(controller.get(), &KVMainController::progressRouted,
                         [this](const QVariantMap &report) { routed << report; });
        controller->awakeFromNib();
        LoginView *form = controller->loginViewController()->view();
        if (!controller->isLoginCompleted() && form->mUsernameField->isEnabled()) {
            form->mUsernameField->setText(kAccount);
            form->mPasswordField->setText(kPassword);
            form->mLoginButton->click();
        }
        return spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000);
    }

    // The computer's folder at the top of the account.
    QString computerFolderName() const
    {
        QStringList folders = QDir(server->moduleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeIf([](const QString &name) { return name == QLatin1String("backup_restore_logs_do_not_delete"); });
        return folders.size() == 1 ? folders.first() : QString();
    }

    bool openFolders(RemoteViewController *page, const QString &itemPath)
    {
        RestoreTreeModel *tree = page->treeModel();
        QString path;
        for (const QString &part : itemPath.split(QLatin1Char('/'))) {
            path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
            const bool opened = spinUntil([&] {
                const QModelIndex at = tree->indexForPath(path);
                if (!at.isValid())
                    return false;
                page->restoreView()->mOutlineView->expand(at);
                tree->fetchMore(at);
                return tree->isFetched(path);
            }, 30000);
            if (!opened)
                return false;
        }
        return true;
    }

    qsizetype restoreReports(int progressType) const
    {
        return std::count_if(routed.cbegin(), routed.cend(), [progressType](const QVariantMap &r) {
            return r.value("progressType").toInt() == progressType && r.value("operationDetailedType").toInt() == 2;
        });
    }

    // The files below a folder, by path below it, with their contents.
    static QMap<QString, QByteArray> filesBelow(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            files.insert(path.mid(folder.size()), readAll(path));
        }
        return files;
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
};

} // namespace

TEST_F(RestorePageOlderServer, BrowseTickAFolderAndTwoFilesAndRestoreThemThroughTheTunnel)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/b c.txt"), "with a space", 1600003600);
    addFile(QStringLiteral("Docs/Deep/Ünïcødé 日本.txt"), "unicode", 1600007200);
    addFile(QStringLiteral("Docs/Deep/more/d.txt"), QByteArray(9000, 'd'), 1600010800);
    addFile(QStringLiteral("Docs/left.txt"), "not ticked");
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    signInOlder();
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    const QString computer = computerFolderName();
    ASSERT_FALSE(computer.isEmpty()) << "nothing in the module";

    ASSERT_TRUE(signInThroughTheForm())
        << qPrintable(controller->loginViewController()->view()->mErrorLabel->text()) << " signed in "
        << controller->isLoginCompleted() << " linked " << controller->connected();
    RemoteViewController *page = controller->remoteViewController();
    ASSERT_TRUE(page->isOlderAccount());
    controller->tabViewController()->displayRestoreView();
    page->restoreView()->resize(900, 620);
    page->restoreInitialise();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(docs)), 4);

    tree->setData(tree->indexForPath(docs + QStringLiteral("/Deep")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(docs + QStringLiteral("/b c.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = home() + QStringLiteral("/Restored");
    QDir().mkpath(chosen);
    giveTree(home());
    page->setRestoreDestination(chosen);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-older-server-ticked"));
    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return restoreReports(6) > 0; }, 120000))
        << qPrintable(page->restoreView()->mStatusLabel->text()) << "\n" << qPrintable(trace("InteractiveTrace.log"));
    EXPECT_EQ(restoreReports(0), 1) << "one restore reached the daemon";
    EXPECT_FALSE(page->isRestoreRunning());
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored: 4"))) << qPrintable(summary);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-older-server-summary"));

    // The older type keeps the account's path below the computer's folder
    // in the destination; the ticked items, and only they, are there.
    const QString restoredDocs = QStringLiteral("%1/%2/%2%3/Docs").arg(chosen, computer, data());
    QMap<QString, QByteArray> expected = filesBelow(data() + QStringLiteral("/Docs"));
    expected.remove(QStringLiteral("/left.txt"));
    EXPECT_EQ(filesBelow(restoredDocs), expected) << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
    EXPECT_EQ(QFileInfo(restoredDocs + QStringLiteral("/a.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(QFileInfo(restoredDocs + QStringLiteral("/a.txt")).lastModified().toSecsSinceEpoch(), 1600000000);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("%1/%2/%2%3/Music").arg(chosen, computer, data())));
}
