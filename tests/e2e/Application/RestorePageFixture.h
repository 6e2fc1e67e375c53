#pragma once
// The restore page's end-to-end fixture: the daemon, the stand-ins and the
// application in this process, signed in as alice, with the helpers its
// tests share (backing up from the backup page, opening the restore page and
// its tree, answering alerts, drives and Wi-Fi devices).
#include "tests/Kavora/Support/AlertAnswer.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"
#include "tests/e2e/Support/ExistingFilesQuestion.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Models/KVSupportFileManager.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "Platform/PropertyList.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/Support/QtPrinters.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "tests/e2e/Support/RestoreTreeOpening.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Search/SearchHitModel.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Restore/SnapshotCalendar.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "Kavora/Shell/TabView.h"
#include "Kavora/Restore/TrashDedupView.h"
#include "Kavora/Restore/TrustedDeviceCheck.h"
#include "Kavora/Restore/TrashDeduplicationViewController.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Restore/StovaSearchController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"
#include "tests/e2e/Support/WifiDeviceServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTimeZone>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QListWidget>
#include <QSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>

#include <sys/stat.h>

// What the line under the tree says when a local Get Info fails.
inline const QString kLocalInfoFailure = QStringLiteral("Unable to fetch folder size. Try later.");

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

    // Signed in, the daemon started, the application shown at the size its
    // screenshots are read at.
    bool openShownApplication()
    {
        signIn();
        startDaemon();
        if (!openApplication())
            return false;
        controller->mainWindow()->resize(1180, 760);
        return showActive(controller->mainWindow());
    }

    // The backup page's summary, once a backup showed it, closed.
    bool closeBackupSummary()
    {
        BackupViewController *backup = controller->backupViewController();
        if (!spinUntil([&] { return backup->summaryPanel()->isVisible(); }, 10000))
            return false;
        backup->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
        return true;
    }

    bool completed(int detailedType) const { return completions(detailedType) > 0; }

    // The trash tree's Empty Trash, asked and answered Yes: its run ends
    // without a failure (as told to `failure`, "no answer" until then) and
    // the tree is listed again, empty.
    void emptyTheTrashTree(TrashDeduplicationViewController *trash, const QString &failure)
    {
        ASSERT_TRUE(trash->isEmptyTrashInProgress());
        trash->performEmptyTrash();
        ASSERT_TRUE(spinUntil([&] { return failure != QStringLiteral("no answer"); }, 30000));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        RestoreTreeModel *tree = trash->treeModel();
        ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000));
        // No item: the one row says the trash is empty.
        ASSERT_EQ(tree->rowCount(QModelIndex()), 1);
        ASSERT_NE(tree->mDummyNode(QString()), nullptr);
        EXPECT_EQ(tree->mDummyNode(QString())->name, QStringLiteral("The trash is empty."));
        EXPECT_TRUE(spinUntil([&] { return trash->view()->mOpLabel->text() == QStringLiteral("Items not found"); }, 5000))
            << qPrintable(trash->view()->mOpLabel->text());
    }

    qsizetype completions(int detailedType) const
    {
        return std::count_if(routed.cbegin(), routed.cend(), [detailedType](const QVariantMap &r) {
            return r.value("progressType").toInt() == 6 && r.value("operationDetailedType").toInt() == detailedType;
        });
    }

    // Backs the data folder up from the backup page and waits for its end.
    bool backUpFromThePage()
    {
        const qsizetype before = completions(0) + completions(1);
        BackupViewController *backup = controller->backupViewController();
        if (!spinUntil([&] { return backup->view()->startBackupImmdtly->isEnabled(); }, 30000))
            return false;
        backup->view()->startBackupImmdtly->click();
        return spinUntil([&] { return completions(0) + completions(1) > before; }, 90000);
    }

    // So many files named "hit-NNNN.txt" (250 a folder) backed up from the
    // backup page, and the search page's first page of them, found by
    // "hit-"; null when a step failed. Before the search, ready() may
    // prepare what the search meets (a page folder that cannot be made).
    SearchViewController *searchBackedUpHits(int count, const std::function<void()> &ready = {})
    {
        for (int i = 0; i < count; ++i)
            addFile(QStringLiteral("Hits/%1/hit-%2.txt").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
        signIn();
        startDaemon();
        if (!openApplication() || !backUpFromThePage())
            return nullptr;
        if (ready)
            ready();
        SearchViewController *page = controller->searchViewController();
        SearchView *view = page->searchView();
        if (!view)
            return nullptr;
        view->mSearchField->setText(QStringLiteral("hit-"));
        return finished(page, [&] { view->mSearchButton->click(); }) ? page : nullptr;
    }

    // The stand-in's transfers go no faster than this from its next run on
    // (restores are never throttled by the daemon).
    void slowTheStandIn(int bytesPerSecond)
    {
        const QString path = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(path)).object();
        config.insert(QStringLiteral("maxRateBytesPerSecond"), bytesPerSecond);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }

    // The restore page shown, its top listed.
    RemoteViewController *openRestorePage()
    {
        RemoteViewController *page = controller->remoteViewController();
        controller->tabViewController()->displayRestoreView();
        page->restoreView()->resize(900, 620);
        page->restoreInitialise();
        EXPECT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000))
            << qPrintable(page->restoreView()->mStatusLabel->text());
        return page;
    }

    // Opens every folder from the top down to the item path, as a user
    // clicking the arrows does.
    bool openFolders(RemoteViewController *page, const QString &itemPath)
    {
        return openFoldersOf(page->treeModel(), page->restoreView()->mOutlineView, itemPath);
    }

    static bool openFoldersOf(RestoreTreeModel *tree, QTreeView *outline, const QString &itemPath)
    {
        return openRestoreTreeFolders(tree, outline, itemPath);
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

    // Starts the daemon, signs in, backs the data folder up from the backup
    // page and opens the restore page down to a folder of it; the folder's
    // item path, or empty when a step failed.
    QString backUpAndOpen(const QString &folder)
    {
        signIn();
        startDaemon();
        if (!openApplication() || !backUpFromThePage())
            return QString();
        page = openRestorePage();
        const QString itemPath = itemPathOf(data()) + QLatin1Char('/') + folder;
        return openFolders(page, itemPath) ? itemPath : QString();
    }

    // Starts the daemon and signs the application in to the account made a
    // deduplicating one, whose device is this computer's.
    bool signInDeduplicating()
    {
        makeDeduplicatingAtTheService();
        startDaemon();
        if (!openApplication())
            return false;
        // The daemon's deduplicating runs present the storage tool's encoded
        // password, which the sign-in keeps scrambled (the fixture's own
        // stand-in value is not the one the tool gives).
        const QVariantMap login =
            PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {kAccount})).toMap();
        const QString encoded = KVStringExtensions::decryptedString(login.value(QStringLiteral("EPassword")).toString());
        EXPECT_FALSE(encoded.isEmpty());
        EXPECT_NE(encoded, QStringLiteral("pw1"));
        EXPECT_NE(encoded, QStringLiteral("encoded-pw"));
        EXPECT_FALSE(login.value(QStringLiteral("EPassword")).toString().contains(QLatin1String("pw1")));
        return !encoded.isEmpty();
    }

    // As signInDeduplicating, with a second device of the account, "Attic"
    // (device-2), that holds the same backup as this computer's.
    bool signInDeduplicatingBesideAnAttic()
    {
        makeDeduplicatingAtTheService();
        const QString path = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(path)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        QJsonArray devices = account.value(QStringLiteral("devices")).toArray();
        devices.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("device-2")},
                                   {QStringLiteral("nickName"), QStringLiteral("Attic")},
                                   {QStringLiteral("serverRoot"), devices.at(0).toObject().value(QStringLiteral("serverRoot"))}});
        account.insert(QStringLiteral("devices"), devices);
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        startDaemon();
        return openApplication();
    }

    // The restore page's device menu on the device of that name; false
    // when the menu does not offer it.
    bool chooseDevice(const QString &nickname)
    {
        QComboBox *menu = page->restoreView()->mNickName;
        const int index = menu->findText(nickname, Qt::MatchStartsWith);
        if (index < 0)
            return false;
        menu->setCurrentIndex(index);
        emit menu->activated(index);
        return spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000);
    }

    // Fields of the account as the account web service's stand-in holds
    // them.
    void setServiceAccountFields(const QJsonObject &fields)
    {
        changeServiceAccounts([&](QJsonObject &accounts) {
            QJsonObject account = accounts.value(kAccount).toObject();
            for (auto field = fields.begin(); field != fields.end(); ++field)
                account.insert(field.key(), field.value());
            accounts.insert(kAccount, account);
        });
    }

    // Signs in and makes the account a deduplicating one, whose device is
    // this computer's; the daemon and the application are not started.
    void makeDeduplicatingAtTheService()
    {
        signIn();
        makeAccountDeduplicating();
        // The service tells the application at sign-in that the account
        // deduplicates.
        changeServiceAccounts([](QJsonObject &accounts) {
            QJsonObject account = accounts.value(kAccount).toObject();
            QJsonArray devices = account.value(QStringLiteral("devices")).toArray();
            QJsonObject device = devices.at(0).toObject();
            device.insert(QStringLiteral("uid"), TRUtility::machineID());
            devices.replace(0, device);
            account.insert(QStringLiteral("devices"), devices);
            accounts.insert(kAccount, account);
        });
    }

    // Makes a folder of alice's home the destination, saves the page as it
    // stands and presses Restore; the folder.
    QString restoreTheTickedInto(const QString &name, const QString &screenshot)
    {
        const QString chosen = home() + QLatin1Char('/') + name;
        QDir().mkpath(chosen);
        giveTree(home());
        page->setRestoreDestination(chosen);
        saveScreenshot(page->restoreView(), screenshot);
        page->restoreView()->mRestoreButton->click();
        return chosen;
    }

    // The "Docs" folder of a deduplicating account's backup, as the tree
    // names it.
    QString dedupDocs() const { return data().mid(1) + QStringLiteral("/Docs"); }

    // Signs in to a deduplicating account (with the Attic beside this
    // computer's device when asked), backs up Docs (keep.txt, gone.txt,
    // Old/also.txt) and moves gone.txt and Old into the trash from the
    // restore page's tree; false when a step failed.
    bool backUpADeduplicatingAccountAndTrashTwoItems(bool withAttic = false)
    {
        addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
        addFile(QStringLiteral("Docs/gone.txt"), "deleted, then put back", 1600000000);
        addFile(QStringLiteral("Docs/Old/also.txt"), "deleted for good", 1600000000);
        if (!(withAttic ? signInDeduplicatingBesideAnAttic() : signInDeduplicating()) || !backUpFromThePage())
            return false;
        page = openRestorePage();
        const QString docs = dedupDocs();
        if (!openFolders(page, docs) || page->treeModel()->rowCount(page->treeModel()->indexForPath(docs)) != 3)
            return false;
        bool deleted = false;
        const QMetaObject::Connection connection =
            QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &items, const QString &why) {
                deleted = items.size() == 2 && why.isEmpty();
            });
        page->deleteItems({docs + QStringLiteral("/gone.txt"), docs + QStringLiteral("/Old")});
        const bool trashed = spinUntil([&] { return deleted; }, 30000);
        QObject::disconnect(connection);
        return trashed;
    }

    // The restore page's Trash button, which shows the device's trash.
    TrashDeduplicationViewController *openDedupTrash()
    {
        TrashDeduplicationViewController *trash = controller->trashDedupViewController();
        trash->view()->resize(900, 620);
        page->restoreView()->mViewTrashButton->click();
        return trash;
    }

    // Signs in, attaches a drive and backs data() up to it; false when the
    // machine cannot mount one (the test is skipped) or the backup failed.
    bool backedUpToAttachedDrive()
    {
        signIn();
        attachLocalDrive();
        if (IsSkipped() || HasFatalFailure())
            return false;
        startDaemon();
        const int status = completionStatus(backUpToLocalDrive());
        EXPECT_EQ(status, 0) << trace("InteractiveTrace.log").toStdString();
        return status == 0;
    }

    // Backs data() up to an attached drive and opens the restore page: the
    // computer's folder on the drive, empty when the test cannot go on.
    QString restorePageAfterADriveBackup()
    {
        if (!backedUpToAttachedDrive())
            return {};
        const QString computer = computerFolderOnDrive(localDrive());
        EXPECT_FALSE(computer.isEmpty());
        const bool opened = !computer.isEmpty() && openApplication();
        EXPECT_TRUE(opened);
        if (!opened)
            return {};
        page = openRestorePage();
        return computer;
    }

    // restorePageAfterADriveBackup with the main window on the display and
    // the restore page on the drive's backup, its top listed: the computer's
    // folder on the drive, empty when the test cannot go on.
    QString drivesBackupShownOnTheRestorePage()
    {
        const QString computer = restorePageAfterADriveBackup();
        return !computer.isEmpty() && showTheDriveOnTheRestorePage() ? computer : QString();
    }

    bool showTheDriveOnTheRestorePage()
    {
        controller->mainWindow()->resize(1180, 760);
        if (!showActive(controller->mainWindow())) {
            ADD_FAILURE() << "the main window did not come up";
            return false;
        }
        RestoreView *view = page->restoreView();
        const QString drive = QFileInfo(localDrive()).canonicalFilePath();
        view->mDestination->setCurrentIndex(view->mDestination->findData(drive));
        EXPECT_EQ(page->localRestoreSource(), drive);
        const bool listed = page->localRestoreSource() == drive && spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000);
        EXPECT_TRUE(listed) << qPrintable(page->statusText());
        return listed;
    }

    // Whether the tree's menu for an item offers the entry of that outlet name.
    bool menuOffers(const QString &itemPath, const char *entry) const
    {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(itemPath)));
        const QAction *action = menu->findChild<QAction *>(QLatin1String(entry));
        return action && action->isVisible();
    }

    // Runs a search of the search page, a page move or a trash listing to
    // its end; whether it ended well.
    bool finished(SearchViewController *page, const std::function<void()> &start)
    {
        bool done = false;
        bool success = false;
        const QMetaObject::Connection connection =
            QObject::connect(page, &SearchViewController::searchFinished, [&](bool well) {
                done = true;
                success = well;
            });
        start();
        const bool ended = spinUntil([&] { return done; }, 60000);
        QObject::disconnect(connection);
        return ended && success;
    }

    // Runs a put back or a delete forever of the trash page until the page
    // has listed the trash again: why it failed, empty when it did not.
    QString trashChange(SearchViewController *trash, const std::function<void()> &start)
    {
        QString failure = QStringLiteral("no answer");
        bool relisted = false;
        const QMetaObject::Connection changed = QObject::connect(
            trash, &SearchViewController::trashChanged, [&](const QStringList &, const QString &why) { failure = why; });
        const QMetaObject::Connection listed =
            QObject::connect(trash, &SearchViewController::searchFinished, [&](bool well) { relisted = well; });
        start();
        spinUntil([&] { return failure != QStringLiteral("no answer") && relisted; }, 30000);
        QObject::disconnect(changed);
        QObject::disconnect(listed);
        return relisted ? failure : failure + QStringLiteral(" (the trash was not listed again)");
    }

    // Get Info of a restore set item of a local source: the text of the
    // window it opens, or "" when the answer went to the line under the
    // tree (a failure).
    QString localInfoOf(RestoresetViewController *list, const QString &item)
    {
        QString info;
        const QMetaObject::Connection connection =
            QObject::connect(list, &RestoresetViewController::infoShown, [&](const QString &message) { info = message; });
        list->getInfo(int(list->restoreFiles().indexOf(item)));
        spinUntil([&] { return !info.isEmpty() || page->restoreView()->mStatusLabel->text() == kLocalInfoFailure; }, 30000);
        QObject::disconnect(connection);
        return info;
    }

    // The page with the Get Info window over it, as a user sees it.
    static void saveInfoScreenshot(RestoreView *view, RestoresetViewController *list, const QString &name)
    {
        // The last one opened.
        const QList<QMessageBox *> boxes = list->view()->findChildren<QMessageBox *>(QStringLiteral("restoreSetInfo"));
        QMessageBox *box = boxes.isEmpty() ? nullptr : boxes.last();
        QPixmap shot = view->grab();
        if (box) {
            const QPixmap window = box->grab();
            QPainter painter(&shot);
            painter.drawPixmap((shot.width() - window.width()) / 2, (shot.height() - window.height()) / 2, window);
        }
        QLabel composed;
        composed.setPixmap(shot);
        composed.resize(shot.size());
        EXPECT_NE(box, nullptr) << "the Get Info window is open";
        if (box)
            EXPECT_EQ(box->windowModality(), Qt::WindowModal) << "the page takes no input until OK";
        saveScreenshot(&composed, name);
    }

    // Chooses the attached drive as the page's source and opens its tree
    // down to the item.
    void openOnTheDrive(const QString &itemPath)
    {
        RestoreView *view = page->restoreView();
        view->mDestination->setCurrentIndex(view->mDestination->findData(QFileInfo(localDrive()).canonicalFilePath()));
        ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000))
            << qPrintable(view->mStatusLabel->text());
        ASSERT_TRUE(openFolders(page, itemPath)) << qPrintable(view->mStatusLabel->text());
    }

    // Deletes items of the page's drive and waits for the daemon's answer:
    // the items it reports deleted, and why not ("no answer" when none came).
    std::pair<QStringList, QString> deleteFromThePage(const QStringList &items)
    {
        QStringList deleted;
        QString failure = QStringLiteral("no answer");
        bool ended = false;
        const QMetaObject::Connection connection =
            QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &reported, const QString &why) {
                deleted = reported;
                failure = why;
                ended = true;
            });
        page->deleteItems(items);
        spinUntil([&] { return ended; }, 30000);
        QObject::disconnect(connection);
        return {deleted, failure};
    }

    // The copies below a computer's folder on a drive by file name, with
    // their sizes summed over every place a name lies; the backup's
    // catalogue and bookkeeping are left out, as they are no copies.
    static QMap<QString, qint64> copiesBelow(const QString &folder)
    {
        QMap<QString, qint64> copies;
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (!file.fileName().startsWith(QLatin1String("catalog.db")))
                copies.insert(file.fileName(), copies.value(file.fileName()) + file.size());
        }
        return copies;
    }

    static qint64 bytesOf(const QMap<QString, qint64> &copies)
    {
        qint64 bytes = 0;
        for (const qint64 size : copies)
            bytes += size;
        return bytes;
    }

    static QStringList filesBelow(const QString &folder)
    {
        QStringList names;
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names << QFileInfo(files.next()).fileName();
        names.sort();
        return names;
    }

    // The upload records the account's logs folder holds, all computers'.
    QString accountLogRecords() const
    {
        QString records;
        QDirIterator files(storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete"), {QStringLiteral("*.xml")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            records += QString::fromUtf8(readAll(files.next()));
        return records;
    }

    // A second desktop user of this computer, signed in to the same account.
    static inline const QString kOtherProfile = QStringLiteral("carol");
    QString otherHome() const { return root.filePath(QStringLiteral("home/carol")); }

    // Carol in the user database and signed in to the account, as her own
    // application leaves it (before the daemon starts).
    void signInTheOtherUser()
    {
        QFile passwd(root.filePath(QStringLiteral("etc/passwd")));
        ASSERT_TRUE(passwd.open(QIODevice::Append));
        passwd.write("carol:x:1001:1001:Carol:/home/carol:/bin/sh\n");
        passwd.close();
        QFile group(root.filePath(QStringLiteral("etc/group")));
        ASSERT_TRUE(group.open(QIODevice::Append));
        group.write("carol:x:1001:\n");
        group.close();
        QDir().mkpath(otherHome() + QStringLiteral("/Data"));
        ASSERT_NO_FATAL_FAILURE(signIn(otherHome(), QStringLiteral("1001:1001"), otherHome() + QStringLiteral("/Data")));
        ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("1001:1001"), otherHome()}), 0);
    }

    // The page's Schedule button, answered Yes, opens the scheduler's
    // restore tab, where a daily restore of the page's set into a folder of
    // alice's home is saved for twenty seconds from now; the folder.
    QString scheduleTheRestoreSoon(const QString &name)
    {
        const QString into = home() + QLatin1Char('/') + name;
        QDir().mkpath(into);
        giveTree(home());
        answerAlert("restoreScheduleQuestion", true, [&] { page->restoreView()->mRestoreScheduleButton->click(); });
        SchedulerView *scheduler = controller->schedulerController()->view();
        EXPECT_EQ(controller->tabViewController()->currentPage(), scheduler);
        scheduler->mRestoreDestinationField->setText(into);
        scheduler->scheduleTimeField->setTime(QTime::currentTime().addSecs(20));
        scheduler->dailyScheduleJobButton->setChecked(true);
        // A busy machine may save it after its time: it still runs, once.
        scheduler->startMissedJobButton->setChecked(true);
        scheduler->SaveChangesButton->click();
        EXPECT_TRUE(spinUntil([&] { return controller->hasRestoreSchedule(); }, 20000)) << qPrintable(scheduler->mMessageLabel->text());
        return into;
    }

    // The completion report of an online restore of the start type (0 a
    // user's, 1 the scheduler's) that reached the application, or empty.
    QVariantMap restoreCompletion(int startType) const
    {
        for (const QVariantMap &report : routed)
            if (report.value("operationType").toInt() == 2 && report.value("progressType").toInt() == 6
                && report.value("operationStartType").toInt() == startType)
                return report;
        return {};
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
    RemoteViewController *page = nullptr;
};

using TrashPage = RestorePage;
using SearchPage = RestorePage;
