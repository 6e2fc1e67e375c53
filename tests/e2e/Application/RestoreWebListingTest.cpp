// The restore page of a private-cloud account lists its folders through the
// account's storage web server (the stand-in answering from what the
// backup stored), at the web host the sign-in details map its address to
// and on their port; the side bar's quota after the backup is the used
// space that server counts. The storage-tool switch sends the listing back
// to the tool. Screenshots of the page and the side bar go to the build
// folder.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVQuotaController.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/e2e/Support/RestoreTreeOpening.h"
#include "Kavora/Restore/RestoreView.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Shell/TabView.h"

#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

namespace {

class RestoreWebListing : public ApplicationRoadFixture
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        account.insert(QStringLiteral("webServer"), QStringLiteral("web.private.test"));
        account.insert(QStringLiteral("webServerIP"), QStringLiteral("10.20.30.40"));
        account.insert(QStringLiteral("quotaBytes"), qint64(5368709120));
        account.insert(QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("datacenter"), QStringLiteral("PRIVATECLOUD")},
                                                                  {QStringLiteral("stovasrvrport"), QStringLiteral("4437")},
                                                                  {QStringLiteral("stovawebsrvrport"), QStringLiteral("8443")}});
    }

    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    QList<QJsonObject> requestsTo(const QString &path) const { return service.requestsTo(path); }

    std::unique_ptr<KVMainController> controller;
};

TEST_F(RestoreWebListing, APrivateCloudsFoldersAndQuotaComeFromItsStorageWebServer)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/deep/b.txt"), QByteArray(5000, 'b'), 1600003600);
    addFile(QStringLiteral("notes.txt"), "notes", 1600000000);
    signIn();
    // The web host's name leads to the stand-in; the details' port is
    // the private cloud's own, which the name's address replaces here.
    leadHostToTheService(QStringLiteral("web.private.test"));
    startDaemon();
    controller = std::make_unique<KVMainController>();
    ASSERT_TRUE(signInThroughTheForm(*controller));
    const QVariantMap details = controller->remoteViewController()->accountUserDetails();
    ASSERT_EQ(details.value(QStringLiteral("stovawebsrvrport")).toString(), QStringLiteral("8443"));

    BackupViewController *backup = controller->backupViewController();
    ASSERT_TRUE(spinUntil([&] { return backup->view()->startBackupImmdtly->isEnabled(); }, 30000));
    backup->view()->startBackupImmdtly->click();
    // A finished run makes the side bar ask the web server for the quota;
    // one that finished before the backup stored its files is asked again
    // as a click on the quota text does.
    ASSERT_TRUE(spinUntil([&] { return !requestsTo(QStringLiteral("/stova/getAccountQuota")).isEmpty(); }, 120000));
    QLabel *quota = controller->tabViewController()->view()->mQuotaLable;
    // The figure is the server's count of what the account stores: the
    // backed-up files (its folder of session logs is not counted).
    const auto lastCount = [this] {
        const QString reply = requestsTo(QStringLiteral("/stova/getAccountQuota")).last().value(QStringLiteral("reply")).toString();
        const qsizetype at = reply.indexOf(QStringLiteral("usedquota=\""));
        return at < 0 ? qint64(-1) : reply.mid(at + 11).section(QLatin1Char('"'), 0, 0).toLongLong();
    };
    ASSERT_TRUE(spinUntil([&] {
        const qint64 used = lastCount();
        if (used >= 3000 + 5000 + 5
            && quota->text() == QStringLiteral("Used space: %1").arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(used)))))
            return true;
        if (!controller->quotaController()->isJobInProgress())
            controller->quotaController()->calQuota();
        return false;
    }, 90000)) << qPrintable(quota->text()) << ' ' << lastCount();
    EXPECT_EQ(requestsTo(QStringLiteral("/stova/getAccountQuota")).first().value(QStringLiteral("form")).toObject().value(QStringLiteral("pwd")),
              QStringLiteral("<matches>"));

    RemoteViewController *page = controller->remoteViewController();
    controller->tabViewController()->displayRestoreView();
    page->restoreView()->resize(900, 620);
    page->restoreInitialise();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(page->restoreView()->mStatusLabel->text());
    const QString dataPath = itemPathOf(data());
    ASSERT_FALSE(dataPath.isEmpty());
    ASSERT_TRUE(openRestoreTreeFolders(tree, page->restoreView()->mOutlineView, dataPath + QStringLiteral("/Docs")));
    EXPECT_EQ(tree->rowCount(tree->indexForPath(dataPath)), 2);
    EXPECT_EQ(tree->rowCount(tree->indexForPath(dataPath + QStringLiteral("/Docs"))), 2);
    const RestoreTreeModel::Node *file = tree->nodeForPath(dataPath + QStringLiteral("/Docs/a.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 3000);
    EXPECT_TRUE(file->isFile);
    // The server's Pacific time, shown in local time, is the file's own.
    EXPECT_EQ(file->modified.toSecsSinceEpoch(), 1600000000);

    // Every folder opened was one web listing, at the mapped host, with
    // the secrets in the form and nothing in the address.
    const QList<QJsonObject> listings = requestsTo(QStringLiteral("/sc/stova/browseFolder"));
    QStringList folders;
    for (const QJsonObject &request : listings) {
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        EXPECT_EQ(form.value(QStringLiteral("json")).toString(), QStringLiteral("yes"));
        EXPECT_EQ(form.value(QStringLiteral("pwd")).toString(), QStringLiteral("<matches>"));
        EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty());
        folders << form.value(QStringLiteral("p")).toString();
    }
    EXPECT_TRUE(folders.contains(QStringLiteral("/")) && folders.contains(QStringLiteral("/") + dataPath + QStringLiteral("/Docs")))
        << qPrintable(folders.join(QLatin1Char(',')));
    controller->mainWindow()->resize(1100, 700);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-web-listing"));
    saveScreenshot(controller->mainWindow(), QStringLiteral("private-cloud-quota"));

    // With the storage-tool switch on, the same folder is the tool's.
    PropertyList::writeFile(TRLocalizedString(QStringLiteral("RunCLUCommand")),
                            QVariantMap{{QStringLiteral("shouldRunCLUCommand"), 1}, {QStringLiteral("shouldDisableThumb"), 0}});
    const qsizetype before = listings.size();
    page->refreshRestoreTree();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000));
    ASSERT_TRUE(openRestoreTreeFolders(tree, page->restoreView()->mOutlineView, dataPath));
    EXPECT_EQ(requestsTo(QStringLiteral("/sc/stova/browseFolder")).size(), before);
    EXPECT_EQ(tree->rowCount(tree->indexForPath(dataPath)), 2);
}

} // namespace
