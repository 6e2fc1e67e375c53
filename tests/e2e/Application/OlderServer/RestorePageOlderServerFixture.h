#pragma once
// The application of an account of the older type against the real rsync
// daemon behind a real stunnel server: the account's service, the
// application's settings and sign-in, the restore page listed, backups
// through the daemon, and the helpers its restore and search tests share.
#include "tests/Kavora/Support/AlertAnswer.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/ExistingFilesQuestion.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/e2e/Support/RestoreTreeOpening.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Search/SearchHitModel.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>
#include <QUrl>

class RestorePageOlderServer : public OlderAccountRoad
{
protected:
    void SetUp() override
    {
        OlderAccountRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const quint16 port = quint16(QUrl(serviceURL).port());
        writeAppSettings(home(), port, root.filePath(QStringLiteral("etc/kavora/standin-ca/ca.pem")),
                         {{QStringLiteral("ProposeDefaultSchedule"), false},
                          {QStringLiteral("ScriptHostAddresses"),
                           QJsonObject{{QStringLiteral("app.older.test"), QStringLiteral("127.0.0.1:%1").arg(port)}}}});
        KVAppUser::set(kProfile, home());
    }

    // The account is one of the older type on the application's side too,
    // and its web host's scripts read the module folder the rsync daemon
    // serves.
    QJsonObject accountFields() const override
    {
        return {{QStringLiteral("accountType"), QStringLiteral("KAVORA")},
                {QStringLiteral("webServer"), QStringLiteral("web.older.test")},
                {QStringLiteral("travineFolder"), server->moduleFolder()}};
    }

    void TearDown() override
    {
        controller.reset();
        KVAppUser::set(QString(), QString());
        OlderAccountRoad::TearDown();
    }

    bool signInThroughTheForm(const QString &user = kAccount, const QString &password = kPassword)
    {
        controller = std::make_unique<KVMainController>();
        QObject::connect(controller.get(), &KVMainController::progressRouted,
                         [this](const QVariantMap &report) { routed << report; });
        controller->awakeFromNib();
        LoginView *form = controller->loginViewController()->view();
        if (!controller->isLoginCompleted() && form->mUsernameField->isEnabled()) {
            form->mUsernameField->setText(user);
            form->mPasswordField->setText(password);
            form->mLoginButton->click();
        }
        return spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000);
    }

    // Signs the application in and lists the top of the account on the
    // restore page; the page, or null when a step failed.
    RemoteViewController *openRestorePage()
    {
        const bool signedIn = signInThroughTheForm();
        EXPECT_TRUE(signedIn) << qPrintable(controller->loginViewController()->view()->mErrorLabel->text());
        return signedIn ? listRestorePage() : nullptr;
    }

    // The signed-in application's restore page with the top of the account
    // listed; null when a step failed.
    RemoteViewController *listRestorePage()
    {
        RemoteViewController *page = controller->remoteViewController();
        if (!page->isOlderAccount())
            return nullptr;
        controller->tabViewController()->displayRestoreView();
        page->restoreView()->resize(900, 620);
        page->restoreInitialise();
        const bool listed = spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000);
        EXPECT_TRUE(listed) << qPrintable(page->restoreView()->mStatusLabel->text());
        return listed ? page : nullptr;
    }

    // Backs data() up through the tunnel, signs the application in and lists
    // the top of the account; the page (null when a step failed) and the
    // computer's folder at the top of the account.
    RemoteViewController *backUpAndOpenRestorePage(QString *computer)
    {
        signInOlder();
        startDaemon();
        EXPECT_EQ(backUpOlder(), 0);
        *computer = computerFolderName();
        EXPECT_FALSE(computer->isEmpty()) << "nothing in the module";
        return computer->isEmpty() ? nullptr : openRestorePage();
    }

    // Restores the ticked items into a new folder of alice's home and waits
    // for the end; the folder, or empty when the restore did not end.
    QString restoreTheTicked(RemoteViewController *page, const QString &name, const QString &screenshot)
    {
        const QString chosen = home() + QLatin1Char('/') + name;
        QDir().mkpath(chosen);
        giveTree(home());
        page->setRestoreDestination(chosen);
        saveScreenshot(page->restoreView(), screenshot);
        const qsizetype endedBefore = restoreReports(6);
        page->restoreView()->mRestoreButton->click();
        const bool started = page->isRestoreRunning();
        EXPECT_TRUE(started) << qPrintable(page->restoreView()->mStatusLabel->text());
        const bool ended = started && spinUntil([&] { return restoreReports(6) > endedBefore; }, 120000);
        EXPECT_TRUE(ended) << qPrintable(page->restoreView()->mStatusLabel->text()) << "\n" << qPrintable(trace("InteractiveTrace.log"));
        return ended ? chosen : QString();
    }

    // The server's nightly snapshot (version 3) of the account as it is,
    // in a folder of that name; then Docs/a.txt changes and is backed up.
    void keepNightlySnapshot(const QString &snapshot, const QString &computer)
    {
        const QString snapshotFolder = server->moduleFolder() + QLatin1Char('/') + snapshot;
        ASSERT_TRUE(QDir().mkpath(snapshotFolder));
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), server->moduleFolder() + QLatin1Char('/') + computer,
                                          snapshotFolder + QLatin1Char('/') + computer});
        ASSERT_TRUE(copy.waitForFinished());
        ASSERT_EQ(copy.exitCode(), 0);
        ASSERT_TRUE(server->addSnapshotModule(3, snapshot));
        addFile(QStringLiteral("Docs/a.txt"), "changed in the morning", 1700000000);
        ASSERT_EQ(backUpOlder(), 0);
    }

    // The computer's folder at the top of the account.
    QString computerFolderName() const
    {
        QStringList folders = QDir(server->moduleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeIf([](const QString &name) { return name == QLatin1String("backup_restore_logs_do_not_delete"); });
        return folders.size() == 1 ? folders.first() : QString();
    }

    static bool openFolders(RemoteViewController *page, const QString &itemPath)
    {
        return openRestoreTreeFolders(page->treeModel(), page->restoreView()->mOutlineView, itemPath);
    }

    // Restore reports of a type, of the tree's restores (2) or the search's (4).
    qsizetype restoreReports(int progressType, int detailedType = 2) const
    {
        return std::count_if(routed.cbegin(), routed.cend(), [progressType, detailedType](const QVariantMap &r) {
            return r.value("progressType").toInt() == progressType && r.value("operationDetailedType").toInt() == detailedType;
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
